/*
 * Moves settings between the store in use and the model's preset list, along with the watermark
 * images each side owns. Applying a preset or the defaults drops the current images and stores the
 * new settings. Saving, renaming, updating and removing edit a copy of the list and hand it to the
 * model; old images are deleted and the selection is changed only after that write succeeds. The
 * selected id lives in PresetSelection and is resolved against the list at each lookup.
 */
#include "Pluff/Inspector/PresetActions.h"

#include "Pluff/Inspector/StoredSettings.h"
#include "Pluff/Interface/InspectorSectionBypass.h"
#include "Pluff/Model/Model.h"
#include "Pluff/Runtime/UserDefaults.h"
#include "PluffCore/Watermark/WatermarkStore.h"

#include <QCoreApplication>
#include <QTextBoundaryFinder>

#include <algorithm>

namespace pluff {

// MARK: - Selection

PresetSelection& PresetSelection::shared() {
    static PresetSelection* selection = new PresetSelection(UserDefaults::shared());
    return *selection;
}

PresetSelection::PresetSelection(UserDefaults& defaults, QObject* parent) : QObject(parent), m_defaults(defaults) {
    const QString key = QString::fromLatin1(Presets::selectedPresetKey);
    // Testing for the key keeps a missing selection apart from a stored empty text, which becomes
    // an id.
    if (m_defaults.contains(key)) m_id = m_defaults.value(key).toString().toStdString();
}

void PresetSelection::setSelectedPresetID(std::optional<std::string> id) {
    m_id = std::move(id);
    const QString key = QString::fromLatin1(Presets::selectedPresetKey);
    if (m_id) m_defaults.setValue(key, QString::fromStdString(*m_id));
    else m_defaults.remove(key);
    emit changed();
}

// MARK: - Titles

int PresetTitles::characterCount(const QString& text) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    while (finder.toNextBoundary() >= 0) ++count;
    return count;
}

// Counting stops at the first boundary past the limit. With limit 3, "abcd" sets the cut at the
// third boundary and returns "abc…" at the fourth, while "abc" runs out of boundaries and comes
// back unchanged and untrimmed.
QString PresetTitles::truncated(const QString& name, int limit) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, name);
    int count = 0;
    qsizetype cut = -1;
    while (finder.toNextBoundary() >= 0) {
        ++count;
        if (count == limit) cut = finder.position();
        if (count > limit) {
            return name.left(cut).trimmed() + QStringLiteral("\u2026");
        }
    }
    return name;
}

// MARK: - Actions

PresetActions::PresetActions(Parts parts) : m_parts(std::move(parts)) {}

QString PresetActions::saveFailedMessage() {
    return QCoreApplication::translate("PresetsButton", "Pluff couldn’t save your presets.");
}

Watermarks& PresetActions::watermarks() const {
    return m_parts.watermarks ? *m_parts.watermarks : Watermarks::shared();
}

// The result points into the model's own list, which lets callers derive an index from it; it must
// not be used once storePresets has replaced that list.
const Preset* PresetActions::selectedPreset() const {
    const auto& id = m_parts.selection->selectedPresetID();
    if (!id) return nullptr;
    const auto& presets = m_parts.model->presets();
    const auto it = std::find_if(presets.begin(), presets.end(), [&](const Preset& p) { return p.id == *id; });
    return it == presets.end() ? nullptr : &*it;
}

QString PresetActions::selectedTitle() const {
    const Preset* preset = selectedPreset();
    if (!preset) return QCoreApplication::translate("PresetsButton", "Default");
    return PresetTitles::truncated(QString::fromStdString(preset->name), PresetTitles::buttonLimit);
}

QString PresetActions::confirmationName() const {
    const Preset* preset = selectedPreset();
    if (!preset) return {};
    return PresetTitles::truncated(QString::fromStdString(preset->name), PresetTitles::confirmationLimit);
}

ProcessParams PresetActions::storedSettings() const { return loadStoredSettings(*m_parts.defaults); }

void PresetActions::storeReplacingSettings(const ProcessParams& settings) {
    InspectorSectionBypass& bypass = m_parts.bypass ? *m_parts.bypass : InspectorSectionBypass::shared();
    // reconciled() in SectionBypassActions reads this stamp to leave the bypassed sections of
    // freshly replaced settings alone, so it has to be in place before the store.
    bypass.settingsReplacedAt = m_parts.now ? m_parts.now() : QDateTime::currentDateTimeUtc();
    storeSettings(*m_parts.defaults, settings);
}

void PresetActions::applyPreset(const Preset& preset) {
    // Has to run before the new settings are stored, since the images to delete are found through
    // the old ones. The preset's own files are separate copies and survive.
    storedSettings().watermarks.removeImages(watermarks());
    ProcessParams copy = preset.settings;
    copy.watermarks.copyImages(watermarks());
    m_parts.selection->setSelectedPresetID(preset.id);
    storeReplacingSettings(copy);
    if (m_parts.play) m_parts.play(Sound::effectTap);
}

void PresetActions::applyDefault() {
    storedSettings().watermarks.removeImages(watermarks());
    storeReplacingSettings(ProcessParams());
    m_parts.selection->setSelectedPresetID(std::nullopt);
    if (m_parts.play) m_parts.play(Sound::effectTap);
}

std::optional<QString> PresetActions::saveNewPreset(const QString& name) {
    Preset preset = Preset::make(name.toStdString(), storedSettings());
    preset.settings.watermarks.copyImages(watermarks());
    std::vector<Preset> presets = m_parts.model->presets();
    presets.push_back(preset);
    if (!m_parts.model->storePresets(std::move(presets))) {
        // Only the copies made above go; the settings in use still own the originals.
        preset.settings.watermarks.removeImages(watermarks());
        return saveFailedMessage();
    }
    m_parts.selection->setSelectedPresetID(preset.id);
    return std::nullopt;
}

std::optional<QString> PresetActions::renameSelectedPreset(const QString& name) {
    const Preset* selected = selectedPreset();
    if (!selected) return std::nullopt;
    std::vector<Preset> presets = m_parts.model->presets();
    // The pointer's distance from the start of the model's list is the index in the copy: the
    // third preset gives 2.
    presets[std::size_t(selected - m_parts.model->presets().data())].name = name.toStdString();
    if (!m_parts.model->storePresets(std::move(presets))) return saveFailedMessage();
    return std::nullopt;
}

std::optional<QString> PresetActions::updateSelectedPreset() {
    const Preset* selected = selectedPreset();
    if (!selected) return std::nullopt;
    const std::size_t index = std::size_t(selected - m_parts.model->presets().data());
    // Copied by value now, because a successful store replaces the list that the pointer leads
    // into.
    const WatermarksParams replaced = selected->settings.watermarks;
    ProcessParams copy = storedSettings();
    copy.watermarks.copyImages(watermarks());
    std::vector<Preset> presets = m_parts.model->presets();
    presets[index].settings = copy;
    if (!m_parts.model->storePresets(std::move(presets))) {
        copy.watermarks.removeImages(watermarks());
        return saveFailedMessage();
    }
    // The old images have to last until the write succeeds, as after a failure the preset still
    // refers to them.
    replaced.removeImages(watermarks());
    return std::nullopt;
}

std::optional<QString> PresetActions::removeSelectedPreset() {
    const Preset* selected = selectedPreset();
    if (!selected) return std::nullopt;
    const std::size_t index = std::size_t(selected - m_parts.model->presets().data());
    const Preset removed = *selected;
    std::vector<Preset> presets = m_parts.model->presets();
    presets.erase(presets.begin() + std::ptrdiff_t(index));
    if (!m_parts.model->storePresets(std::move(presets))) return saveFailedMessage();
    removed.settings.watermarks.removeImages(watermarks());
    // The settings in use stay as they are; only the selection falls back to the defaults.
    m_parts.selection->setSelectedPresetID(std::nullopt);
    return std::nullopt;
}

} // namespace pluff
