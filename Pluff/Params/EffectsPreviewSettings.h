#pragma once
// The effect being previewed outside the settings in use (an effect under edit or on trial).
// Every assignment, also of the same effect or of none, emits `changed` with the holder before
// the new effect is stored; `changed` was also sent once at construction, so `current()` gives a
// late subscriber the holder at once. Lives on the main thread; previewers that listen from other
// threads take the signal queued and read the effect afterwards.

#include "Pluff/Params/EffectsParams.h"

#include <QObject>

#include <memory>

namespace pluff {

class EffectsPreviewSettings : public QObject {
    Q_OBJECT
public:
    explicit EffectsPreviewSettings(QObject* parent = nullptr);

    std::shared_ptr<const Effect> currentEffectStack() const { return currentEffectStack_; }
    void setCurrentEffectStack(std::shared_ptr<const Effect> effect);
    // The value `changed` carries now: the holder itself.
    EffectsPreviewSettings* current() { return this; }

signals:
    void changed(pluff::EffectsPreviewSettings* settings);

private:
    std::shared_ptr<const Effect> currentEffectStack_;
};

} // namespace pluff
