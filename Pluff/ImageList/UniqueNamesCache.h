#pragma once
// The output names the image list shows: one per item, made unique within the list without regard
// to letter case (exportFilenames), or, when the settings save beside the originals, the names
// each folder's export writes there (namesBesideOriginals); kept between redraws and computed
// again only when what they are made from changes, or when forgotten (the files beside the
// originals change with each export).
//
// The key holds the items' ids in list order, the description slug each rename would use, the
// settings, the custom variables' values when the rename template (or the folder template beside
// the originals) names a variable, and the present minute when it has a date or time tag. So a new variable value or the clock
// passing a minute renames the list, while a redraw that changed none of these costs only the
// comparison of two keys.
//
// Main thread (the variables are read from the application's settings unless a reader is given).

#include "Pluff/Items/Item.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pluff {

class UniqueNamesCache {
public:
    struct Key {
        std::vector<Uuid> ids;
        std::vector<std::optional<std::string>> slugs;
        ProcessParams settings;
        Variables variables;               // only when the rename names a variable
        std::optional<std::int64_t> minute; // only when the rename has a date or time tag
        bool operator==(const Key&) const = default;
    };

    using VariableReader = std::function<Variables()>;
    using Clock = std::function<Instant()>;

    // `variables`: the saved custom variables by default. `clock`: the system clock by default.
    explicit UniqueNamesCache(VariableReader variables = {}, Clock clock = {});

    // One name per item, in list order.
    const std::vector<std::string>& names(const std::vector<std::shared_ptr<Item>>& items, const ProcessParams& settings);
    // The next call computes the names again.
    void forget();

    const std::optional<Key>& key() const { return m_key; }
    // How many times the names were computed (not served from the cache).
    int computations() const { return m_computations; }

private:
    VariableReader m_variables;
    Clock m_clock;
    std::optional<Key> m_key;
    std::vector<std::string> m_cached;
    int m_computations = 0;
};

} // namespace pluff
