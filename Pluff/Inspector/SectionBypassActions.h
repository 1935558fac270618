#pragma once
// Turning inspector sections off and on without losing their values: the bypassed set of the
// settings in use, as the side panel changes it.
//
// - A section is in use when it changes the output (ProcessParams::isSectionActive); "rename"
//   when its switch is on.
// - "compress" and "location" are never bypassed. A crop that does nothing counts as bypassed,
//   and turning it on gives it the default crop, switched on.
// - Solo (Alt-click): every other shown section that is bypassable and in use is turned off and
//   the section itself on; the same solo again, while the bypassed set is still what it wrote,
//   gives the earlier set back.
// - After every change of the settings in use, a section that was edited while bypassed is
//   turned back on, unless the settings were replaced as a whole (a preset, a reset) less than
//   0.5 s before.
//
// Each operation takes the settings and answers the settings that should be stored, or none when
// nothing changes. Sounds go to `play` (the panel plays them only while interface sounds are on);
// the time comes from the caller. Main thread (they read and write the shared bypass state).

#include "Pluff/Interface/InspectorSectionBypass.h"
#include "Pluff/Interface/Sounds.h"
#include "Pluff/Params/ProcessParams.h"

#include <QDateTime>
#include <QStringList>

#include <functional>
#include <optional>

namespace pluff {

// What besides the settings decides whether the highlighter may be turned off or on.
struct BypassConditions {
    bool redactEditing = false;         // the redact editor is open
    bool selectedImageHasMarks = false; // the current image has hand-drawn marks
};

using SoundPlayerFunction = std::function<void(Sound)>;

namespace SectionBypassActions {

// How long after the settings were replaced as a whole an edit keeps its bypassed set.
inline constexpr qint64 replacementGraceMilliseconds = 500;

bool inUse(const ProcessParams& settings, const QString& id);
bool isBypassed(const ProcessParams& settings, const QString& id);
bool canBypass(const ProcessParams& settings, const QString& id, const BypassConditions& conditions);

std::optional<ProcessParams> toggle(const ProcessParams& settings, const QString& id,
                                    const BypassConditions& conditions, const SoundPlayerFunction& play);
// `visible`: the shown sections in order.
std::optional<ProcessParams> solo(const ProcessParams& settings, const QString& id, const QStringList& visible,
                                  InspectorSectionBypass& state, const SoundPlayerFunction& play);
// The settings that should stand after `previous` was replaced by `current`.
ProcessParams reconciled(const ProcessParams& previous, const ProcessParams& current, InspectorSectionBypass& state,
                         const QDateTime& now);

} // namespace SectionBypassActions
} // namespace pluff
