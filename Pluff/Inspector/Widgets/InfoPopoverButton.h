#pragma once
// A small borderless "i" button that opens a note below itself. The note is a popup: a click
// outside it or Escape closes it, and a second click on the button closes it too. The text
// wraps in a column of fixed width (240 pixels unless told), so the note grows in height only.
// Main thread.

#include <QToolButton>

class QFrame;
class QLabel;

namespace pluff {

class InfoPopoverButton : public QToolButton {
    Q_OBJECT
public:
    InfoPopoverButton(const QString& label, const QString& message, QWidget* parent = nullptr);

    void setMessage(const QString& message);
    QString message() const;
    // The width of the text column and its font size in pixels.
    void setTextLayout(int width, int pixelSize);

    bool isShowing() const;
    void setShowing(bool showing);
    QFrame* popup() const { return m_popup; }
    QLabel* messageLabel() const { return m_text; }

private:
    QFrame* m_popup;
    QLabel* m_text;
};

} // namespace pluff
