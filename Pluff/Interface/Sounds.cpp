/*
 * Plays the interface sounds through a replaceable backend, if the settings allow them.
 * playSound() checks the preference, then the shared Sounds finds or loads the player for that
 * sound and restarts it. The two hook functions connect the trash, retract and export-completed
 * sounds to the code that triggers them. setBackend() has to come before the first sound, or it
 * discards the players loaded so far.
 */
#include "Pluff/Interface/Sounds.h"

#include "Pluff/Estimates/EstimateServices.h"
#include "Pluff/Model/Model.h"
#include "Pluff/Runtime/InterfacePreferences.h"
#include "Pluff/Runtime/StoredValues.h"
#include "PluffCore/Base/Log.h"

#include <QSettings>

namespace pluff {

namespace {

std::shared_ptr<SoundBackend>& installedBackend() {
    static std::shared_ptr<SoundBackend> backend;
    return backend;
}

// Never destroyed at exit: its players belong to the multimedia library, whose own sample cache
// is gone by the time static objects made before it are destroyed (destroying them then hangs or
// corrupts the heap).
std::unique_ptr<Sounds>& sharedInstance() {
    static auto* instance = new std::unique_ptr<Sounds>;
    return *instance;
}

// No backend installed: every resource is missing.
class NoSounds : public SoundBackend {
public:
    bool hasResource(const QString&) override { return false; }
    std::unique_ptr<SoundPlayer> open(const QString&, QString& error) override {
        error = QStringLiteral("no audio output");
        return nullptr;
    }
};

} // namespace

QString Sounds::resourceName(Sound sound) {
    switch (sound) {
    case Sound::exportButton: return QStringLiteral("export-button-press.aifc");
    case Sound::effectTap: return QStringLiteral("filter-select.aifc");
    case Sound::settingClose: return QStringLiteral("setting-close.aifc");
    case Sound::settingOpen: return QStringLiteral("settings-open.aifc");
    case Sound::trash: return QStringLiteral("trash-AAC.aifc");
    case Sound::exportCompleted: return QStringLiteral("export-completed.aifc");
    case Sound::retract: return QStringLiteral("retract.aifc");
    }
    return {};
}

Sounds& Sounds::shared() {
    auto& instance = sharedInstance();
    if (!instance) {
        auto backend = installedBackend() ? installedBackend() : std::make_shared<NoSounds>();
        instance = std::make_unique<Sounds>(std::move(backend));
    }
    return *instance;
}

void Sounds::setBackend(std::shared_ptr<SoundBackend> backend) {
    installedBackend() = std::move(backend);
    // Drops the current instance with its players; the next shared() builds one on the new
    // backend. References obtained from shared() earlier are invalid after this.
    sharedInstance().reset();
}

bool Sounds::sharedExists() { return sharedInstance() != nullptr; }

Sounds::Sounds(std::shared_ptr<SoundBackend> backend) : m_backend(std::move(backend)) {}

SoundPlayer* Sounds::player(Sound sound) {
    auto& slot = m_players[static_cast<size_t>(sound)];
    // An empty slot means not tried yet. A failed load fills it with a null player, so the error
    // is logged once per sound and the load is not repeated.
    if (!slot) {
        const QString name = resourceName(sound);
        std::unique_ptr<SoundPlayer> loaded;
        if (!m_backend->hasResource(name)) {
            logs::sounds().error("Sound unavailable: " + name.toStdString() + " is missing from the app bundle");
        } else {
            QString error;
            loaded = m_backend->open(name, error);
            if (!loaded)
                logs::sounds().error("Sound unavailable: " + name.toStdString() + ": " + error.toStdString());
        }
        slot = std::move(loaded);
    }
    return slot->get();
}

void Sounds::play(Sound sound) {
    SoundPlayer* player = this->player(sound);
    if (!player) return;
    // Stopping and rewinding first makes a sound that is still playing start again from its
    // beginning.
    player->stop();
    player->rewind();
    player->play();
}

bool interfaceSoundsEnabled(const QSettings& settings) {
    return readSetting(settings, interfaceSoundsEnabledKey);
}

void playSound(Sound sound, const QSettings* settings) {
    // Without settings given, the application's default QSettings decide.
    const bool enabled = settings ? interfaceSoundsEnabled(*settings) : interfaceSoundsEnabled(QSettings());
    // Returning before shared() means that disabled sounds neither create the instance nor load a
    // player.
    if (!enabled) return;
    Sounds::shared().play(sound);
}

void installSoundHooks(ModelOptions& options, std::shared_ptr<QSettings> settings) {
    // Each hook holds its own shared pointer, so the settings live as long as the hook; a null
    // pointer falls back to the default settings on each play.
    options.playTrashSound = [settings] { playSound(Sound::trash, settings.get()); };
    setEstimateSoundPlayer([settings] { playSound(Sound::retract, settings.get()); });
}

void connectSoundHooks(Model& model, std::shared_ptr<QSettings> settings) {
    // The model is the context object, so the connection ends when either the model or its export
    // controller is destroyed.
    QObject::connect(&model.exportController(), &ExportController::completionSoundRequested, &model,
                     [settings] { playSound(Sound::exportCompleted, settings.get()); });
}

} // namespace pluff
