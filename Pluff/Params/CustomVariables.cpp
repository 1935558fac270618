/*
 * Keeps the user's custom variables in memory and mirrors them to one JSON entry in the settings.
 * The constructor reads that entry once; after that each change edits the vector and save() writes
 * the whole list back. Names pass through validate, both for a new variable and for a rename, and
 * a rename also has the uses of the old name rewritten. The static readers share the same parsing
 * code but work straight from the settings, without a store.
 */
#include "Pluff/Params/CustomVariables.h"

#include "PluffCore/Base/Folders.h"

#include <QCoreApplication>
#include <QTextBoundaryFinder>

#include <algorithm>

namespace pluff {

namespace {

// The flag tells the constructor whether a backup of the stored data is needed; the static readers
// ignore it.
struct ReadVariables {
    std::vector<CustomVariable> variables;
    bool complete = true; // every stored element read
};

ReadVariables readVariables(const QSettings& settings) {
    ReadVariables result;
    const QVariant stored = settings.value(CustomVariableStore::settingsKey);
    // A missing entry is a normal first start: the list is empty but complete, so no backup is
    // made.
    if (!stored.isValid()) return result;
    try {
        const Json list = parseJson(stored.toByteArray().toStdString());
        if (!list.is_array()) {
            result.complete = false;
            return result;
        }
        for (const Json& element : list) {
            // The inner try confines a failure to one element. With three stored elements of which
            // the second lacks "value", the first and third are returned and complete becomes
            // false.
            try {
                result.variables.push_back(element.get<CustomVariable>());
            } catch (const std::exception&) {
                result.complete = false;
            }
        }
    } catch (const Error&) {
        result.complete = false;
    }
    return result;
}

// Counts characters as a reader sees them, not UTF-16 units: "e" followed by a combining accent is
// two units but counts as 1.
qsizetype graphemeCount(const QString& text) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() != -1) ++count;
    return count;
}

// Strips whitespace, including line breaks, from both ends only; spaces inside a name stay.
QString trimmedName(const std::string& name) { return QString::fromStdString(name).trimmed(); }

} // namespace

void to_json(Json& json, const CustomVariable& variable) {
    json = Json{{"id", variable.id}, {"name", variable.name}, {"value", variable.value}};
}

void from_json(const Json& json, CustomVariable& variable) {
    requireObject(json, "CustomVariable");
    // Reading into a local first leaves the caller's variable untouched when a field is missing
    // and the read throws.
    CustomVariable read;
    read.id = readRequired<Uuid>(json, "id");
    read.name = readRequired<std::string>(json, "name");
    read.value = readRequired<std::string>(json, "value");
    variable = std::move(read);
}

QString CustomVariableStore::message(NameProblem problem) {
    switch (problem) {
    case NameProblem::empty:
        return QCoreApplication::translate("CustomVariables", "A variable needs a name.");
    case NameProblem::tooLong:
        // The 40 in this text is separate from maximumNameLength, so the two must be changed
        // together.
        return QCoreApplication::translate("CustomVariables", "Use 40 characters or fewer.");
    case NameProblem::forbiddenCharacter:
        return QCoreApplication::translate("CustomVariables", "A name can’t include { } : or /.");
    case NameProblem::taken:
        return QCoreApplication::translate("CustomVariables", "There’s already a variable with this name.");
    }
    return {};
}

CustomVariableStore::CustomVariableStore(QSettings& settings, RewriteUses rewriteUses)
    : settings_(settings), rewriteUses_(std::move(rewriteUses)) {
    if (!rewriteUses_) {
        // The lambda keeps a reference to the settings, as the store itself does, so the settings
        // object must outlive the store.
        rewriteUses_ = [&settings](const std::string& from, const std::string& to) {
            Presets::rewriteVariableUses(from, to, settings, Folders::presets());
        };
    }
    ReadVariables read = readVariables(settings_);
    variables_ = std::move(read.variables);
    if (!read.complete) {
        // Keep what could not be read before any save replaces it.
        settings_.setValue(unreadableKey, settings_.value(settingsKey).toByteArray());
    }
}

std::size_t CustomVariableStore::presetsUsing(std::string_view name, const std::vector<Preset>& presets) {
    // Each preset counts at most once, however many of its templates use the name.
    return std::size_t(std::count_if(presets.begin(), presets.end(),
                                     [&](const Preset& preset) { return preset.settings.usesVariable(name); }));
}

std::vector<CustomVariable> CustomVariableStore::loadVariables(const QSettings& settings) {
    return readVariables(settings).variables;
}

std::map<std::string, std::string> CustomVariableStore::variableValues(const QSettings& settings) {
    std::map<std::string, std::string> values;
    for (const CustomVariable& variable : loadVariables(settings)) {
        values.emplace(variable.name, variable.value); // the first of a name wins
    }
    return values;
}

// Checks the trimmed name and returns the first problem in the order empty, too long, forbidden,
// taken. A line break at either end is trimmed away before the check, while one inside the name is
// refused.
std::optional<CustomVariableStore::NameProblem>
CustomVariableStore::validate(const std::string& candidate, const std::optional<Uuid>& excluding) const {
    const QString name = trimmedName(candidate);
    if (name.isEmpty()) return NameProblem::empty;
    if (graphemeCount(name) > maximumNameLength) return NameProblem::tooLong;
    for (QChar c : name) {
        if (c == u'{' || c == u'}' || c == u':' || c == u'/' || c == u'\n' || c == u'\r' ||
            c == QChar(0x2028) || c == QChar(0x2029) || c == QChar(0x0085)) {
            return NameProblem::forbiddenCharacter;
        }
    }
    const QString lowered = name.toLower();
    for (const CustomVariable& other : variables_) {
        // Skipping the variable being renamed lets it change only its letter case, say from
        // "speed" to "Speed".
        if (excluding && other.id == *excluding) continue;
        if (QString::fromStdString(other.name).toLower() == lowered) return NameProblem::taken;
    }
    return std::nullopt;
}

CustomVariable CustomVariableStore::addVariable(const std::string& value) {
    const std::string base =
        QCoreApplication::translate("CustomVariables", "Variable",
                                    "Starting name of a new custom variable").toStdString();
    std::string name = base;
    // Counts up until a name passes validate. With "Variable" and "variable 2" present, the first
    // two tries are taken, as case is ignored, and the result is "Variable 3".
    for (int number = 2; validate(name); ++number) name = base + " " + std::to_string(number);
    CustomVariable variable{Uuid::random(), name, value};
    variables_.push_back(variable);
    save();
    return variable;
}

std::optional<CustomVariableStore::NameProblem>
CustomVariableStore::renameVariable(const Uuid& id, const std::string& newName) {
    const std::string name = trimmedName(newName).toStdString();
    if (auto problem = validate(name, id)) return problem;
    auto it = std::find_if(variables_.begin(), variables_.end(),
                           [&](const CustomVariable& v) { return v.id == id; });
    // An unknown id and an unchanged name both end here without a save or rewrite, and the caller
    // sees no problem reported.
    if (it == variables_.end() || it->name == name) return std::nullopt;
    const std::string oldName = it->name;
    it->name = name;
    // The new name is stored before the uses are rewritten, so the settings already hold the
    // variable that the rewritten templates refer to.
    save();
    if (rewriteUses_) rewriteUses_(oldName, name);
    return std::nullopt;
}

void CustomVariableStore::setValue(const std::string& value, const Uuid& id) {
    auto it = std::find_if(variables_.begin(), variables_.end(),
                           [&](const CustomVariable& v) { return v.id == id; });
    // Setting the same value again causes no write.
    if (it == variables_.end() || it->value == value) return;
    it->value = value;
    save();
}

void CustomVariableStore::removeVariable(const Uuid& id) {
    // Only the variable goes; templates that mention its name are not rewritten.
    std::erase_if(variables_, [&](const CustomVariable& v) { return v.id == id; });
    save();
}

void CustomVariableStore::save() {
    settings_.setValue(settingsKey, QByteArray::fromStdString(dumpJson(Json(variables_))));
}

} // namespace pluff
