#include "Pluff/Interface/Widgets/EscapeClosableWindow.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLayout>
#include <QMouseEvent>
#include <QScreen>
#include <QWindow>

#include <cmath>

namespace pluff {

EscapeClosableWindow::EscapeClosableWindow(QWidget* parent) : QWidget(parent, Qt::Window) {}

void EscapeClosableWindow::keyPressEvent(QKeyEvent* event) {
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    const bool escape = event->key() == Qt::Key_Escape && modifiers == Qt::NoModifier;
    const bool closeKey = event->key() == Qt::Key_W && modifiers == Qt::ControlModifier;
    if (escape || closeKey) {
        event->accept();
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

void EscapeClosableWindow::mousePressEvent(QMouseEvent* event) {
    if (m_movableByBackground && event->button() == Qt::LeftButton && windowHandle()) {
        windowHandle()->startSystemMove();
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void EscapeClosableWindow::closeEvent(QCloseEvent* event) {
    emit willClose();
    QWidget::closeEvent(event);
}

void bringForward(QWidget& window) {
    if (window.isMinimized()) window.setWindowState(window.windowState() & ~Qt::WindowMinimized);
    window.show();
    window.raise();
    window.activateWindow();
}

void dropWhenClosed(EscapeClosableWindow& window, QPointer<EscapeClosableWindow>& slot) {
    QObject::connect(&window, &EscapeClosableWindow::willClose, &window, [&slot, window = &window] {
        if (slot == window) slot = nullptr;
        window->deleteLater();
    });
}

namespace {

// The screen of `reference` when it is given and on one, else the primary screen, else the first.
QScreen* screenFor(const QWidget* reference) {
    QScreen* screen = reference && reference->window()->windowHandle() ? reference->window()->windowHandle()->screen() : nullptr;
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (!screen && !QGuiApplication::screens().isEmpty()) screen = QGuiApplication::screens().first();
    return screen;
}

} // namespace

void centreWindow(QWidget& window, const QWidget* reference) {
    window.ensurePolished();
    if (QLayout* layout = window.layout()) layout->activate();
    QScreen* screen = screenFor(reference);
    if (!screen) return;
    const QRectF area = screen->availableGeometry();
    const QSize frame = window.frameGeometry().size();
    const double x = area.center().x() - frame.width() / 2.0;
    const double y = area.center().y() - frame.height() / 2.0;
    window.move(int(std::round(x)), int(std::round(y)));
}

void placeInsideScreen(QWidget& window, const QWidget* reference) {
    window.ensurePolished();
    if (QLayout* layout = window.layout()) layout->activate();
    QScreen* screen = screenFor(reference);
    if (!screen) return;
    const QRect available = screen->availableGeometry();
    // The frame's edges as the desktop draws them; before the window first shows they are not
    // known, and room is left for a usual title bar and border.
    const QRect inner = window.geometry(), outer = window.frameGeometry();
    QMargins edges(inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
                   outer.bottom() - inner.bottom());
    if (edges.isNull() && !window.isVisible()) edges = QMargins(4, 32, 4, 4);
    const QSize room = available.size().shrunkBy(edges).expandedTo(QSize(1, 1));
    window.setMinimumSize(window.minimumSize().boundedTo(room));
    const QSize size = window.size().boundedTo(room);
    if (size != window.size()) window.resize(size);
    QRect frame(QPoint(), size.grownBy(edges));
    frame.moveCenter(available.center());
    window.move(frame.topLeft());
}

} // namespace pluff
