#pragma once
// The window of the About, Acknowledgements and Welcome windows, and what their controllers share.
//
// - EscapeClosableWindow: a top-level window that Escape closes, and Ctrl+W with no other
//   modifier, as its close button does; every other key goes on to the usual handling. Closing
//   it only hides it (it is not deleted), so its controller decides when it goes. It can be made
//   movable by dragging its background (asked of the window manager, as a title bar would).
// - bringForward(): shows a window, restores it when minimised, raises and activates it.
// - centreWindow(): places a window in the middle of the available area of a screen: the screen
//   of `reference` when it is given and on one, else the primary screen, else the first screen;
//   with no screen at all the window stays where it is. The origin is rounded to whole pixels,
//   halves away from zero. On Wayland the compositor places windows, and this is only a request.
// - placeInsideScreen(): a new window, centred in the available area of the same screen as
//   centreWindow() picks, at its own size where that fits (its frame included) and otherwise as
//   large as the area allows, its minimum size lowered to fit if need be.
//
// Main thread.

#include <QPointer>
#include <QWidget>

namespace pluff {

class EscapeClosableWindow : public QWidget {
    Q_OBJECT
public:
    explicit EscapeClosableWindow(QWidget* parent = nullptr);

    void setMovableByBackground(bool movable) { m_movableByBackground = movable; }
    bool isMovableByBackground() const { return m_movableByBackground; }

signals:
    // Emitted when the window is about to close (close button, Escape, Ctrl+W, close()).
    void willClose();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    bool m_movableByBackground = false;
};

void bringForward(QWidget& window);
// How a controller keeps its one window: `slot` is cleared as soon as the window is about to
// close, and the window is deleted once the event loop turns, so the next opening builds a new one.
void dropWhenClosed(EscapeClosableWindow& window, QPointer<EscapeClosableWindow>& slot);
void centreWindow(QWidget& window, const QWidget* reference);
void placeInsideScreen(QWidget& window, const QWidget* reference = nullptr);

} // namespace pluff
