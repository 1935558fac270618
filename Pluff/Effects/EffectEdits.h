#pragma once
// The process-wide channel on which an edited effect is announced (the pack editor sends each
// burst of edits once). Sending first drops what was made with the effect's old look: the cached
// encodings that use it as effect or as border, and the items' output sizes
// (ProcessedImageEncoder::invalidateEncodings); then `effectEdited` carries the effect to every
// listener: thumbnail caches empty themselves and views showing renders of it render again.
//
// Made on first use, lives on the main thread; `send` is called there.

#include <QObject>

#include <memory>

namespace pluff {

class Effect;

class EffectEditedSubject : public QObject {
    Q_OBJECT
public:
    void send(const std::shared_ptr<const Effect>& effect);

signals:
    void effectEdited(std::shared_ptr<const pluff::Effect> effect);

private:
    EffectEditedSubject();
    friend EffectEditedSubject& effectEditedSubject();
};

EffectEditedSubject& effectEditedSubject();

} // namespace pluff
