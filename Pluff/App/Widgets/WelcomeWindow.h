#pragma once
// The Welcome window: shown once on the first launch of a fresh installation and again from the
// Debug menu. 640 wide and as high as its content: the animated stage (WelcomeStage), "Welcome
// to Pluff", the tagline, three feature columns and "Get Started" (also Return), over a warm
// gradient with two drifting glows and a fine noise. Escape and Ctrl+W close it too.
//
// - First-launch rule (showIfFirstLaunch): when "welcomeWindowShown" is true nothing else
//   happens; otherwise it is written true at once, and only for launch count 0 outside a test run
//   the window is shown 0.4 s later (by then an open window is only brought forward).
// - show(): brings an open window forward, or builds one and centres it on the screen of the
//   visible main window (again once the event loop has turned). Closing drops it.
// - Background: the glows are redrawn at most 20 times a second while the window shows, and stand
//   still at t = 0 under reduced motion; t is seconds since 1 January 2001. The noise (256 × 256
//   grey values 96 … 160, two pixels a point) is tiled in overlay blend at 0.16 (dark) or 0.12.
//   The whole background is kept as one picture (the backdrop) and only drawn again when a glow
//   has moved on to another point of a four-point grid: a glow sits on that grid (so far across, a
//   glow changes no colour by more than about a level: the steepest, glow A's blue at the top of
//   the light gradient, falls by 0.27 levels a point), and a tick that moves none would paint the
//   same picture. The gradient and the two glows are drawn once per size, pixel
//   ratio and palette and then only placed; the animated stage copies its part of the backdrop
//   instead of having the window paint underneath it every frame.
// - The title uses the system font in bold at 32 pixels (there is no rounded system font).
//
// Main thread.

#include "Pluff/App/ShellSettings.h"
#include "Pluff/Interface/Widgets/EscapeClosableWindow.h"
#include "Pluff/Runtime/ShellServices.h"

#include <QImage>
#include <QPointF>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QPushButton;

namespace pluff {

class SingleShotTimer;
class TimerSource;
class UserDefaults;
class WelcomeStage;

struct WelcomeOptions {
    UserDefaults* defaults = nullptr;                 // none: the shared settings
    TimerSource* timers = nullptr;                    // none: Qt's timers
    std::function<bool()> isTestRun;                  // none: the test-run variable (AppInfo.h)
    std::function<QWidget*()> mainWindow;             // none: the visible main window
    std::function<bool()> reduceMotion;               // none: the appearance state's
    std::function<double()> clock;                    // none: the system clock (background glows)
};

// The window's background.
class WelcomeBackground : public QWidget {
    Q_OBJECT
public:
    explicit WelcomeBackground(QWidget* parent = nullptr);

    void setClock(std::function<double()> clock) { m_clock = std::move(clock); }
    void setReduceMotion(std::function<bool()> reduce);
    bool isTicking() const { return m_tick.isActive(); }
    int tickInterval() const { return m_tick.interval(); }

    // The centres of glow A and glow B at time t in a W × H background.
    static std::pair<QPointF, QPointF> glowCentres(double t, QSizeF size);
    static double noiseOpacity(bool dark) { return dark ? 0.16 : 0.12; }
    // The shared noise: 256 × 256 grey pixels at a pixel ratio of 2.
    static const QImage& noiseTexture();
    // Overlay blend of a noise value onto a colour component at the given constant alpha (0 … 255).
    static int noiseBlend(int component, int noise, int alpha);

    // The background as it is drawn now, at the widget's pixel ratio; drawn again when stale.
    const QImage& backdrop();
    // How many times the backdrop has been drawn.
    int backdropDraws() const { return m_backdropDraws; }
    // Draws the backdrop again at the next paint (what a subclass lays over it changed).
    void invalidateBackdrop();

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    // What a subclass lays over the background in the backdrop (in points).
    virtual void paintOverBackground(QPainter&, bool /*dark*/) {}

private:
    struct BackdropKey {
        QSize size;
        qreal ratio = 1;
        bool dark = false;
        QPoint glowA, glowB; // glow centres on the four-point grid
        bool operator==(const BackdropKey&) const = default;
    };
    BackdropKey backdropKey() const;
    void tick();
    void updateTicking();
    void drawBackdrop(const BackdropKey& key);

    std::function<double()> m_clock;
    std::function<bool()> m_reduceMotion;
    QTimer m_tick;
    QImage m_backdrop;
    std::optional<BackdropKey> m_drawnKey;
    int m_backdropDraws = 0;
    // Drawn once per size, ratio and palette: the gradient, the two glows, the noise per pixel.
    QImage m_gradient;
    std::array<QImage, 2> m_glows;
    std::vector<quint8> m_noise;
    std::optional<BackdropKey> m_layersKey;
};

class WelcomeView : public WelcomeBackground {
    Q_OBJECT
public:
    static constexpr int width = 640;

    WelcomeView(const WelcomeOptions& options, std::function<void()> close, QWidget* parent = nullptr);

    WelcomeStage* stage() const { return m_stage; }
    QPushButton* getStartedButton() const { return m_getStarted; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintOverBackground(QPainter& painter, bool dark) override;

private:
    WelcomeStage* m_stage;
    QPushButton* m_getStarted;
    std::array<QImage, 2> m_stageGlow; // light, dark
};

class WelcomeController : public QObject, public WelcomeScreen {
    Q_OBJECT
public:
    static WelcomeController& shared();
    // The shared controller as the shell's Welcome service.
    static std::shared_ptr<WelcomeScreen> shellService();

    explicit WelcomeController(WelcomeOptions options = {}, QObject* parent = nullptr);
    ~WelcomeController() override;

    void showIfFirstLaunch(long long launchCount) override;
    void show();
    EscapeClosableWindow* window() const { return m_window; }
    WelcomeView* view() const;

private:
    UserDefaults& defaults() const;
    QWidget* mainWindow() const;

    WelcomeOptions m_options;
    QPointer<EscapeClosableWindow> m_window;
    std::unique_ptr<SingleShotTimer> m_delayedShow;
};

} // namespace pluff
