/*
 * Draws a label's text on one line, cutting out its middle when it is too wide, so both ends stay
 * readable. The full text stays in the QLabel; `shownText` works out the short form from the
 * current width at each paint.
 */
#include "Pluff/Showcase/Widgets/MiddleTruncatedLabel.h"

#include "Pluff/Interface/Widgets/ShownText.h"
#include "Pluff/Showcase/Widgets/ShowcaseViewParts.h"

#include <QPainter>

namespace pluff {

namespace fs = std::filesystem;
using namespace showcaseparts;

MiddleTruncatedLabel::MiddleTruncatedLabel(QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
    // Ignoring the width hint keeps a long text from widening the layout.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

QString MiddleTruncatedLabel::shownText() const {
    const int room = contentsRect().width();
    // One line of what the text says (ShownText.h), however it was written.
    return fontMetrics().elidedText(shownLine(text()), Qt::ElideMiddle, room);
}

// Leaves room for one wide letter on each side of the ellipsis.
QSize MiddleTruncatedLabel::minimumSizeHint() const { return {fontMetrics().horizontalAdvance(QStringLiteral("M…M")), QLabel::minimumSizeHint().height()}; }

void MiddleTruncatedLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(palette().color(foregroundRole()));
    painter.drawText(contentsRect(), int(alignment()) | Qt::TextSingleLine, shownText());
}

} // namespace pluff
