#pragma once
// The interface sounds on Qt Multimedia: each sound is a QSoundEffect over the program's resource
// ":/sounds/<name>". The resources keep the names the sounds are known by (".aifc") but hold
// uncompressed PCM WAV data, the one kind QSoundEffect plays. A file that turns out unplayable
// once loading has finished is logged once in the "Sounds" category and stays silent.
// Main thread.

#include "Pluff/Interface/Sounds.h"

namespace pluff {

class SoundEffectBackend : public SoundBackend {
public:
    bool hasResource(const QString& name) override;
    std::unique_ptr<SoundPlayer> open(const QString& name, QString& error) override;
};

// Installs SoundEffectBackend as the backend of the shared sounds.
void installSoundEffectBackend();

} // namespace pluff
