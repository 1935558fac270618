/*
 * Announces an edited effect to the process, clearing its cached encodings before a listener can
 * ask for them again.
 */
#include "Pluff/Effects/EffectEdits.h"

#include "Pluff/Effects/Effect.h"
#include "Pluff/Encode/ProcessedImageEncoder.h"
#include "Pluff/Filters/Announce.h"

namespace pluff {

EffectEditedSubject::EffectEditedSubject() { adoptByMainThread(this); }

EffectEditedSubject& effectEditedSubject() {
    // Never deleted, so no destructor runs at process exit.
    static auto* subject = new EffectEditedSubject();
    return *subject;
}

void EffectEditedSubject::send(const std::shared_ptr<const Effect>& effect) {
    if (!effect) return;
    ProcessedImageEncoder::invalidateEncodings(effect->id());
    emit effectEdited(effect);
}

} // namespace pluff
