/*
 * Plays the interface sounds from the program's resources through QSoundEffect. open checks the
 * file's first bytes and hands out a player, which loads the sound by itself and logs a later
 * failure once.
 */
#include "Pluff/Interface/Widgets/SoundEffectBackend.h"

#include "PluffCore/Base/Log.h"

#include <QFile>
#include <QSoundEffect>
#include <QUrl>

namespace pluff {

namespace {

QString resourcePath(const QString& name) { return QStringLiteral(":/sounds/") + name; }

class SoundEffectPlayer : public SoundPlayer {
public:
    explicit SoundEffectPlayer(const QString& name) {
        m_effect.setLoopCount(1);
        // Connected before the source is set, so an error raised at the start of loading is not
        // missed.
        QObject::connect(&m_effect, &QSoundEffect::statusChanged, &m_effect, [this, name] {
            if (m_effect.status() == QSoundEffect::Error && !m_reported) {
                m_reported = true;
                logs::sounds().error("Sound unavailable: " + name.toStdString() + ": the file could not be played");
            }
        });
        // The same resource as a URL: ":/sounds/x" becomes "qrc:/sounds/x".
        m_effect.setSource(QUrl(QStringLiteral("qrc") + resourcePath(name)));
    }
    void stop() override { m_effect.stop(); }
    // A QSoundEffect always starts from its first sample.
    void rewind() override {}
    void play() override {
        if (m_effect.status() != QSoundEffect::Error) m_effect.play();
    }

private:
    QSoundEffect m_effect;
    bool m_reported = false;
};

} // namespace

bool SoundEffectBackend::hasResource(const QString& name) { return QFile::exists(resourcePath(name)); }

std::unique_ptr<SoundPlayer> SoundEffectBackend::open(const QString& name, QString& error) {
    QFile file(resourcePath(name));
    // A WAV file begins with these four bytes. A shorter file yields fewer and is refused as well,
    // with the reason left in error.
    if (!file.open(QIODevice::ReadOnly) || file.read(4) != "RIFF") {
        error = QStringLiteral("not an uncompressed WAV sound");
        return nullptr;
    }
    return std::make_unique<SoundEffectPlayer>(name);
}

void installSoundEffectBackend() { Sounds::setBackend(std::make_shared<SoundEffectBackend>()); }

} // namespace pluff
