/*
 * Carries the program from launch to its last closed window and feeds files and links into it. The
 * constructor installs process-wide hooks, and applicationDidFinishLaunching() must follow it,
 * because window requests are held back until then. Such requests meet in three flags: one records
 * the wish, one tells that the launch is over, and one marks a call already queued. handOver()
 * builds on open() and turns the import's outcome into a report for the caller.
 */
#include "Pluff/App/Widgets/AppDelegate.h"

#include "Pluff/Actions/ActionInputs.h"
#include "Pluff/Actions/RecipeDocument.h"
#include "Pluff/App/Widgets/MainWindow.h"
#include "Pluff/Interface/Widgets/PluffState.h"
#include "Pluff/Model/Model.h"
#include "Pluff/Runtime/Logging.h"
#include "Pluff/Runtime/OperationQueue.h"
#include "Pluff/Runtime/ShellRequests.h"
#include "Pluff/Runtime/UserDefaults.h"
#include "PluffCore/Base/Folders.h"

#include <QApplication>
#include <QTimer>

#include <algorithm>

namespace fs = std::filesystem;

namespace pluff {

namespace {

AppDelegate*& sharedDelegate() {
    static AppDelegate* delegate = nullptr;
    return delegate;
}

// Resolves links in the part of the path that exists and normalises the rest, so a folder that is
// already gone can still be compared. On an error the path is tidied by its text alone.
fs::path resolved(const fs::path& path) {
    std::error_code error;
    fs::path result = fs::weakly_canonical(path, error);
    return error ? path.lexically_normal() : result;
}

// Removes, off the main thread, the folders of handed-over images once the import has them.
void removeHandedOverImages(std::vector<fs::path> images) {
    // This filter must come first, since the loop below deletes the whole parent folder of what is
    // left. An image the user opened from an ordinary folder drops out here.
    std::erase_if(images, [](const fs::path& image) { return !isHandedOverImage(image); });
    if (images.empty()) return;
    runInBackground([images = std::move(images)] {
        for (const auto& image : images) {
            std::error_code ignored;
            fs::remove_all(image.parent_path(), ignored);
        }
    });
}

} // namespace

OpenedFiles sortOpenedFiles(const std::vector<fs::path>& files) {
    OpenedFiles sorted;
    for (const auto& file : files) {
        const std::string extension = file.extension().string();
        if (extension == ".pluffEffectPack")
            sorted.effectPacks.push_back(file);
        else if (isRecipeFile(file))
            sorted.recipes.push_back(file);
        else
            sorted.others.push_back(file);
    }
    return sorted;
}

bool isHandedOverImage(const fs::path& file) {
    fs::path shortcuts;
    try {
        shortcuts = shortcutsFolder();
    } catch (const std::exception&) {
        // Without a known shortcuts folder nothing counts as handed over, so nothing is deleted on
        // that ground.
        return false;
    }
    // Goes up exactly two levels: shortcuts/a/photo.png matches, while shortcuts/photo.png and
    // shortcuts/a/b/photo.png do not.
    return resolved(file.parent_path().parent_path()) == resolved(shortcuts);
}

AppDelegate* AppDelegate::shared() { return sharedDelegate(); }

// The references are bound from m_options because the parameter has been moved from by then. This
// relies on m_options being declared before them in the class.
AppDelegate::AppDelegate(AppDelegateOptions options, QObject* parent)
    : QObject(parent), m_options(std::move(options)),
      m_model(m_options.model ? *m_options.model : Model::shared()),
      m_defaults(m_options.defaults ? *m_options.defaults : UserDefaults::shared()),
      m_state(m_options.state ? *m_options.state : PluffState::shared()) {
    // Filling in the two defaults here lets later code call them without testing for an empty
    // function.
    if (!m_options.keyboardModifiers) m_options.keyboardModifiers = [] { return QGuiApplication::queryKeyboardModifiers(); };
    if (!m_options.quit) m_options.quit = [] { QCoreApplication::quit(); };
    const ShellServices& services = m_options.services;
    m_scenes = new Scenes({m_model, m_state, m_defaults, *services.effectPacks, *services.welcome}, m_options.scenes,
                          this);

    sharedDelegate() = this;
    setMainWindowRequestHandler([this] { requestMainWindow(); });
    setLastWindowEndsProgramCheck([this] { return applicationShouldTerminateAfterLastWindowClosed(); });
    setEffectPackPreviewCloser([packs = services.effectPacks] {
        if (packs->isPreviewShowing()) packs->closePreview();
    });
    // Qt would otherwise quit by itself on the last closed window, before lastWindowClosed() could
    // ask about the watched folders.
    QApplication::setQuitOnLastWindowClosed(false);
    connect(qApp, &QGuiApplication::lastWindowClosed, this, &AppDelegate::lastWindowClosed);

    // The packs load while the first window is built; nothing waits for them.
    OperationQueue::background().addOperation([packs = services.effectPacks] { packs->warmUp(); });
    services.updater->checkForUpdates(true);
}

AppDelegate::~AppDelegate() {
    // A delegate made later has taken over the shared slot and the hooks, and clearing them here
    // would cut it off.
    if (sharedDelegate() == this) {
        sharedDelegate() = nullptr;
        setMainWindowRequestHandler({});
        setEffectPackPreviewCloser({});
        setLastWindowEndsProgramCheck({});
    }
}

void AppDelegate::applicationDidFinishLaunching() {
    const ShellServices& services = m_options.services;
    const QString identifier = applicationIdentifier();
    QTimer::singleShot(0, this, [reporter = services.crashReporter, identifier] { reporter->start(identifier); });
    services.statistics->setAppId(identifier);
    if (!m_options.testRun && services.removeLegacyCloudAISettings) services.removeLegacyCloudAISettings();
    services.statistics->setDistribution(QStringLiteral("direct"));
    services.statistics->submitStats();
    m_state.applyInterfaceTheme();
    // Before any hand-over is served: a `pluff-cli open` that started this copy holds its images
    // locked, and this must see the lock.
    removeStaleTemporaryFiles(m_options.launchDate);

    if (!m_options.testRun) {
        services.downloadedPhotos->removeStaleImages(m_options.launchDate);
        // Session folders whose copy of Pluff is gone; a live copy's folder is locked and stays.
        runInBackground([] { Folders::removeTempDirsFromEarlierSessions(Folders::temporaryBase()); });
        services.watchedFolders->start();
        if (m_options.launchedAsLoginItem && services.watchedFolders->hasEnabledFolders()) {
            // Closing the last of these windows does not end the program, because
            // lastWindowClosed() finds a watched folder enabled.
            QTimer::singleShot(0, this, [this] {
                for (MainWindow* window : m_scenes->mainWindows())
                    if (window->isVisible()) window->close();
            });
            m_startsInBackground = true;
        }
    }
    // Sets the flag but does not clear it in the other case, so a window asked for earlier in a
    // background launch is still shown.
    if (!m_startsInBackground) m_needsImageListWindow = true;
    m_hasFinishedLaunching = true;
    scheduleImageListWindowIfNeeded();
}

void AppDelegate::requestMainWindow() {
    m_needsImageListWindow = true;
    scheduleImageListWindowIfNeeded();
}

void AppDelegate::scheduleImageListWindowIfNeeded() {
    // Callers need not check the state themselves: a wish made too early stays recorded, and the
    // call at the end of the launch picks it up.
    if (!m_hasFinishedLaunching || !m_needsImageListWindow || m_imageListWindowRequestScheduled) return;
    m_imageListWindowRequestScheduled = true;
    QTimer::singleShot(0, this, &AppDelegate::showImageListWindow);
}

void AppDelegate::showImageListWindow() {
    // Cleared before the window is opened, so a request made during the opening can queue a new
    // call.
    m_imageListWindowRequestScheduled = false;
    // The wish may have been served already by a direct call, in which case the queued one has
    // nothing left to do.
    if (!m_needsImageListWindow) return;
    m_needsImageListWindow = false;
    if (MainWindow* window = m_scenes->visibleMainWindow()) {
        window->bringForward();
        return;
    }
    m_scenes->openLink(QStringLiteral("zorizuze://pluff-main-window"));
}

bool AppDelegate::applicationShouldTerminateAfterLastWindowClosed() const {
    return !m_options.services.watchedFolders->hasEnabledFolders();
}

void AppDelegate::lastWindowClosed() {
    if (applicationShouldTerminateAfterLastWindowClosed()) m_options.quit();
}

int AppDelegate::open(const std::vector<fs::path>& files, std::function<void()> completion,
                      std::function<void(const ImportOutcome&)> finished) {
    const OpenedFiles sorted = sortOpenedFiles(files);

    std::vector<fs::path> recipeImages;
    // A recipe that fails is logged and skipped, and the others still give their images.
    for (const auto& recipe : sorted.recipes) {
        try {
            // The window takes the image at once, so the hand-over lock is not kept.
            recipeImages.push_back(writeImageToTemporaryFile(recipeFromFile(recipe)).file());
        } catch (const std::exception& error) {
            appLogger("App").error("Couldn’t open the recipe “" + recipe.string() + "”: " + error.what());
        }
    }
    std::vector<fs::path> images = sorted.others;
    images.insert(images.end(), recipeImages.begin(), recipeImages.end());

    ImportFailureNotice& notice =
        m_options.importFailureNotice ? *m_options.importFailureNotice : ImportFailureNotice::shared();
    // Each readable recipe adds exactly one image, so the difference is the number that failed: 3
    // recipes and 2 images leave 1.
    const auto unreadRecipes = static_cast<long long>(sorted.recipes.size() - recipeImages.size());
    if (unreadRecipes > 0) {
        notice.report(unreadRecipes);
        // When all the files are unreadable recipes, no import follows, and this is the request
        // that brings up the window.
        requestMainWindow();
    }

    // What was there to take; a file gone meanwhile still reaches the import, which reports it.
    const auto exists = [](const fs::path& path) { return fileExists(path); };
    // Counted before the import starts, because its completion may delete handed-over files.
    const int taken = static_cast<int>(std::count_if(images.begin(), images.end(), exists) +
                                       std::count_if(sorted.effectPacks.begin(), sorted.effectPacks.end(), exists));
    if (!images.empty()) {
        const bool append = m_options.keyboardModifiers().testFlag(Qt::AltModifier);
        EffectPacks& packs = *m_options.services.effectPacks;
        if (packs.isPreviewShowing()) packs.closePreview();
        ImportEnvironment environment;
        environment.model = &m_model;
        // A replacing import is undone in the window that shows the list.
        if (MainWindow* window = m_scenes->visibleMainWindow()) environment.undoManager = window->editHistory();
        environment.notice = &notice;
        environment.makeThumbnail = m_options.makeThumbnail;
        // The import does not know about unread recipes, so they are added to its own failures: 2
        // failed images and 1 unread recipe are reported as 3.
        if (finished)
            environment.finished = [finished, unreadRecipes](ImportOutcome outcome) {
                outcome.failed += unreadRecipes;
                finished(outcome);
            };
        // The completion keeps its own copy of the paths for the clean-up, which must wait until
        // the import is done with the files. The clean-up is started before the caller's
        // completion runs.
        importFiles(
            images, ImportDisposition::followingPreference(append),
            [images, completion = std::move(completion)] {
                removeHandedOverImages(images);
                if (completion) completion();
            },
            std::move(environment));
        requestMainWindow();
    }
    if (!sorted.effectPacks.empty()) {
        try {
            // A failed installation is logged and changes neither the returned count nor the
            // reported outcome, as the packs were counted by their existence above.
            m_options.services.effectPacks->installPacks(sorted.effectPacks);
        } catch (const std::exception& error) {
            appLogger("Packs").error(std::string("Couldn’t install effect packs: ") + error.what());
        }
    }
    // With no import to call back, both callbacks run here, in the order an import keeps. The
    // completion is still intact, since it was moved away only in the branch for a non-empty list.
    if (images.empty()) {
        if (finished) finished(ImportOutcome{0, unreadRecipes, {}, std::nullopt});
        if (completion) completion();
    }
    return taken;
}

int AppDelegate::handOver(const QStringList& files, const QStringList& links,
                          std::function<void(const OpenReport&)> imported) {
    if (files.isEmpty() && links.isEmpty()) {
        requestMainWindow();
        if (imported) imported(OpenReport{});
        return 0;
    }
    std::vector<fs::path> paths;
    for (const QString& file : files) paths.emplace_back(file.toStdString());
    // What the list took in, and what the window says of the rest, as its notice says it.
    const auto packs = std::count_if(paths.begin(), paths.end(), [](const fs::path& path) {
        return path.extension() == ".pluffEffectPack" && fileExists(path);
    });
    // Stays empty when the caller wants no report, and open() then skips that step.
    std::function<void(const ImportOutcome&)> finished;
    if (imported)
        finished = [imported, packs](const ImportOutcome& outcome) {
            // Packs are not part of the import's outcome and are added here: 3 images and 1 pack
            // give 4.
            OpenReport report{static_cast<int>(outcome.added + packs), {}};
            if (outcome.failed > 0) {
                QString problem = ImportFailureNotice::message(outcome.failed, outcome.noRoomIn);
                const QString names = ImportFailureNotice::namesText(outcome.failedNames, outcome.failed);
                // The sentence is put together in order: the message, the names in brackets if
                // there are some, a full stop, and then the help text unless the list had no room.
                if (!names.isEmpty()) problem += QStringLiteral(" (%1)").arg(names);
                problem += QLatin1Char('.');
                if (!outcome.noRoomIn) problem += QLatin1Char(' ') + ImportFailureNotice::helpText();
                report.problem = problem.toStdString();
            }
            imported(report);
        };
    // Files and no files are exclusive cases, so the caller hears one report: through open() here,
    // or an empty one from the next line. Links do not appear in it.
    int taken = paths.empty() ? 0 : open(paths, {}, finished);
    if (paths.empty() && imported) imported(OpenReport{});
    for (const QString& link : links) {
        // A link that names no scene is skipped and not counted, so 2 existing files with 1 known
        // and 1 unknown link return 3.
        if (!sceneForLink(link)) continue;
        m_scenes->openLink(link);
        ++taken;
    }
    return taken;
}

} // namespace pluff
