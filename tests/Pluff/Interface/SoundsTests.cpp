/*
 * Tests which sounds are played, when, and from which files. FakeSounds takes the place of the
 * real backend and records each stop, rewind and play, while a log sink collects the messages of
 * the "Sounds" category. A call to playSound passes through the stored setting and the shared
 * Sounds object before it reaches the fake. One case drives the same path through the hooks on the
 * model and the estimate services. The last test uses the real backend to check the bundled files.
 */
#include "Pluff/Interface/Sounds.h"

#include "Pluff/Estimates/EstimateServices.h"
#include "Pluff/Interface/Widgets/SoundEffectBackend.h"
#include "Pluff/Model/Model.h"
#include "PluffCore/Base/Log.h"
#include "tests/Support/TestSupport.h"
#include "tests/Support/WindowTests.h"

#include <QFile>
#include <QSettings>

#include <gtest/gtest.h>

#include <set>

namespace pluff {
namespace {

// Records what happens to every sound.
struct FakeSounds : SoundBackend {
    // Names put here are reported as absent by hasResource; any other name counts as present.
    std::set<QString> missing;
    std::vector<QString> opened;
    std::vector<std::string> calls; // "<name> stop|rewind|play"

    struct Player : SoundPlayer {
        // Players write into the calls list of the fake that opened them, so the fake must outlive
        // them.
        FakeSounds& owner;
        QString name;
        Player(FakeSounds& o, QString n) : owner(o), name(std::move(n)) {}
        void stop() override { owner.calls.push_back(name.toStdString() + " stop"); }
        void rewind() override { owner.calls.push_back(name.toStdString() + " rewind"); }
        void play() override { owner.calls.push_back(name.toStdString() + " play"); }
    };

    bool hasResource(const QString& name) override { return !missing.count(name); }
    std::unique_ptr<SoundPlayer> open(const QString& name, QString&) override {
        opened.push_back(name);
        return std::make_unique<Player>(*this, name);
    }
    // Counts play entries alone, leaving out the stop and rewind recorded along with them.
    int plays(const QString& name) const {
        return int(std::count(calls.begin(), calls.end(), name.toStdString() + " play"));
    }
};

class SoundsTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::widgetsApp();
        // The backend and the log sink are set outside the fixture object, so TearDown has to undo
        // both.
        Sounds::setBackend(fake);
        setLogSink([this](LogLevel, std::string_view, std::string_view category, std::string_view message) {
            if (category == "Sounds") logged.emplace_back(message);
        });
    }
    void TearDown() override {
        // The sink captures this fixture, so leaving it installed would let a later log message
        // write into a destroyed object.
        setLogSink({});
        Sounds::setBackend({});
    }

    std::shared_ptr<FakeSounds> fake = std::make_shared<FakeSounds>();
    std::vector<std::string> logged;
    // Must stay declared before settings, whose initial value builds its path from this directory;
    // members are initialised in the order of declaration.
    test::ScratchDir dir;
    std::shared_ptr<QSettings> settings =
        std::make_shared<QSettings>(QString::fromStdString((dir / "settings.conf").string()), QSettings::NativeFormat);
};

TEST_F(SoundsTest, SoundsOffTouchesNothing) {
    settings->setValue("interfaceSoundsEnabledKey", false);
    fake->missing.insert("retract.aifc");
    // The check below means something only if no shared object is left over from an earlier test.
    ASSERT_FALSE(Sounds::sharedExists());
    for (Sound sound : {Sound::exportButton, Sound::trash, Sound::retract}) playSound(sound, settings.get());
    EXPECT_FALSE(Sounds::sharedExists()) << "nothing created";
    EXPECT_TRUE(fake->opened.empty()) << "nothing loaded";
    EXPECT_TRUE(logged.empty()) << "nothing logged, even for a missing sound";

    // A settings file stores text, so the word "false" has to count as off just like the boolean.
    settings->setValue("interfaceSoundsEnabledKey", "false"); // the text form of the native format
    playSound(Sound::trash, settings.get());
    EXPECT_TRUE(fake->calls.empty());
    settings->remove("interfaceSoundsEnabledKey");
    playSound(Sound::trash, settings.get());
    EXPECT_EQ(fake->plays("trash-AAC.aifc"), 1) << "on when nothing is stored";
}

TEST_F(SoundsTest, AMissingSoundIsLoggedOnceAndStaysSilent) {
    fake->missing.insert("retract.aifc");
    for (int i = 0; i < 3; ++i) playSound(Sound::retract, settings.get());
    // Three attempts give one message, so a missing file cannot fill the log. The comparison
    // covers the whole list and so also rules out other messages in this category.
    EXPECT_EQ(logged, std::vector<std::string>{"Sound unavailable: retract.aifc is missing from the app bundle"});
    EXPECT_TRUE(fake->calls.empty());
    playSound(Sound::exportCompleted, settings.get());
    EXPECT_EQ(fake->plays("export-completed.aifc"), 1) << "the other sounds are unaffected";
}

TEST_F(SoundsTest, AReplayStopsRewindsAndPlaysTheOnePlayer) {
    playSound(Sound::exportButton, settings.get());
    playSound(Sound::exportButton, settings.get());
    EXPECT_EQ(fake->opened, std::vector<QString>{"export-button-press.aifc"}) << "loaded once";
    const std::string name = "export-button-press.aifc";
    // The first play also goes through stop and rewind, so a sound that is still running starts
    // again from its beginning instead of being left to finish.
    EXPECT_EQ(fake->calls, (std::vector<std::string>{name + " stop", name + " rewind", name + " play", name + " stop",
                                                     name + " rewind", name + " play"}));
}

TEST_F(SoundsTest, TheHooksPlayTrashCompletionAndEstimateOnceEach) {
    ModelOptions options{dir / "presets.json", settings, {}, false, {}};
    // The hooks go into the options before the Model is built from them; the ones that need an
    // existing model are connected afterwards.
    installSoundHooks(options, settings);
    Model model(options);
    connectSoundHooks(model, settings);

    // The flag decides whether the sound is heard: true plays it, and the call with false below
    // leaves the count at 1.
    model.removeAllItems(true);
    EXPECT_EQ(fake->plays("trash-AAC.aifc"), 1);
    model.removeAllItems(false);
    EXPECT_EQ(fake->plays("trash-AAC.aifc"), 1) << "other ways of emptying the list are silent";

    // Raises the controller's signal directly, so no export has to run.
    emit model.exportController().completionSoundRequested();
    EXPECT_EQ(fake->plays("export-completed.aifc"), 1);

    makeApplicationEstimateServices()->estimateStored();
    EXPECT_EQ(fake->plays("retract.aifc"), 1);
    // Clears the estimate sound player, which TearDown does not do, so it does not carry over into
    // later tests.
    setEstimateSoundPlayer({});
}

TEST(SoundResources, EverySoundShipsAsPCMWave) {
    test::widgetsApp();
    SoundEffectBackend backend;
    for (Sound sound : {Sound::exportButton, Sound::effectTap, Sound::settingClose, Sound::settingOpen, Sound::trash,
                        Sound::exportCompleted, Sound::retract}) {
        const QString name = Sounds::resourceName(sound);
        SCOPED_TRACE(name.toStdString());
        EXPECT_TRUE(name.endsWith(".aifc"));
        EXPECT_TRUE(backend.hasResource(name));
        QFile file(":/sounds/" + name);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        // 36 bytes cover the 12-byte RIFF header, the 8-byte chunk header after it and a 16-byte
        // format block.
        const QByteArray header = file.read(36);
        EXPECT_EQ(header.mid(0, 4), "RIFF");
        EXPECT_EQ(header.mid(8, 4), "WAVE");
        // Byte 20 is the low byte of the format tag when the format chunk comes first, and 1
        // stands for uncompressed samples. The content is WAVE although the resource names end in
        // .aifc, so the extension says nothing about the format.
        EXPECT_EQ(quint8(header[20]), 1) << "PCM";
    }
    EXPECT_FALSE(backend.hasResource("gone.aifc"));
}

} // namespace
} // namespace pluff
