#pragma once
// Pack editor windows over a scratch pack manager and scratch settings, with a look assistant
// that reads nothing and sound players that only count.

#include "Pluff/Effects/Effect.h"
#include "Pluff/Effects/EffectsController.h"
#include "Pluff/Effects/PluffPack.h"
#include "Pluff/LookAssistant/LookAssistant.h"
#include "Pluff/PackEditor/Widgets/PackEditor.h"
#include "Pluff/PackEditor/Widgets/PackSoundTracks.h"
#include "Pluff/Runtime/UserDefaults.h"

#include "tests/Support/QtEventLoop.h"
#include "tests/Support/TestSupport.h"
#include "tests/Support/WindowTests.h"

#include <QApplication>
#include <QMessageBox>
#include <QSettings>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace pluff::test {

// Hands out players that only record. The log is shared by the players, so it shows the order of
// calls across tracks, while `playing` and `position` have one slot per player.
struct FakePlayback final : TrackPlayback {
    struct Player final : TrackPlayer {
        // A plain pointer, so the playback must outlive its players. The fixture holds it until
        // the windows are gone.
        FakePlayback* owner;
        int index;
        void stop() override { owner->log.push_back("stop " + std::to_string(index)); owner->playing[index] = false; }
        void rewind() override { owner->log.push_back("rewind " + std::to_string(index)); owner->position[index] = 0; }
        void play() override { owner->log.push_back("play " + std::to_string(index)); owner->playing[index] = true; }
        bool isPlaying() const override { return owner->playing[index]; }
    };
    std::unique_ptr<TrackPlayer> open(const Bytes& sound) override {
        if (sound.empty() || sound.front() == 'x') return nullptr; // "x…": not playable
        auto player = std::make_unique<Player>();
        player->owner = this;
        // The number is taken before the count goes up, so it is the slot that the next two lines
        // add: the first player gets 0 and `opened` becomes 1. Refused sounds return earlier and
        // use no number.
        player->index = opened++;
        playing.push_back(false);
        // -1 means never rewound, which a test can tell from the 0 that `rewind` sets.
        position.push_back(-1);
        return player;
    }
    int opened = 0;
    std::vector<bool> playing;
    std::vector<double> position;
    std::vector<std::string> log;
};

class PackEditorWindows : public ::testing::Test {
protected:
    void TearDown() override {
        // The windows close without asking about what a test left unsaved.
        for (const auto& pack : packs.allPacks()) pack->markSaved();
        for (QWidget* window : QApplication::topLevelWidgets()) window->close();
        // Windows with delete-on-close are only marked for deletion when they close. This carries
        // it out now, so the list read next no longer holds them.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        for (QWidget* window : QApplication::topLevelWidgets()) delete window;
    }

    PackEditor::Environment environment() {
        PackEditor::Environment made;
        made.packs = &packs;
        made.defaults = &defaults;
        // The assistant gets the same scratch settings as the editor.
        made.makeAssistant = [this] {
            LookAssistant::Environment assistant;
            assistant.defaults = &defaults;
            return std::make_unique<LookAssistant>(assistant, false);
        };
        made.playback = playback;
        // Answers at once with `nextSaveFile`, which is empty unless a test sets it, and keeps the
        // title so a test can see which panels were asked for.
        made.chooseSaveFile = [this](QWidget*, const QString& title, const QString&) {
            savePanels.push_back(title);
            return nextSaveFile;
        };
        return made;
    }

    // A shown editor window on the pack of that id.
    PackEditor* editor(const std::string& packID) {
        // The window deletes itself after closing, so a test must not delete it.
        auto* window = new PackEditor(environment());
        window->setAttribute(Qt::WA_DeleteOnClose);
        window->openPack(QString::fromStdString(packID));
        window->show();
        activate(window);
        return window;
    }

    // Keyboard shortcuts reach the active window only.
    static void activate(QWidget* window) {
        window->activateWindow();
        QApplication::setActiveWindow(window);
        // Activation may take some turns of the event loop, and keys sent earlier could miss the
        // window.
        EXPECT_TRUE(runEventsUntil([&] { return QApplication::activeWindow() == window; }));
    }

    std::shared_ptr<PluffPack> addPack(const std::string& name, const std::vector<std::string>& effects = {}) {
        auto pack = std::make_shared<PluffPack>(PackEffectType::effect, name, std::vector<std::shared_ptr<Effect>>{});
        for (const std::string& effectName : effects) pack->addNewEffect()->setName(effectName);
        packs.add(pack);
        return pack;
    }

    // The alert that shows now, or none.
    static QMessageBox* alert() {
        QMessageBox* found = nullptr;
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible()) found = box;
        return found;
    }
    static bool waitForAlert() { return runEventsUntil([] { return alert() != nullptr; }); }
    static void dismissAlerts() {
        // Events run after each dismissal, so an alert that was waiting behind the first is found
        // and closed too.
        while (QMessageBox* box = alert()) {
            box->done(QMessageBox::Ok);
            QCoreApplication::processEvents();
        }
    }

    // First among the members, because the application has to exist before the other Qt objects.
    QApplication& app = widgetsApp();
    // Declared ahead of the settings and packs that keep files in it, so it is destroyed after
    // them.
    ScratchDir dir;
    std::shared_ptr<QSettings> settings =
        std::make_shared<QSettings>(QString::fromStdString((dir / "settings.conf").string()), QSettings::NativeFormat);
    UserDefaults defaults{settings};
    EffectsController packs{EffectsController::Options{dir / "Effect Packs", std::nullopt, std::nullopt}};
    std::shared_ptr<FakePlayback> playback = std::make_shared<FakePlayback>();
    std::optional<std::filesystem::path> nextSaveFile;
    std::vector<QString> savePanels;
};

} // namespace pluff::test
