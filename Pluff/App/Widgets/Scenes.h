#pragma once
// The application's windows, one factory each, and the links that open them:
//
//   main window      any number; "zorizuze://pluff-main-window" brings a visible one forward or
//                    makes one; "zorizuze://effectsPreviewPack/<pack>" goes to that main window,
//                    which starts the pack's preview unless one shows already
//   settings         one window
//   packs list       "Effects Pack Editor"; "zorizuze://effect-packs" brings it forward or makes it
//   pack editor      "zorizuze://effect-pack-editor/<id>" (the id percent-encoded): one window per
//                    pack id, the window's id now (a window that is not the program's counts by
//                    its "packID" property)
//   filter showcase  "Filter Showcase", one window, 800 × 920, opened by name only
//
// Every main window, when it first appears, applies the interface theme, hands the launch count
// ("launchCountKey", the main windows that appeared before it) to the Welcome check and counts
// itself. Windows are deleted when closed. Main thread.

#include "Pluff/App/AppURLRoute.h"
#include "Pluff/App/ShellSettings.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

class QWidget;

namespace pluff {

class EffectPacks;
class MainWindow;
class Model;
class PluffState;
class UserDefaults;
class WelcomeScreen;

struct SceneFactories {
    // Each makes a window without a parent; none: the window the shell makes in its place.
    std::function<MainWindow*(Model& model)> mainWindow;
    std::function<QWidget*()> settings;
    std::function<QWidget*()> packsList;
    std::function<QWidget*(const QString& packID)> packEditor;
    std::function<QWidget*()> filterShowcase;
    // The toolbar control that leaves a pack preview.
    std::function<QWidget*(EffectPacks& packs)> exitPreviewControl;
};

class Scenes : public QObject {
    Q_OBJECT
public:
    struct Context {
        Model& model;
        PluffState& state;
        UserDefaults& defaults;
        EffectPacks& effectPacks;
        WelcomeScreen& welcome;
    };

    Scenes(Context context, SceneFactories factories, QObject* parent = nullptr);
    ~Scenes() override;

    // The first main window that is visible or minimised; a hidden one does not count.
    MainWindow* visibleMainWindow() const;
    std::vector<MainWindow*> mainWindows() const;
    // A new main window, shown.
    MainWindow* newMainWindow();

    // Serves a link of the application's scheme; other links do nothing.
    void openLink(const QString& link);

    QWidget* showSettings();
    QWidget* showPacksList();
    QWidget* showPackEditor(const QString& packID);
    // The editor window that has the pack of that id now, or none.
    QWidget* packEditor(const QString& packID) const;
    QWidget* showFilterShowcase();

private:
    void mainWindowAppeared();
    QWidget* showSingle(QPointer<QWidget>& window, const std::function<QWidget*()>& make);

    Context m_context;
    SceneFactories m_factories;
    std::vector<QPointer<MainWindow>> m_mainWindows;
    QPointer<QWidget> m_settings;
    QPointer<QWidget> m_packsList;
    QPointer<QWidget> m_filterShowcase;
    std::vector<QPointer<QWidget>> m_packEditors;
};

} // namespace pluff
