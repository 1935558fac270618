/*
 * Answers each request for output names from one remembered result. names() gathers a key from the
 * items and settings and, where the templates call for them, the variables and the minute. An
 * equal key returns the stored vector; a different one recomputes it and replaces both. Only the
 * latest result is kept, so alternating between two lists computes every time.
 */
#include "Pluff/ImageList/UniqueNamesCache.h"

#include "Pluff/Model/ExportStart.h"
#include "Pluff/Params/CustomVariables.h"

#include "PluffCore/Naming/ExportTextValues.h"
#include "PluffCore/Naming/NameTemplate.h"

#include <QSettings>

#include <chrono>

namespace pluff {

UniqueNamesCache::UniqueNamesCache(VariableReader variables, Clock clock)
    : m_variables(variables ? std::move(variables) : [] { return CustomVariableStore::variableValues(QSettings()); }),
      m_clock(clock ? std::move(clock) : [] { return std::chrono::system_clock::now(); }) {}

// The reference points at the member vector, so a later call that recomputes changes what it
// shows; copy the names to keep them.
const std::vector<std::string>& UniqueNamesCache::names(const std::vector<std::shared_ptr<Item>>& items,
                                                       const ProcessParams& settings) {
    Key key;
    key.settings = settings;
    key.ids.reserve(items.size());
    key.slugs.reserve(items.size());
    for (const auto& item : items) {
        key.ids.push_back(item->id());
        key.slugs.push_back(item->describedFilename(settings));
    }

    // What else the rename template, and beside the originals their folders' template, read from
    // outside the items and the settings.
    const bool renames = !settings.bypasses(Section::rename) && settings.rename.enabled;
    const bool besideOriginals = settings.exportParams.saveToOriginalFolder;
    const std::string templateText = (renames ? settings.rename.text() : std::string()) +
                                     (besideOriginals ? settings.exportParams.originalFolderTemplate() : std::string());
    // Read once, so that the minute in the key and the time put into the names cannot fall on two
    // sides of a minute's turn.
    const Instant now = m_clock();
    std::optional<Variables> variables;
    if (!NameTemplate::variableNames(templateText).empty()) {
        variables = m_variables();
        key.variables = *variables;
    }
    if (NameTemplate::usesToken(templateText, {"date", "year", "month", "day", "time"}))
        key.minute = std::chrono::duration_cast<std::chrono::minutes>(now.time_since_epoch()).count();

    if (m_key && *m_key == key) return m_cached;
    // Beside the originals each folder's export names its files around those already there.
    m_cached = besideOriginals ? namesBesideOriginals(items, settings,
                                                      ExportBatch{now, variables.value_or(Variables{}),
                                                                  Item::selectedPresetName()})
                               : exportFilenames(items, settings, now, variables);
    // Stored after the names, so that a computation that throws leaves the old key with the old
    // names.
    m_key = std::move(key);
    ++m_computations;
    return m_cached;
}

// Clears the key but not the names: references already handed out keep their contents until
// names() runs again.
void UniqueNamesCache::forget() { m_key.reset(); }

} // namespace pluff
