/*
 * Turns a symbol's name into a tinted pixmap, or into an icon that draws itself on demand. Both
 * routes accept only names found in the table, which also decides the resource path. An icon holds
 * an engine that knows just its name; at each draw the engine picks a colour from the
 * application's palette and calls symbolPixmap(). Nothing is cached here, so every such call loads
 * and renders the SVG again.
 */
#include "Pluff/Interface/Widgets/Symbols.h"

#include <QGuiApplication>
#include <QIconEngine>
#include <QPainter>
#include <QPalette>
#include <QSvgRenderer>

#include <algorithm>

namespace pluff {

namespace {

// The one table: symbol name → bundled drawing (the resource has the same name).
const std::vector<std::string_view> table = {
    // inspector section headers (the theme's symbols)
    "slider.horizontal.3", "ruler", "rectangle.compress.vertical", "square.fill.text.grid.1x2", "camera.filters",
    "textbox", "folder", "pencil", "text.viewfinder",
    // settings panes and the Welcome window
    "gearshape", "folder.badge.gearshape", "folder.fill.badge.gearshape", "curlybraces", "photo.stack.fill",
    "arrow.triangle.2.circlepath",
    // controls shared by many windows
    "plus", "minus", "checkmark", "xmark", "xmark.circle.fill", "checkmark.circle.fill", "info.circle",
    "exclamationmark.triangle", "arrow.counterclockwise", "chevron.up.chevron.down", "magnifyingglass", "photo",
    "crop", "square.grid.2x2", "list.bullet", "trash", "sidebar.left", "square.and.arrow.down", "rotate.right",
    // the image list's marks and badges
    "exclamationmark", "exclamationmark.circle.fill", "exclamationmark.triangle.fill", "level",
    // the watermark tiles and their add menu
    "photo.badge.plus", "textformat",
    // the preview's editing controls
    "rotate.left", "minus.magnifyingglass", "plus.magnifyingglass", "rectangle.split.2x1", "highlighter",
    "arrow.right.arrow.left", "lineweight",
    // the Metadata section
    "tag", "map",
    // bringing images in
    "photo.on.rectangle.angled",
    // the pack editor
    "play.fill", "stop.fill", "ellipsis.circle", "wand.and.stars", "music.note",
    // the stock-photo window's toolbar, preview and explanations
    "rectangle.on.rectangle", "rectangle", "rectangle.portrait", "square", "star", "line.3.horizontal.decrease",
    "circle", "wifi.exclamationmark",
};

QString resourcePath(std::string_view name) {
    return QStringLiteral(":/symbols/") + QString::fromUtf8(name.data(), qsizetype(name.size())) +
           QStringLiteral(".svg");
}

class SymbolIconEngine : public QIconEngine {
public:
    explicit SymbolIconEngine(std::string_view name) : m_name(name) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override {
        // The rectangle is in logical pixels, so the device's ratio is passed on to get enough
        // real pixels for a sharp symbol. With no device the ratio is 1.
        const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        painter->drawPixmap(rect, symbolPixmap(m_name, rect.size(), colorFor(mode), ratio));
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State) override {
        return symbolPixmap(m_name, size, colorFor(mode), 1);
    }

    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State, qreal scale) override {
        // The size is treated as device pixels and symbolPixmap() multiplies by the scale again,
        // so it is divided first: 48 at scale 2 becomes 24 logical, drawn as 48 real pixels.
        // Scales below 1 count as 1 in both places.
        const QSize logical = (QSizeF(size) / std::max(scale, 1.0)).toSize();
        return symbolPixmap(m_name, logical, colorFor(mode), scale);
    }

    // Vector drawings can fill whatever size is asked for.
    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override { return size; }
    QIconEngine* clone() const override { return new SymbolIconEngine(m_name); }
    QString key() const override { return QStringLiteral("pluff-symbol"); }
    QString iconName() override { return QString::fromUtf8(m_name.data(), qsizetype(m_name.size())); }

private:
    static QColor colorFor(QIcon::Mode mode) {
        const QPalette palette = QGuiApplication::palette();
        switch (mode) {
        case QIcon::Disabled:
            return palette.color(QPalette::Disabled, QPalette::WindowText);
        case QIcon::Selected:
            return palette.color(QPalette::Active, QPalette::HighlightedText);
        default:
            return palette.color(QPalette::Active, QPalette::WindowText);
        }
    }

    std::string_view m_name; // points into the table
};

} // namespace

const std::vector<std::string_view>& symbolNames() { return table; }

bool hasSymbol(std::string_view name) { return std::find(table.begin(), table.end(), name) != table.end(); }

QIcon symbolIcon(std::string_view name) {
    const auto entry = std::find(table.begin(), table.end(), name);
    if (entry == table.end()) return {};
    // The engine keeps only a view, so it is given the table's own entry; the caller's name may
    // point into a buffer that is gone by the time the icon is drawn.
    return QIcon(new SymbolIconEngine(*entry));
}

QPixmap symbolPixmap(std::string_view name, QSize size, const QColor& color, qreal devicePixelRatio) {
    if (!hasSymbol(name) || size.isEmpty()) return {};
    const qreal ratio = std::max(devicePixelRatio, 1.0);
    QSvgRenderer renderer(resourcePath(name));
    if (!renderer.isValid()) return {};
    QImage image((QSizeF(size) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    // A new image has undefined pixels. The tinting below goes by alpha, so leftovers would show
    // up as coloured specks.
    image.fill(Qt::transparent);
    {
        // The inner block ends the painter before the image is moved into the pixmap; a painter
        // must not be active on an image that is given away.
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        // Square drawings, centred in a box of another shape.
        const qreal side = std::min(image.width(), image.height());
        // In an image of 32 by 24 the side is 24 and the drawing starts at x = 4, y = 0. The side
        // is a qreal, so an odd difference gives a half pixel instead of being cut off.
        renderer.render(&painter, QRectF((image.width() - side) / 2, (image.height() - side) / 2, side, side));
        // SourceIn replaces the colour of what is drawn but keeps its alpha, so smooth edges
        // survive. A translucent colour makes the whole symbol translucent.
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(image.rect(), color);
    }
    QPixmap pixmap = QPixmap::fromImage(std::move(image));
    // Makes the pixmap report its logical size: 48 real pixels at ratio 2 lay out as 24.
    pixmap.setDevicePixelRatio(ratio);
    return pixmap;
}

} // namespace pluff
