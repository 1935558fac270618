/*
 * Makes, finds and raises the application's windows. The constructor fills in each missing
 * factory, so the show methods call them unchecked. Windows delete themselves when closed, which
 * turns the guarded pointers kept here null: an empty single slot means the next request makes a
 * new window, and the lists drop null entries before they grow. Links come in through openLink,
 * which picks the scene and uses the same show methods as other callers. The context holds
 * references, so its five objects must outlive this one.
 */
#include "Pluff/App/Widgets/Scenes.h"

#include "Pluff/App/Widgets/AppSettings.h"
#include "Pluff/App/Widgets/MainWindow.h"
#include "Pluff/Interface/Widgets/EscapeClosableWindow.h"
#include "Pluff/Interface/Widgets/PluffState.h"
#include "Pluff/PackEditor/Widgets/PackEditor.h"
#include "Pluff/PackEditor/Widgets/PacksEditor.h"
#include "Pluff/Runtime/ShellServices.h"
#include "Pluff/Runtime/UserDefaults.h"
#include "Pluff/Showcase/Widgets/ShowcaseWindow.h"

#include <QApplication>
#include <QUrl>
#include <QToolButton>

namespace pluff {

namespace {

// Made without a parent, so the window that receives it has to take it over. With the packs as the
// connection's context, a click after they are gone calls nothing.
QWidget* exitPreviewButton(EffectPacks& packs) {
    auto* button = new QToolButton;
    button->setObjectName(QStringLiteral("pluff-exit-preview"));
    button->setText(QObject::tr("Exit Preview"));
    button->setToolTip(QObject::tr("Leave the effect pack preview"));
    QObject::connect(button, &QToolButton::clicked, &packs, [&packs] { packs.closePreview(); });
    return button;
}

} // namespace

Scenes::Scenes(Context context, SceneFactories factories, QObject* parent)
    : QObject(parent), m_context(context), m_factories(std::move(factories)) {
    if (!m_factories.mainWindow) m_factories.mainWindow = [](Model& model) { return new MainWindow(&model); };
    if (!m_factories.settings)
        m_factories.settings = [this] { return new AppSettings(m_context.defaults, m_context.model); };
    // The opener captures this object but is stored outside it, so the destructor has to clear it;
    // otherwise a later call would reach a destroyed Scenes.
    AppSettings::setOpener([this] { return showSettings(); });
    if (!m_factories.packsList)
        m_factories.packsList = [this] {
            PacksEditor::Environment environment;
            environment.openLink = [this](const QString& link) { openLink(link); };
            environment.isOpenInEditor = [this](const std::string& id) {
                return packEditor(QString::fromStdString(id)) != nullptr;
            };
            return new PacksEditor(std::move(environment));
        };
    if (!m_factories.packEditor)
        m_factories.packEditor = [](const QString& packID) {
            auto* editor = new PackEditor;
            editor->openPack(packID);
            return editor;
        };
    if (!m_factories.filterShowcase)
        m_factories.filterShowcase = [] { return new ShowcaseWindow; };
    if (!m_factories.exitPreviewControl) m_factories.exitPreviewControl = exitPreviewButton;
}

Scenes::~Scenes() { AppSettings::setOpener({}); }

std::vector<MainWindow*> Scenes::mainWindows() const {
    std::vector<MainWindow*> windows;
    for (const auto& window : m_mainWindows)
        if (window) windows.push_back(window);
    return windows;
}

// Searches the application's own list instead of m_mainWindows, so a main window made elsewhere
// counts too, provided its object name has the expected prefix.
MainWindow* Scenes::visibleMainWindow() const {
    // In the order the application lists its windows, as the desktop would bring one forward.
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* window = qobject_cast<MainWindow*>(widget);
        if (!window || !window->objectName().startsWith(QLatin1String(MainWindow::objectNamePrefix))) continue;
        if (window->isVisible() || window->isMinimized()) return window;
    }
    return nullptr;
}

MainWindow* Scenes::newMainWindow() {
    MainWindow* window = m_factories.mainWindow(m_context.model);
    window->setAttribute(Qt::WA_DeleteOnClose);
    std::erase_if(m_mainWindows, [](const auto& entry) { return entry.isNull(); });
    m_mainWindows.emplace_back(window);
    EffectPacks& packs = m_context.effectPacks;
    window->setExitPreviewControl(m_factories.exitPreviewControl(packs));
    // Copies the packs' present preview into the window. The callback ignores its argument:
    // whatever the window passes, the preview closes.
    auto follow = [window, &packs] {
        window->setPackPreview(packs.preview(), [&packs](bool) { packs.closePreview(); });
        window->setPackPreviewShowing(packs.isPreviewShowing());
    };
    // Run once by hand, because a preview may already be showing and the signal only tells of
    // later changes. The connection below ends with the window, which the lambda holds as a plain
    // pointer.
    follow();
    connect(&packs, &EffectPacks::previewShowingChanged, window, follow);
    // Connected before show(), so that an appearance reported during it is not missed.
    connect(window, &MainWindow::appeared, this, &Scenes::mainWindowAppeared);
    window->placeOnScreen();
    window->show();
    return window;
}

// The count is read before it is raised: with 4 stored, the welcome check gets 4 and 5 is written,
// so the next window passes 5.
void Scenes::mainWindowAppeared() {
    m_context.state.applyInterfaceTheme();
    const long long launchCount = m_context.defaults.read(launchCountKey);
    m_context.welcome.showIfFirstLaunch(launchCount);
    m_context.defaults.write(launchCountKey, launchCount + 1);
}

void Scenes::openLink(const QString& link) {
    const auto scene = sceneForLink(link);
    if (!scene) return;
    switch (*scene) {
    case LinkScene::mainWindow: {
        MainWindow* window = visibleMainWindow();
        if (window)
            window->bringForward();
        else
            window = newMainWindow();
        // A link that does not parse as a route still brought the window forward above; it just
        // starts no preview.
        if (const auto route = AppURLRoute::parse(link)) {
            // A preview while another shows is dropped: the user leaves the current one first.
            EffectPacks& packs = m_context.effectPacks;
            if (!packs.isPreviewShowing()) packs.showPreview(route->path);
        }
        break;
    }
    case LinkScene::packsList:
        showPacksList();
        break;
    // A path of "/a%2Fb" decodes to "/a/b", and dropping the first character leaves "a/b". A link
    // without a path gives an empty id, for which a new editor is always made.
    case LinkScene::packEditor:
        // The id is percent-encoded, so "#", "?" and "/" in it stay part of it.
        showPackEditor(QUrl(link).path(QUrl::FullyDecoded).mid(1));
        break;
    }
}

// Takes the slot by reference, so the new window is remembered in the caller's member. Placement
// happens only on creation: a window that is already open is raised where the user left it.
QWidget* Scenes::showSingle(QPointer<QWidget>& window, const std::function<QWidget*()>& make) {
    if (!window) {
        window = make();
        window->setAttribute(Qt::WA_DeleteOnClose);
        placeInsideScreen(*window, QApplication::activeWindow());
    }
    bringForward(*window);
    return window;
}

QWidget* Scenes::showSettings() { return showSingle(m_settings, m_factories.settings); }

QWidget* Scenes::showPacksList() { return showSingle(m_packsList, m_factories.packsList); }

// Asks each window for its id now, since an editor can change its pack's id while open.
QWidget* Scenes::packEditor(const QString& packID) const {
    for (const auto& window : m_packEditors)
        if (window && window->property("packID").toString() == packID) return window;
    return nullptr;
}

QWidget* Scenes::showPackEditor(const QString& packID) {
    // One pack, one window: the window that has the pack now (its id may have changed since it
    // opened), else one still without a pack, which takes it, else a new one.
    std::erase_if(m_packEditors, [](const auto& window) { return window.isNull(); });
    QWidget* window = packID.isEmpty() ? nullptr : packEditor(packID);
    // Reuses an editor that has no pack. The id is read back after openPack, because a call that
    // went through does not prove that the editor took the pack; if it did not, the next candidate
    // is tried. Null entries were erased above, so candidates are used unchecked.
    if (!window && !packID.isEmpty())
        for (const auto& candidate : m_packEditors)
            if (candidate->property("packID").toString().isEmpty() &&
                QMetaObject::invokeMethod(candidate, "openPack", Q_ARG(QString, packID)) &&
                candidate->property("packID").toString() == packID) {
                window = candidate;
                break;
            }
    if (!window) {
        window = m_factories.packEditor(packID);
        window->setAttribute(Qt::WA_DeleteOnClose);
        m_packEditors.emplace_back(window);
        placeInsideScreen(*window, QApplication::activeWindow());
    }
    bringForward(*window);
    return window;
}

QWidget* Scenes::showFilterShowcase() {
    QWidget* window = showSingle(m_filterShowcase, m_factories.filterShowcase);
    window->setObjectName(QStringLiteral("filter-showcase"));
    return window;
}

} // namespace pluff
