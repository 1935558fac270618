#pragma once
// The settings window: four panes in tabs (General, Watched, Variables, Effects), 620 wide and as
// tall as the selected pane. The selected tab is stored under "preferencesTab" and followed while
// the window is open; a tab change hides the panes at once and fades them in over 0.15 s once
// 0.25 s have passed, a later change replacing a pending fade-in. The panes wear an opacity
// effect only while hidden or fading: through one, a pane's tables and lists never reach the
// window. Main thread.

#include "Pluff/Runtime/ShellRequests.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QTabWidget;
class QTimer;
class QVariantAnimation;

namespace pluff {

class EffectsController;
class Model;
class UserDefaults;

class AppSettings : public QWidget {
    Q_OBJECT
public:
    // `presets` is read but no tab carries it; it shows General.
    using Tab = SettingsTab;
    static QString rawValue(Tab tab);
    static std::optional<Tab> tabFromRaw(const QString& text);

    static constexpr int windowWidth = 620;

    // The Variables pane keeps its variables in `defaults`' settings and counts and rewrites the uses
    // in `model`'s presets; the Effects pane works on `effects` (none: the shared pack manager).
    AppSettings(UserDefaults& defaults, Model& model, QWidget* parent = nullptr, EffectsController* effects = nullptr);

    // Stores the tab and opens (or raises and activates) the settings window through the opener the
    // application registers; without one the tab waits for the window's next opening.
    static void open(Tab tab);
    static void setOpener(std::function<QWidget*()> opener);

    Tab shownTab() const;
    QTabWidget* tabs() const { return m_tabs; }
    QWidget* pane(Tab tab) const;
    double contentOpacity() const;
    bool isFadeInPending() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void selectStoredTab();
    void tabChosen(int index);
    void setContentOpacity(double opacity);
    void fitToPane();

    UserDefaults& m_defaults;
    QTabWidget* m_tabs;
    double m_opacity = 1;
    QTimer* m_fadeInDelay;
    QVariantAnimation* m_fadeIn;
    int m_shownIndex = 0;
    bool m_refitScheduled = false;
};

} // namespace pluff
