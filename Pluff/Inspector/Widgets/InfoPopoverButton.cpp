/*
 * A small button whose click shows or hides a note in a popup frame; the frame's own visibility is
 * the only record of the state, so a press outside that closes it leaves nothing to reset.
 */
#include "Pluff/Inspector/Widgets/InfoPopoverButton.h"

#include "Pluff/Interface/Widgets/Popovers.h"
#include "Pluff/Interface/Widgets/Symbols.h"

#include <QFrame>
#include <QLabel>
#include <QVBoxLayout>

namespace pluff {

// The frame is a window of its own but still a child of the button, and is deleted with it. The
// label gets its parent when the layout takes it.
InfoPopoverButton::InfoPopoverButton(const QString& label, const QString& message, QWidget* parent)
    : QToolButton(parent), m_popup(new QFrame(this, Qt::Popup)), m_text(new QLabel(message)) {
    setAutoRaise(true);
    setIcon(symbolIcon("info.circle"));
    setIconSize(QSize(11, 11));
    setFixedSize(18, 24);
    setToolTip(label);
    setAccessibleName(label);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);

    m_popup->setFrameShape(QFrame::StyledPanel);
    // The press that closes the note by landing on this button must not open it again.
    m_popup->setAttribute(Qt::WA_NoMouseReplay);
    auto* layout = new QVBoxLayout(m_popup);
    layout->setContentsMargins(12, 12, 12, 12);
    m_text->setWordWrap(true);
    m_text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    layout->addWidget(m_text);
    setTextLayout(240, 12);
    connect(this, &QToolButton::clicked, this, [this] { setShowing(!isShowing()); });
}

void InfoPopoverButton::setMessage(const QString& message) { m_text->setText(message); }

QString InfoPopoverButton::message() const { return m_text->text(); }

void InfoPopoverButton::setTextLayout(int width, int pixelSize) {
    QFont body = font();
    body.setPixelSize(pixelSize);
    m_text->setFont(body);
    // With the width fixed, longer text wraps and grows downwards: 240 plus the margins makes 264
    // inside the border.
    m_text->setFixedWidth(width);
}

bool InfoPopoverButton::isShowing() const { return m_popup->isVisible(); }

void InfoPopoverButton::setShowing(bool showing) {
    if (!showing) {
        m_popup->hide();
        return;
    }
    // A note already open is not placed a second time.
    if (isShowing()) return;
    showPopover(*m_popup, *this);
}

} // namespace pluff
