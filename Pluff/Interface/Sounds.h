#pragma once
// The interface sounds: short feedback for the export button, effect and preset choices, section
// bypass, emptying the list, a finished export and a new size estimate. `Sounds` owns one player
// per sound, loaded from the program's resources the first time that sound is played; a sound
// that cannot be loaded is logged once ("Sounds" category) and stays silent for the rest of the
// process.
//
// - playSound() is the one way to play: it reads "interfaceSoundsEnabledKey" (true when absent)
//   at every call and, when it is off, touches nothing (the shared object is not even made).
//   A sound restarts from its beginning when played again while it still sounds; different
//   sounds may overlap.
// - The players come from a SoundBackend: the window program installs the one on Qt Multimedia
//   (SoundEffectBackend.h), tests a fake. Without one every sound is missing.
// - Main thread only.

#include <QString>

#include <array>
#include <functional>
#include <memory>
#include <optional>

class QSettings;

namespace pluff {

class Model;
struct ModelOptions;

enum class Sound { exportButton, effectTap, settingClose, settingOpen, trash, exportCompleted, retract };

// One loaded sound.
class SoundPlayer {
public:
    virtual ~SoundPlayer() = default;
    virtual void stop() = 0;
    virtual void rewind() = 0; // back to the first sample
    virtual void play() = 0;
};

class SoundBackend {
public:
    virtual ~SoundBackend() = default;
    // Whether the resource of that file name ships with the program.
    virtual bool hasResource(const QString& name) = 0;
    // A player ready to play once, or none with the reason in `error`.
    virtual std::unique_ptr<SoundPlayer> open(const QString& name, QString& error) = 0;
};

class Sounds {
public:
    // The resource file each sound loads ("export-button-press.aifc", …, "retract.aifc").
    static QString resourceName(Sound sound);

    // The one instance, made on first use with the installed backend.
    static Sounds& shared();
    // The backend the shared instance uses. The window program installs it before the first
    // sound; installing another drops the shared instance, so the next sound makes it anew
    // (tests do that).
    static void setBackend(std::shared_ptr<SoundBackend> backend);
    // Whether the shared instance exists (it is made only when a sound is about to play).
    static bool sharedExists();

    explicit Sounds(std::shared_ptr<SoundBackend> backend);

    // The player of the sound, loaded on the first call; none when it could not be loaded, then
    // and ever after.
    SoundPlayer* player(Sound sound);
    // Stops the sound, rewinds it and plays it.
    void play(Sound sound);

private:
    std::shared_ptr<SoundBackend> m_backend;
    std::array<std::optional<std::unique_ptr<SoundPlayer>>, 7> m_players;
};

// Whether interface sounds are on: "interfaceSoundsEnabledKey", true when absent.
bool interfaceSoundsEnabled(const QSettings& settings);
// Plays the sound through Sounds::shared() when interface sounds are on in the application's
// settings (or `settings`, when given).
void playSound(Sound sound, const QSettings* settings = nullptr);

// The places outside this subsystem that ask for sounds: the model's trash sound, and, once the
// model exists, its export controller's completion sound and the size estimator's new-estimate
// sound. `settings` as for playSound().
void installSoundHooks(ModelOptions& options, std::shared_ptr<QSettings> settings = {});
void connectSoundHooks(Model& model, std::shared_ptr<QSettings> settings = {});

} // namespace pluff
