/*
 * Decides whether a section can be bypassed and computes the settings that follow from a toggle or
 * a solo, leaving the caller to store them. Both work on a copy and answer nothing when the
 * request does not apply. A solo records the bypass set it applied and the one before it in the
 * state passed in; reconciled() drops that record once the current bypass set differs from the
 * applied one.
 */
#include "Pluff/Inspector/SectionBypassActions.h"

namespace pluff::SectionBypassActions {

namespace {

std::string key(const QString& id) { return id.toStdString(); }

QSet<QString> toSet(const SectionIDs& ids) {
    QSet<QString> set;
    for (const std::string& id : ids) set.insert(QString::fromStdString(id));
    return set;
}

SectionIDs fromSet(const QSet<QString>& set) {
    SectionIDs ids;
    for (const QString& id : set) ids.insert(id.toStdString());
    return ids;
}

bool bypassable(const QString& id) { return ProcessParams::bypassableSectionIDs().count(key(id)) > 0; }

bool names(const QString& id, Section section) { return id == QLatin1String(sectionID(section)); }

void playIf(const SoundPlayerFunction& play, Sound sound) {
    if (play) play(sound);
}

} // namespace

bool inUse(const ProcessParams& settings, const QString& id) {
    // Rename is judged by its switch alone, not by isSectionActive.
    if (names(id, Section::rename)) return settings.rename.enabled;
    return settings.isSectionActive(key(id));
}

bool isBypassed(const ProcessParams& settings, const QString& id) {
    if (settings.bypassed.count(key(id))) return true;
    // Crop also counts as bypassed when it is merely inactive, which is why toggle() has a
    // separate branch for it.
    return names(id, Section::crop) && !settings.crop.isActive();
}

bool canBypass(const ProcessParams& settings, const QString& id, const BypassConditions& conditions) {
    if (!bypassable(id)) return false;
    if (names(id, Section::crop)) return true;
    if (settings.bypassed.count(key(id))) return true;
    if (inUse(settings, id)) return true;
    if (names(id, Section::redact)) return conditions.redactEditing || conditions.selectedImageHasMarks;
    return false;
}

std::optional<ProcessParams> toggle(const ProcessParams& settings, const QString& id,
                                    const BypassConditions& conditions, const SoundPlayerFunction& play) {
    if (!canBypass(settings, id, conditions)) return std::nullopt;
    ProcessParams changed = settings;
    const std::string name = key(id);
    if (names(id, Section::crop) && isBypassed(settings, id)) {
        changed.bypassed.erase(name);
        changed.crop.enabled = true;
        // Switching crop on may not be enough to make it active; its values are then replaced by
        // the default ones, with crop on.
        if (!changed.crop.isActive()) {
            changed.crop = CropParams();
            changed.crop.enabled = true;
        }
        playIf(play, Sound::settingOpen);
    } else if (changed.bypassed.count(name)) {
        changed.bypassed.erase(name);
        playIf(play, Sound::settingOpen);
    } else {
        changed.bypassed.insert(name);
        playIf(play, Sound::settingClose);
    }
    return changed;
}

std::optional<ProcessParams> solo(const ProcessParams& settings, const QString& id, const QStringList& visible,
                                  InspectorSectionBypass& state, const SoundPlayerFunction& play) {
    ProcessParams changed = settings;
    const QSet<QString> current = toSet(settings.bypassed);
    // A second solo undoes the first, whichever section it names, as long as the bypass set is
    // untouched. With A, B and C visible, in use and bypassable, soloing A applies {B, C} over {};
    // the next call finds {B, C} and restores {}.
    if (state.solo && state.solo->applied == current) {
        changed.bypassed = fromSet(state.solo->previous);
        state.solo.reset();
        playIf(play, Sound::settingOpen);
        return changed;
    }
    for (const QString& other : visible) {
        if (other == id) continue;
        if (bypassable(other) && inUse(settings, other)) changed.bypassed.insert(key(other));
    }
    changed.bypassed.erase(key(id));
    const QSet<QString> applied = toSet(changed.bypassed);
    if (applied == current) return std::nullopt;
    state.solo = InspectorSectionBypass::Solo{applied, current};
    playIf(play, Sound::settingClose);
    return changed;
}

ProcessParams reconciled(const ProcessParams& previous, const ProcessParams& current, InspectorSectionBypass& state,
                         const QDateTime& now) {
    if (state.solo && state.solo->applied != toSet(current.bypassed)) state.solo.reset();
    // Soon after a replacement the bypass set came with the new settings, so differences from the
    // previous values must not clear it.
    if (state.settingsReplacedAt.msecsTo(now) < replacementGraceMilliseconds) return current;
    return current.clearingBypassForChangedSections(previous);
}

} // namespace pluff::SectionBypassActions
