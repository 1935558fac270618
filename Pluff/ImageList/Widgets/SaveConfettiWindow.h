#pragma once
// The confetti of a finished export, drawn over the screen.
//
// - SaveConfettiEmitter sits on the save button and turns each new celebration identifier into a
//   burst from the point of the last press (the button's centre when there was none). An
//   identifier present when the emitter is made is never celebrated; with confetti switched off
//   ("confettiEnabledKey") or reduced motion an identifier is used up without a burst. The launch
//   happens on the next turn of the event loop, from the button's window; a button in no window
//   launches nothing.
// - SaveConfettiWindowController (one for the application) keeps the live bursts, launches one
//   burst per identifier and forgets each 2.3 s after it started. The overlay it draws in never
//   takes input or focus:
//     * where an X11 compositing manager runs (an owner of the "_NET_WM_CM_S<screen>" selection),
//       a frameless translucent window over the whole screen of the button's window, kept above
//       that window as its transient;
//     * elsewhere (no compositor, Wayland, offscreen) a transparent layer over the button's window
//       alone, since a translucent window would show as a black screen.
//   The overlay is made at the first burst, moved to the window of each burst, hidden when the
//   last burst goes and kept for the next one. A frame timer (60 per second) runs only while
//   bursts live.
// - SaveConfettiCanvas draws the bursts from their start time alone (SaveConfetti.h).
//
// The random source, the clock, the delayed removal and the compositor question can be replaced
// (tests). Main thread.

#include "Pluff/ImageList/SaveConfetti.h"

#include <QColor>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace pluff {

class SaveConfettiWindowController;

struct ConfettiBurst {
    quint64 id = 0;   // one per burst
    QPointF origin;   // in the overlay's coordinates
    double startTime = 0; // seconds on the controller's clock
    std::vector<ConfettiParticle> particles;
    std::array<QColor, 7> palette;
};

class SaveConfettiCanvas : public QWidget {
    Q_OBJECT
public:
    explicit SaveConfettiCanvas(SaveConfettiWindowController& controller, QWidget* parent = nullptr,
                                Qt::WindowFlags flags = {});
    // Draws every live burst at `now` (seconds on the controller's clock).
    void paintBursts(QPainter& painter, double now) const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    SaveConfettiWindowController& m_controller;
};

class SaveConfettiWindowController : public QObject {
    Q_OBJECT
public:
    struct Options {
        std::function<bool()> hasCompositor;         // none: ask the X server
        std::optional<std::uint64_t> seed;           // none: a random seed
        std::function<double()> clock;               // seconds; none: a monotonic clock
        // Runs `action` `seconds` later; none: a single-shot timer.
        std::function<void(double seconds, std::function<void()> action)> after;
        std::function<QColor()> accent;              // none: the application palette's highlight
    };

    explicit SaveConfettiWindowController(Options options, QObject* parent = nullptr);
    ~SaveConfettiWindowController() override;
    static SaveConfettiWindowController& shared();

    // One burst for `id` from `screenPoint` over `parent`'s window; an identifier launched before
    // launches nothing.
    void launchBurst(int id, QWidget* parent, QPoint screenPoint);

    const std::vector<ConfettiBurst>& bursts() const { return m_bursts; }
    QWidget* overlay() const { return m_overlay; }
    bool overlayIsWindow() const { return m_overlayIsWindow; }
    bool isTicking() const { return m_tick.isActive(); }
    double now() const;

    // Whether an X11 compositing manager runs on the display of the application.
    static bool x11CompositorRuns();

private:
    void prepareOverlay(QWidget* window);
    void remove(quint64 burstID);

    Options m_options;
    ConfettiRandom m_random;
    std::optional<int> m_lastBurstID;
    std::vector<ConfettiBurst> m_bursts;
    QPointer<QWidget> m_parent;
    QPointer<SaveConfettiCanvas> m_overlay;
    bool m_overlayIsWindow = false;
    quint64 m_nextBurst = 1;
    QTimer m_tick;
};

class SaveConfettiEmitter : public QObject {
    Q_OBJECT
public:
    // `view`: the button the bursts come from. `clickPoint`: the press point in the view's
    // coordinates, if any. `enabled`: whether confetti may show now.
    SaveConfettiEmitter(QWidget& view, int burstID, std::function<std::optional<QPointF>()> clickPoint,
                        std::function<bool()> enabled, SaveConfettiWindowController* controller = nullptr);

    // A new value of the celebration identifier.
    void update(int burstID);
    std::optional<int> lastBurstID() const { return m_lastBurstID; }

private:
    QPointer<QWidget> m_view;
    std::optional<int> m_lastBurstID;
    std::function<std::optional<QPointF>()> m_clickPoint;
    std::function<bool()> m_enabled;
    SaveConfettiWindowController* m_controller;
};

} // namespace pluff
