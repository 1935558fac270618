/*
 * Measures a credit's runs left to right into pieces, then paints and hit-tests those same pieces,
 * so what is drawn and what can be clicked agree. Bounds are in the coordinates of the origin
 * given to layout, and the points passed to linkAt and paint must use the same ones. Paint must
 * also get the font that layout measured with, or the text no longer matches its bounds.
 */
#include "Pluff/Unsplash/Widgets/CreditLine.h"

#include "Pluff/Runtime/AppInfo.h"
#include "Pluff/Unsplash/UnsplashLayout.h"

#include <QDesktopServices>
#include <QFontMetricsF>
#include <QPainter>

namespace pluff {

namespace {

// Both layout and paint take the link face from here; with two different weights a link would be
// wider or narrower than its clickable bounds.
QFont linkFont(const QFont& font) {
    QFont bold = font;
    bold.setWeight(QFont::DemiBold);
    return bold;
}

} // namespace

CreditLine CreditLine::layout(const CreditText& credit, const QFont& font, QPointF origin, double width,
                              const std::optional<QUrl>& webBase) {
    CreditLine line;
    const QFontMetricsF plain(font), bold(linkFont(font));
    const double height = std::max(plain.height(), bold.height());
    double x = origin.x();
    const double right = origin.x() + width;
    for (const CreditRun& run : credit) {
        const bool linked = isCreditLink(run.link, webBase);
        const QFontMetricsF& metrics = linked ? bold : plain;
        QString text = run.text;
        bool last = false;
        // The first run to pass the right edge is cut to the room left and ends the line. With a
        // width of 100 and runs of 60 and 70, the second gets 40 and later ones are dropped.
        if (x + metrics.horizontalAdvance(text) > right) {
            text = metrics.elidedText(text, Qt::ElideRight, std::max(0.0, right - x));
            if (text.isEmpty() || text == QStringLiteral("…")) text = QStringLiteral("…");
            last = true;
        }
        const double advance = metrics.horizontalAdvance(text);
        line.pieces.push_back({text, QRectF(x, origin.y(), advance, height), linked ? run.link : std::nullopt});
        x += advance;
        if (last) break;
    }
    return line;
}

std::optional<QUrl> CreditLine::linkAt(QPointF point) const {
    for (const Piece& piece : pieces)
        if (piece.link && piece.bounds.contains(point)) return piece.link;
    return std::nullopt;
}

void CreditLine::paint(QPainter& painter, const QFont& font, const QColor& text, const QColor& link,
                       std::optional<QPointF> hovered) const {
    painter.save();
    for (const Piece& piece : pieces) {
        QFont face = piece.link ? linkFont(font) : font;
        if (piece.link && hovered && piece.bounds.contains(*hovered)) face.setUnderline(true);
        painter.setFont(face);
        painter.setPen(piece.link ? link : text);
        painter.drawText(piece.bounds, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, piece.text);
    }
    painter.restore();
}

void openCreditLink(const QUrl& link) {
    if (isWebPageLink(link)) QDesktopServices::openUrl(link);
}

} // namespace pluff
