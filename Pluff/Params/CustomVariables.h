#pragma once
// Custom variables: named texts the user defines once and uses in any template as
// "{{var:" + name + "}}", shared by all presets.
//
// - Stored under "customVariables" as compact JSON data: an array of {"id", "name", "value"}, all
//   three required. An element that does not read is dropped alone; when any is dropped (or the
//   data is not a JSON array at all) the stored data is first kept as it was under
//   "customVariablesUnreadable", so the next save never loses what could not be read.
// - Names are trimmed; 1–40 user-perceived characters; no "{", "}", ":", "/" or line break;
//   unique ignoring letter case.
// - The store is used on the main thread; the static readers are safe on any thread.

#include "Pluff/Params/Presets.h"
#include "PluffCore/Base/Uuid.h"

#include <QSettings>
#include <QString>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace pluff {

struct CustomVariable {
    Uuid id;
    std::string name;
    std::string value;
    bool operator==(const CustomVariable&) const = default;
};

void to_json(Json& json, const CustomVariable& variable);
void from_json(const Json& json, CustomVariable& variable);

class CustomVariableStore {
public:
    static constexpr const char* settingsKey = "customVariables";
    static constexpr const char* unreadableKey = "customVariablesUnreadable";
    static constexpr int maximumNameLength = 40;

    enum class NameProblem { empty, tooLong, forbiddenCharacter, taken };
    static QString message(NameProblem problem);

    using RewriteUses = std::function<void(const std::string& from, const std::string& to)>;

    // `rewriteUses` is called after every successful rename with the old and the new name; without
    // one, the uses are rewritten in the settings in use of `settings` and in the presets file.
    explicit CustomVariableStore(QSettings& settings, RewriteUses rewriteUses = {});

    const std::vector<CustomVariable>& variables() const { return variables_; }

    CustomVariable addVariable(const std::string& value = {});
    std::optional<NameProblem> renameVariable(const Uuid& id, const std::string& name);
    void setValue(const std::string& value, const Uuid& id);
    void removeVariable(const Uuid& id);
    std::optional<NameProblem> validate(const std::string& candidate,
                                        const std::optional<Uuid>& excluding = std::nullopt) const;
    // How many of the presets use the name (asked before a variable is removed).
    static std::size_t presetsUsing(std::string_view name, const std::vector<Preset>& presets);

    // The readable variables of the stored data, in stored order.
    static std::vector<CustomVariable> loadVariables(const QSettings& settings);
    // Name → value; of two variables with the same name the first wins.
    static std::map<std::string, std::string> variableValues(const QSettings& settings);

private:
    void save();

    QSettings& settings_;
    RewriteUses rewriteUses_;
    std::vector<CustomVariable> variables_;
};

} // namespace pluff
