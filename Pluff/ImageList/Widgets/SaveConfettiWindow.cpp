/*
 * Carries a burst from the button to the screen. The emitter queues a launch, the controller
 * places the overlay, records the burst with its start time and starts the frame timer, and the
 * canvas then paints from the controller's clock and bursts. Nothing is moved between frames: each
 * pose is worked out from the time since the start. The canvas holds a reference to the
 * controller, so the controller must outlive any painting.
 */
#include "Pluff/ImageList/Widgets/SaveConfettiWindow.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPainter>
#include <QScreen>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <cmath>
#include <cstdlib>
#include <numbers>

namespace pluff {

namespace {

constexpr int frameMilliseconds = 16;

QColor defaultAccent() { return QApplication::palette().color(QPalette::Active, QPalette::Highlight); }

// An invalid accent becomes a plain blue. Qt reports a hue of -1 for greys, so the hue is raised
// to 0 before the palette is derived. confettiPalette may give at most seven colours, because they
// are copied by index into a fixed array.
std::array<QColor, 7> paletteFrom(QColor accent) {
    if (!accent.isValid()) accent = QColor(0, 122, 255);
    const QColor hsv = accent.toHsv();
    const double hue = std::max(0.0, double(hsv.hsvHueF()));
    const auto colors = confettiPalette({hue, hsv.hsvSaturationF(), hsv.valueF()});
    std::array<QColor, 7> result;
    for (std::size_t i = 0; i < colors.size(); ++i)
        result[i] = QColor::fromHsvF(float(colors[i].hue), float(colors[i].saturation), float(colors[i].brightness));
    return result;
}

// Seconds since the first call, so only the difference between two readings means anything.
// Changes to the system time do not shift it.
double monotonicSeconds() {
    static QElapsedTimer clock = [] {
        QElapsedTimer timer;
        timer.start();
        return timer;
    }();
    return clock.nsecsElapsed() / 1e9;
}

} // namespace

// MARK: - Canvas

SaveConfettiCanvas::SaveConfettiCanvas(SaveConfettiWindowController& controller, QWidget* parent,
                                       Qt::WindowFlags flags)
    : QWidget(parent, flags), m_controller(controller) {
    setObjectName(QStringLiteral("pluff-confetti"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
    setAutoFillBackground(false);
}

void SaveConfettiCanvas::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintBursts(painter, m_controller.now());
}

// Saving and restoring around each particle keeps one pose from adding to the next. The order
// translate, rotate, scale makes scaleX squeeze the particle along its own width, whatever way it
// is turned.
void SaveConfettiCanvas::paintBursts(QPainter& painter, double now) const {
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    for (const ConfettiBurst& burst : m_controller.bursts()) {
        const double t = now - burst.startTime;
        for (const ConfettiParticle& particle : burst.particles) {
            const auto pose = confettiPose(particle, burst.origin.x(), burst.origin.y(), t);
            if (!pose) break; // the same for every particle of the burst
            painter.save();
            painter.setOpacity(pose->opacity);
            painter.translate(pose->x, pose->y);
            painter.rotate(pose->rotation * 180 / std::numbers::pi);
            painter.scale(pose->scaleX, 1);
            painter.setBrush(burst.palette[std::size_t(particle.colorIndex) % burst.palette.size()]);
            // Centred on zero so that the particle turns about its middle: 8 by 4 gives a
            // rectangle from (-4, -2) to (4, 2).
            const QRectF shape(-particle.width / 2, -particle.height / 2, particle.width, particle.height);
            if (particle.shape == ConfettiParticle::Shape::circle) painter.drawEllipse(shape);
            else painter.drawRect(shape);
            painter.restore();
        }
    }
}

// MARK: - Controller

SaveConfettiWindowController::SaveConfettiWindowController(Options options, QObject* parent)
    : QObject(parent), m_options(std::move(options)) {
    if (!m_options.hasCompositor) m_options.hasCompositor = &SaveConfettiWindowController::x11CompositorRuns;
    if (!m_options.clock) m_options.clock = &monotonicSeconds;
    if (!m_options.after) {
        // With the controller as the timer's context, the action is dropped if the controller is
        // destroyed first. Rounding makes 0.0166 s into 17 ms, where a plain cast would give 16.
        m_options.after = [this](double seconds, std::function<void()> action) {
            QTimer::singleShot(int(std::lround(seconds * 1000)), this, std::move(action));
        };
    }
    if (!m_options.accent) m_options.accent = &defaultAccent;
    m_random.seed(m_options.seed ? *m_options.seed : std::random_device{}());
    m_tick.setInterval(frameMilliseconds);
    connect(&m_tick, &QTimer::timeout, this, [this] {
        if (!m_overlay) return;
        // No layout sizes the layer, so each frame fits it to its window again in case that was
        // resized.
        if (!m_overlayIsWindow && m_overlay->parentWidget() && m_overlay->geometry() != m_overlay->parentWidget()->rect())
            m_overlay->setGeometry(m_overlay->parentWidget()->rect());
        m_overlay->update();
    });
}

SaveConfettiWindowController::~SaveConfettiWindowController() {
    // A window overlay has no parent to delete it; a layer is left to its parent widget.
    if (m_overlay && m_overlayIsWindow) delete m_overlay.data();
}

SaveConfettiWindowController& SaveConfettiWindowController::shared() {
    static auto* controller = new SaveConfettiWindowController(Options{}, qApp);
    return *controller;
}

double SaveConfettiWindowController::now() const { return m_options.clock(); }

bool SaveConfettiWindowController::x11CompositorRuns() {
    if (QGuiApplication::platformName() != QLatin1String("xcb")) return false;
    auto* x11 = qApp ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (!connection) return false;
    int screen = 0;
    char* host = nullptr;
    int display = 0;
    // A null name means the DISPLAY variable: for ":0.1" the screen is 1 and the selection asked
    // for is "_NET_WM_CM_S1". xcb allocates the host string, which is not needed here.
    if (xcb_parse_display(nullptr, &host, &display, &screen)) std::free(host);
    const QByteArray name = "_NET_WM_CM_S" + QByteArray::number(screen);
    // The 1 asks for an existing atom only. If no client has ever named the selection, the reply
    // holds XCB_NONE and there can be no owner. The caller must free both replies.
    xcb_intern_atom_reply_t* atom =
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 1, name.size(), name.constData()), nullptr);
    if (!atom) return false;
    const xcb_atom_t selection = atom->atom;
    std::free(atom);
    if (selection == XCB_NONE) return false;
    xcb_get_selection_owner_reply_t* owner =
        xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, selection), nullptr);
    if (!owner) return false;
    const bool owned = owner->owner != XCB_NONE;
    std::free(owner);
    return owned;
}

void SaveConfettiWindowController::prepareOverlay(QWidget* window) {
    if (!m_overlay) {
        if (m_overlayIsWindow) {
            m_overlay = new SaveConfettiCanvas(*this, nullptr,
                                               Qt::Tool | Qt::FramelessWindowHint | Qt::WindowTransparentForInput |
                                                   Qt::WindowDoesNotAcceptFocus | Qt::NoDropShadowWindowHint);
            m_overlay->setAttribute(Qt::WA_TranslucentBackground);
        } else {
            m_overlay = new SaveConfettiCanvas(*this, window);
        }
    }
    if (m_overlayIsWindow) {
        QScreen* screen = window ? window->screen() : QGuiApplication::primaryScreen();
        if (screen && m_overlay->geometry() != screen->geometry()) m_overlay->setGeometry(screen->geometry());
        if (m_parent != window) m_parent = window;
        // Forces the native window into being, since windowHandle() may be null until then and the
        // transient parent has to be set before show().
        m_overlay->winId();
        if (QWindow* handle = m_overlay->windowHandle())
            handle->setTransientParent(window ? window->windowHandle() : nullptr);
    } else {
        if (m_overlay->parentWidget() != window) m_overlay->setParent(window);
        m_parent = window;
        m_overlay->setGeometry(window->rect());
    }
    m_overlay->show();
    m_overlay->raise();
}

void SaveConfettiWindowController::launchBurst(int id, QWidget* parent, QPoint screenPoint) {
    if (m_lastBurstID == id) return;
    // Recorded before the checks below, so an identifier that finds no window or screen is used up
    // all the same.
    m_lastBurstID = id;
    QWidget* window = parent ? parent->window() : nullptr;
    // The kind of overlay is chosen only when one has to be made, so it stays the same for as long
    // as that overlay lives, even if a compositor starts or stops meanwhile.
    if (!m_overlay) m_overlayIsWindow = m_options.hasCompositor();
    // A layer needs a window to lie on; a screen-wide window needs a screen.
    if (!window && !m_overlayIsWindow) return;
    if (!(window ? window->screen() : QGuiApplication::primaryScreen())) return;
    prepareOverlay(window);

    ConfettiBurst burst;
    burst.id = m_nextBurst++;
    // Must follow prepareOverlay, which may move the overlay: with the overlay at (100, 50), the
    // screen point (130, 90) becomes (30, 40).
    burst.origin = m_overlay->mapFromGlobal(QPointF(screenPoint));
    burst.startTime = now();
    burst.palette = paletteFrom(m_options.accent());
    burst.particles = makeConfettiParticles(m_random);
    const quint64 burstID = burst.id;
    m_bursts.push_back(std::move(burst));
    if (!m_tick.isActive()) m_tick.start();
    m_overlay->update();
    // A replaced `after` may run its action once the controller is gone, hence the guarded
    // pointer. The identifier was copied because the burst itself has been moved into the list.
    QPointer<SaveConfettiWindowController> self(this);
    m_options.after(confettiRemovalDelay, [self, burstID] {
        if (self) self->remove(burstID);
    });
}

void SaveConfettiWindowController::remove(quint64 burstID) {
    std::erase_if(m_bursts, [burstID](const ConfettiBurst& burst) { return burst.id == burstID; });
    if (!m_bursts.empty() || !m_overlay) return;
    m_tick.stop();
    m_overlay->hide();
    if (m_overlayIsWindow) {
        if (QWindow* handle = m_overlay->windowHandle()) handle->setTransientParent(nullptr);
    }
}

// MARK: - Emitter

SaveConfettiEmitter::SaveConfettiEmitter(QWidget& view, int burstID, std::function<std::optional<QPointF>()> clickPoint,
                                         std::function<bool()> enabled, SaveConfettiWindowController* controller)
    : QObject(&view), m_view(&view), m_lastBurstID(burstID), m_clickPoint(std::move(clickPoint)),
      m_enabled(std::move(enabled)), m_controller(controller) {}

void SaveConfettiEmitter::update(int burstID) {
    if (m_lastBurstID == burstID) return;
    m_lastBurstID = burstID;
    if (m_enabled && !m_enabled()) return;
    if (!m_view) return;
    std::optional<QPointF> click = m_clickPoint ? m_clickPoint() : std::nullopt;
    const QPointF point = click ? *click : QRectF(m_view->rect()).center();
    QPointer<QWidget> view = m_view;
    SaveConfettiWindowController* controller = m_controller;
    // The call is dropped if the emitter is destroyed first. The view is held by a QPointer
    // because it can go too, and its point is mapped to the screen only when the call runs, so
    // that a window moved in between is followed.
    QMetaObject::invokeMethod(
        this,
        [view, point, burstID, controller] {
            if (!view || !view->isVisible()) return; // in no window
            const QPoint screenPoint = view->mapToGlobal(point).toPoint();
            (controller ? *controller : SaveConfettiWindowController::shared())
                .launchBurst(burstID, view->window(), screenPoint);
        },
        Qt::QueuedConnection);
}

} // namespace pluff
