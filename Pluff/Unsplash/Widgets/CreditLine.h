#pragma once
// A photo credit drawn on one line by a painter (the grid's tiles paint theirs), with the places of
// its links, so that the view drawing it can follow a click on the name or the service. Only credit
// links (UnsplashLayout.h: https to the configured web host) are links; other runs are text. A
// credit wider than its room ends in an ellipsis, and a link cut off there stays a link as far as
// it shows. Main thread.

#include "Pluff/Unsplash/UnsplashAttribution.h"

#include <QColor>
#include <QFont>
#include <QRectF>
#include <QUrl>

#include <optional>
#include <vector>

class QPainter;

namespace pluff {

struct CreditLine {
    struct Piece {
        QString text;               // as drawn (an elided end included)
        QRectF bounds;              // where, on the line
        std::optional<QUrl> link;   // a credit link
    };
    std::vector<Piece> pieces;

    // The credit laid out from `origin` (the line's top-left) within `width`.
    static CreditLine layout(const CreditText& credit, const QFont& font, QPointF origin, double width,
                             const std::optional<QUrl>& webBase);
    // The link under the point, if any.
    std::optional<QUrl> linkAt(QPointF point) const;
    // Text in `text`, links in `link` (semibold, underlined while `hovered` holds the point over them).
    void paint(QPainter& painter, const QFont& font, const QColor& text, const QColor& link,
               std::optional<QPointF> hovered = std::nullopt) const;
};

// Opens a credit's page in the browser (only web pages; Pluff/Runtime/AppInfo.h).
void openCreditLink(const QUrl& link);

} // namespace pluff
