#pragma once
// The start and the life of the window program: the launch sequence in a fixed order, the files
// and links handed to the program (at start, from a second launch or from `pluff-cli open`), the
// main window whenever something asks for it, and staying alive in the background for the
// watched folders.
//
// Launch sequence, applicationDidFinishLaunching():
//   1. crash reports start after the first turn of the event loop
//   2. the statistics get the application identifier
//   3. the old cloud AI settings are removed once (not in a test run)
//   4. the distribution "direct" is set and the daily statistics are submitted
//   5. the interface theme is applied
//   6. images handed over by automation actions before this launch are removed
//   7. not in a test run: downloaded photos of earlier launches and the session folders of copies
//      that are no longer running are removed; the watched folders start; a login-item launch
//      (`pluff --background`) with a watched folder enabled stays in the background
//   8. unless in the background, the main window is asked for; the launch has finished, and the
//      requests made meanwhile are served (one window).
// After its last window closes the program quits, unless a watched folder is enabled.
//
// Opening files (open()): effect packs ("pluffEffectPack", exactly) are installed; recipes
// ("pluffRecipe", any case) give their images, written to the private shortcuts folder; every
// other file or folder goes to the import with those images, adding to the list when Alt is held
// (otherwise the replace-previous-images setting decides), after a showing pack preview is closed.
// Recipes that could not be read are counted in the import-failure notice. Images from the
// shortcuts folder are removed once the import has taken them.
//
// Main thread.

#include "Pluff/Actions/SingleInstance.h"
#include "Pluff/App/ApplicationServices.h"
#include "Pluff/App/Widgets/Scenes.h"
#include "Pluff/Model/ImportController.h"
#include "Pluff/Runtime/AppInfo.h"

#include <QObject>
#include <QStringList>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

namespace pluff {

class Model;
class PluffState;
class UserDefaults;

// Files handed to the program, by kind, each in the order given.
struct OpenedFiles {
    std::vector<std::filesystem::path> effectPacks;
    std::vector<std::filesystem::path> recipes;
    std::vector<std::filesystem::path> others;
};
OpenedFiles sortOpenedFiles(const std::vector<std::filesystem::path>& files);

// Whether the file lies in a folder of its own directly inside the shortcuts folder, where
// automation actions hand images over (links resolved on both sides).
bool isHandedOverImage(const std::filesystem::path& file);

struct AppDelegateOptions {
    ShellServices services = applicationServices();
    SceneFactories scenes;
    Model* model = nullptr;                       // none: the shared model
    UserDefaults* defaults = nullptr;             // none: the shared settings
    PluffState* state = nullptr;                  // none: the shared appearance state
    ImportFailureNotice* importFailureNotice = nullptr; // none: the shared notice
    ImportThumbnailMaker makeThumbnail;           // none: the item's own
    bool launchedAsLoginItem = false;
    bool testRun = isTestRun();
    std::chrono::system_clock::time_point launchDate = std::chrono::system_clock::now();
    std::function<Qt::KeyboardModifiers()> keyboardModifiers; // none: the keys held now
    std::function<void()> quit;                   // none: QCoreApplication::quit
};

class AppDelegate : public QObject {
    Q_OBJECT
public:
    // The delegate of the running program; none before it is made.
    static AppDelegate* shared();

    explicit AppDelegate(AppDelegateOptions options = {}, QObject* parent = nullptr);
    ~AppDelegate() override;

    void applicationDidFinishLaunching();

    // Opens local files (see above); `completion` runs when the import has finished, or at once
    // when nothing is imported, right after `finished` hears what the import made of the images
    // (recipes that could not be read count among the failed). Answers how many files were taken:
    // the images (recipe images included) and effect packs that exist as they are handed on.
    int open(const std::vector<std::filesystem::path>& files, std::function<void()> completion = {},
             std::function<void(const ImportOutcome&)> finished = {});
    // What a second launch or `pluff-cli open` hands over; with neither files nor links, the
    // main window is asked for. Answers how many were taken; `imported`, when given, hears once
    // how many images and packs the window took in and what it says of the images it could not add.
    int handOver(const QStringList& files, const QStringList& links,
                 std::function<void(const OpenReport&)> imported = {});

    // Asks for the main window: shown once the launch has finished, one window for all the
    // requests of one turn of the event loop.
    void requestMainWindow();
    void scheduleImageListWindowIfNeeded();
    void showImageListWindow();

    bool applicationShouldTerminateAfterLastWindowClosed() const;

    Scenes& scenes() { return *m_scenes; }
    const ShellServices& services() const { return m_options.services; }
    bool hasFinishedLaunching() const { return m_hasFinishedLaunching; }
    bool needsImageListWindow() const { return m_needsImageListWindow; }
    bool startsInBackground() const { return m_startsInBackground; }

private:
    void lastWindowClosed();

    AppDelegateOptions m_options;
    Model& m_model;
    UserDefaults& m_defaults;
    PluffState& m_state;
    Scenes* m_scenes;
    bool m_hasFinishedLaunching = false;
    bool m_needsImageListWindow = false;
    bool m_imageListWindowRequestScheduled = false;
    bool m_startsInBackground = false;
};

} // namespace pluff
