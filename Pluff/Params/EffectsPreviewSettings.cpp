#include "Pluff/Params/EffectsPreviewSettings.h"

namespace pluff {

EffectsPreviewSettings::EffectsPreviewSettings(QObject* parent) : QObject(parent) {
    emit changed(this); // no one listens yet; `current()` stands for the kept value
}

void EffectsPreviewSettings::setCurrentEffectStack(std::shared_ptr<const Effect> effect) {
    emit changed(this);
    currentEffectStack_ = std::move(effect);
}

} // namespace pluff
