/*
 * Lays out one row of square watermark tiles, followed by an add tile while more may be added.
 * Tiles turn clicks, drops, menus and the Delete key into calls on the strip's action callbacks,
 * naming the watermark by its id; they don't edit the list themselves. A change shows once
 * setWatermarks() is called with the new list, which reuses the tiles whose ids remain and lays
 * the row out again. File choices from tiles and menus go through chooseWatermarkImage(), which
 * loads the file before it reports. The tile size depends on the strip's width and the number of
 * tiles.
 */
#include "Pluff/Inspector/Widgets/WatermarkStrip.h"

#include "Pluff/Inspector/WatermarkPreviewPicture.h"
#include "Pluff/Interface/Widgets/FileDialogs.h"
#include "Pluff/Interface/Widgets/ImageDrop.h"
#include "Pluff/Interface/Widgets/ImageHelpers.h"
#include "Pluff/Interface/Widgets/Symbols.h"
#include "Pluff/Interface/Widgets/TextStyles.h"
#include "Pluff/Params/CustomVariables.h"
#include "Pluff/Runtime/UserDefaults.h"
#include "PluffCore/Naming/ExportTextValues.h"
#include "PluffCore/Resize/ResizeImage.h"
#include "PluffCore/Watermark/WatermarkFonts.h"

#include <QContextMenuEvent>
#include <QCursor>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace pluff {

namespace {

// Must stay in descending order: tileSizeFor() takes the first size that fits, sizeHint() uses the
// first entry, and the last is the fallback and the minimum.
constexpr int tileSizes[] = {52, 44, 36, 30};
constexpr double corner = 6;

// Scales the alpha the colour already has: 0.5 with a factor of 0.3 becomes 0.15.
QColor withAlpha(QColor color, double alpha) {
    color.setAlphaF(float(color.alphaF() * alpha));
    return color;
}

// One process-wide slot, created on first use. While it holds an empty function, the normal image
// dialog is used.
WatermarkImagePanel& imagePanelOverride() {
    static WatermarkImagePanel panel;
    return panel;
}

QFont qtFont(const WatermarkFont& font, double pixelSize) {
    QFont result(QString::fromStdString(font.family));
    if (!font.style.empty()) result.setStyleName(QString::fromStdString(font.style));
    result.setPixelSize(std::max(1, int(std::lround(pixelSize))));
    return result;
}

// The thumbnail of a text watermark inside `square`: its expanded text in its font and colour at
// 0.32 of the tile, up to two lines, shrinking to 0.3 of that where it does not fit, over a soft
// shadow; "Aa" in the secondary colour when the text is blank.
void paintTextThumbnail(QPainter& painter, const QRectF& square, const WatermarkParams& watermark,
                        const QPalette& palette) {
    const auto settings = UserDefaults::shared().settings();
    // Variables are expanded and the ends trimmed before the blank test below, so text that
    // expands to nothing but spaces also shows as "Aa".
    QString text = QString::fromStdString(
                       NameTemplate::expandText(watermark.text, std::chrono::system_clock::now(), TimeZone::current(),
                                                [settings] { return CustomVariableStore::variableValues(*settings); }))
                       .trimmed();
    QColor color = QColor::fromRgbF(float(watermark.color.red), float(watermark.color.green),
                                    float(watermark.color.blue), float(watermark.color.alpha));
    if (text.isEmpty()) {
        text = QStringLiteral("Aa");
        color = secondaryTextColor(palette);
    }
    const QRectF box = square.adjusted(4, 4, -4, -4);
    const double full = square.width() * 0.32;
    // The face is looked up once at full size; the loop below only changes its pixel size.
    const WatermarkFont face = watermarkFont(watermark, full);
    const int flags = Qt::AlignCenter | Qt::TextWordWrap;
    QFont font = qtFont(face, full);
    // A 52-pixel tile starts at 16.64 and goes down in steps of 0.5 while the size is at least
    // 4.99. If nothing fits, the last size tried stays in use and the clip below cuts off the
    // overflow.
    for (double size = full; size >= full * 0.3; size -= 0.5) {
        font = qtFont(face, size);
        const QFontMetricsF metrics(font);
        const QRectF needed = metrics.boundingRect(box, flags, text);
        // The height limit is the smaller of the box and two lines. With a line spacing of 20 in a
        // 44-pixel box, 40 applies, with half a pixel of tolerance for rounding.
        if (needed.width() <= box.width() + 0.5 && needed.height() <= std::min(box.height(), 2 * metrics.lineSpacing()) + 0.5)
            break;
    }

    const qreal ratio = painter.device()->devicePixelRatioF();
    // The shadow is drawn in device pixels to stay sharp on dense screens: a 52-pixel tile at
    // ratio 2 needs a 104-pixel image. Setting the ratio on the image lets the code below keep
    // using logical coordinates.
    QImage shadow((square.size() * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    shadow.setDevicePixelRatio(ratio);
    shadow.fill(Qt::transparent);
    {
        // The inner scope ends this painter before the image is blurred and drawn.
        QPainter layer(&shadow);
        layer.setFont(font);
        layer.setPen(Qt::black);
        layer.drawText(box.translated(-square.topLeft()), flags, text);
    }
    painter.save();
    // Multiplies the current opacity instead of replacing it, so a fainter painter gives a fainter
    // shadow.
    painter.setOpacity(painter.opacity() * 0.35);
    painter.drawImage(square.topLeft(), blurredImage(shadow, ratio));
    painter.restore();
    painter.save();
    painter.setClipRect(box);
    painter.setFont(font);
    painter.setPen(color);
    painter.drawText(box, flags, text);
    painter.restore();
}

QPainterPath roundedSquare(const QRectF& square) {
    QPainterPath path;
    path.addRoundedRect(square, corner, corner);
    return path;
}

} // namespace

// Uses the text as typed, with its variables not expanded: the text Draft gives “Draft”. The
// result goes into the tile's tooltip and accessible names.
QString watermarkTileName(const WatermarkParams& watermark) {
    if (watermark.kind == WatermarkKind::image)
        return watermark.imageName.empty() ? QObject::tr("Watermark") : QString::fromStdString(watermark.imageName);
    if (watermark.text.empty()) return QObject::tr("Text Watermark");
    return QObject::tr("“%1”").arg(QString::fromStdString(watermark.text));
}

// True for an image watermark whose image the store does not return, whether or not it has a name
// or an id. A text watermark is never an empty slot, even with blank text.
bool isEmptyImageSlot(const WatermarkParams& watermark, Watermarks& store) {
    return watermark.kind == WatermarkKind::image && !watermark.image(store);
}

// Replaces the image dialog for later calls of chooseWatermarkImage(); an empty function brings
// the normal dialog back.
void setWatermarkImagePanel(WatermarkImagePanel panel) { imagePanelOverride() = std::move(panel); }

// The handler runs only after a file was picked and loaded; cancelling or a failed load ends
// without a call. It gets the bare file name, such as logo.png, without the folder. Since it may
// run after the calling widget is gone, callers in here capture a QPointer to themselves.
void chooseWatermarkImage(QWidget* window, WatermarkImageHandler handler) {
    auto chosen = [handler = std::move(handler)](std::optional<QString> path) {
        if (!path || !handler) return;
        auto loaded = ImageDrop::loadFile(*path, maxWatermarkFileBytes);
        if (loaded) handler(loaded->first, loaded->second, QFileInfo(*path).fileName());
    };
    if (imagePanelOverride()) return imagePanelOverride()(window, std::move(chosen));
    presentImagePanel(window, QObject::tr("Choose Watermark Image…"), QObject::tr("Choose"), std::move(chosen));
}

// Returns while the menu is still open, so the callbacks run later and are held by the
// connections. The menu deletes itself on closing, so the returned pointer must not be kept beyond
// that.
QMenu* WatermarkAddMenu::show(std::function<void()> image, std::function<void()> text, QWidget* parent) {
    auto* menu = new QMenu(parent);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(menu->addAction(symbolIcon("photo"), QObject::tr("Image…")), &QAction::triggered, menu,
                     [image] { if (image) image(); });
    QObject::connect(menu->addAction(symbolIcon("textformat"), QObject::tr("Text")), &QAction::triggered, menu,
                     [text] { if (text) text(); });
    menu->popup(QCursor::pos());
    return menu;
}

// MARK: - Tile

namespace {

// The remove button over a tile's corner: a white cross on a dark disc.
class TileRemoveButton : public QWidget {
public:
    explicit TileRemoveButton(QWidget* parent) : QWidget(parent) {
        setFixedSize(17, 17);
        setCursor(Qt::ArrowCursor);
    }
    std::function<void()> action;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF disc = QRectF(rect()).adjusted(1, 1, -1, -1);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::white);
        // A white disc, 2 pixels smaller on each side, lies under the symbol to make the cross
        // white without a rim showing outside the dark disc.
        painter.drawEllipse(disc.adjusted(2, 2, -2, -2));
        painter.drawPixmap(disc.toRect(), symbolPixmap("xmark.circle.fill", disc.size().toSize(), QColor(0, 0, 0, 153),
                                                       devicePixelRatioF()));
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        // Releasing outside the button cancels the click.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && action) action();
    }
    // QWidget ignores presses by default, which would pass them on to the tile below; accepting
    // keeps the whole click with the button.
    void mousePressEvent(QMouseEvent* event) override { event->accept(); }
};

} // namespace

WatermarkTile::WatermarkTile(WatermarkStrip& strip, Watermarks& store)
    : QWidget(&strip), m_strip(strip), m_store(store), m_remove(new TileRemoveButton(this)),
      m_drop(new ImageDrop(
          this, [this](const Image& image, const QByteArray& bytes, const QString& name) { replace(image, bytes, name); },
          {maxWatermarkFileBytes, true})) {
    auto* remove = static_cast<TileRemoveButton*>(m_remove);
    remove->action = [this] {
        // The id is read at the time of the click, so the button acts on the watermark the tile
        // shows then.
        if (m_strip.actions().remove) m_strip.actions().remove(m_watermark.id);
    };
    remove->setToolTip(tr("Remove Watermark"));
    m_remove->hide();
    connect(m_drop, &ImageDrop::targetedChanged, this, [this] { update(); });
    // Comes last because it also positions the remove button, which has to exist by then.
    setTileSize(m_size);
}

// Takes a copy of the watermark and refreshes everything derived from it. The scaled image sample
// is kept until paintEvent() sees a different image id.
void WatermarkTile::setWatermark(const WatermarkParams& watermark, bool selected, bool canDuplicate) {
    m_watermark = watermark;
    m_selected = selected;
    m_canDuplicate = canDuplicate;
    updateLook();
}

void WatermarkTile::setTileSize(int size) {
    m_size = size;
    // The widget is larger than its square by the margin at the top and right. The remove button
    // sits in that corner and can overhang the square without being cut off.
    setFixedSize(size + WatermarkStrip::margin, size + WatermarkStrip::margin);
    m_remove->move(width() - m_remove->width(), 0);
    update();
}

QRectF WatermarkTile::square() const { return {0, double(WatermarkStrip::margin), double(m_size), double(m_size)}; }

bool WatermarkTile::isEmptySlot() const { return isEmptyImageSlot(m_watermark, m_store); }

bool WatermarkTile::isTargeted() const { return m_drop->isTargeted(); }

// Selection and a drag over the tile win over hovering. A disabled tile keeps the faint border
// even under the pointer.
QColor WatermarkTile::borderColor() const {
    const QColor accent = palette().color(QPalette::Highlight);
    if (m_selected || isTargeted()) return accent;
    const QColor secondary = secondaryTextColor(palette());
    return withAlpha(secondary, m_hovering && isEnabled() ? 0.6 : 0.3);
}

// Brings the tooltip, accessible names and remove button in line with the current state. It has to
// run after each change of watermark, selection, hover or enabled state, as these texts are not
// computed on demand.
void WatermarkTile::updateLook() {
    const bool empty = isEmptySlot();
    const QString name = watermarkTileName(m_watermark);
    const QString place = WatermarkPreviewPicture::title(m_watermark.location);
    if (empty) {
        setToolTip(tr("Click or drop an image"));
        setAccessibleName(tr("Choose Watermark Image"));
    } else {
        QString help = name + QStringLiteral(", ") + place;
        // Matches choose(), where clicking an image tile that is already selected opens the file
        // dialog.
        if (m_selected && m_watermark.kind == WatermarkKind::image) help += tr(". Click to replace the image.");
        setToolTip(help);
        setAccessibleName(name + QStringLiteral(", ") + place);
    }
    m_remove->setAccessibleName(tr("Remove ") + name);
    // An empty slot offers no removal here, nor in the context menu or through the Delete key.
    m_remove->setVisible(!empty && m_hovering && isEnabled());
    update();
}

void WatermarkTile::choose() {
    // The strip handles the Delete key, so it takes the focus rather than the tile.
    m_strip.setFocus(Qt::MouseFocusReason);
    // The first click on a filled image tile selects it and the next one opens the dialog. An
    // empty slot opens the dialog at once without being selected, and a text tile is only ever
    // selected.
    if (m_watermark.kind == WatermarkKind::image && (m_selected || isEmptySlot())) {
        // setWatermarks() may drop this tile while the dialog is open; the QPointer then turns the
        // late result into nothing.
        chooseWatermarkImage(this, [self = QPointer<WatermarkTile>(this)](const Image& image, const QByteArray& bytes,
                                                                          const QString& name) {
            if (self) self->replace(image, bytes, name);
        });
        return;
    }
    if (m_strip.actions().select) m_strip.actions().select(m_watermark.id);
}

// Drops, the file dialog and the context menu all end here, so the strip's replace action is the
// single way out for a new image.
void WatermarkTile::replace(const Image& image, const QByteArray& bytes, const QString& name) {
    if (m_strip.actions().replace) m_strip.actions().replace(m_watermark.id, image, bytes, name);
}

QMenu* WatermarkTile::makeContextMenu() {
    auto* menu = new QMenu(this);
    // Duplicate and Remove keep the id from when the menu was built, so they act on the watermark
    // it was opened for.
    const std::string id = m_watermark.id;
    QPointer<WatermarkTile> self(this);
    connect(menu->addAction(m_watermark.kind == WatermarkKind::text ? tr("Replace with Image…") : tr("Replace…")),
            &QAction::triggered, this, [this, self] {
                chooseWatermarkImage(this, [self](const Image& image, const QByteArray& bytes, const QString& name) {
                    if (self) self->replace(image, bytes, name);
                });
            });
    // An empty slot gets only the replace entry.
    if (!isEmptySlot()) {
        QAction* duplicate = menu->addAction(tr("Duplicate"));
        duplicate->setEnabled(m_canDuplicate);
        connect(duplicate, &QAction::triggered, this, [this, id] {
            if (m_strip.actions().duplicate) m_strip.actions().duplicate(id);
        });
        menu->addSeparator();
        connect(menu->addAction(tr("Remove")), &QAction::triggered, this, [this, id] {
            if (m_strip.actions().remove) m_strip.actions().remove(id);
        });
    }
    return menu;
}

void WatermarkTile::contextMenuEvent(QContextMenuEvent* event) {
    QMenu* menu = makeContextMenu();
    // makeContextMenu() leaves the menu's lifetime to its caller and to the parent tile; here it
    // goes away on closing.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

void WatermarkTile::mouseReleaseEvent(QMouseEvent* event) {
    // Only the square reacts, not the margin around it.
    if (event->button() == Qt::LeftButton && square().contains(event->position())) choose();
}

void WatermarkTile::enterEvent(QEnterEvent*) {
    m_hovering = true;
    updateLook();
}

void WatermarkTile::leaveEvent(QEvent*) {
    m_hovering = false;
    updateLook();
}

void WatermarkTile::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // Disabling a tile under the pointer has to hide its remove button, although no leave event
    // arrives.
    if (event->type() == QEvent::EnabledChange) updateLook();
}

void WatermarkTile::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF box = square();
    const QPainterPath shape = roundedSquare(box);
    painter.save();
    painter.setClipPath(shape);
    // Checkerboard of 8 × 8: the cells whose row and column add up to an even number.
    const QColor cells = withAlpha(secondaryTextColor(palette()), 0.17);
    const double cell = box.width() / 8;
    for (int row = 0; row < 8; ++row)
        for (int column = row % 2; column < 8; column += 2)
            painter.fillRect(QRectF(box.left() + column * cell, box.top() + row * cell, cell, cell), cells);
    if (m_watermark.kind == WatermarkKind::text) {
        paintTextThumbnail(painter, box, m_watermark, palette());
    } else if (std::optional<Image> image = m_watermark.image(m_store)) {
        // Painting happens often, so the scaled sample is rebuilt only when the image id changes.
        if (m_sampleId != m_watermark.imageId) {
            try {
                // Larger images are scaled so that the longer side becomes 256: for 1024 × 512 the
                // factor is 0.25, giving 256 × 128. Smaller ones are used as they are.
                m_sample = toQImage(image->width() > 256 || image->height() > 256
                                        ? pluff::resize(*image, 1, 256.0 / double(std::max(image->width(), image->height())))
                                        : *image);
            } catch (const std::exception&) {
                // The id is recorded after a failure too, so the resize is not tried again on each
                // repaint; the tile then shows just the checkerboard.
                m_sample = QImage();
            }
            m_sampleId = m_watermark.imageId;
        }
        const QRectF inner = box.adjusted(4, 4, -4, -4);
        if (!m_sample.isNull()) {
            // Keeps the proportions and centres the result: a 256 × 128 sample in a 44-pixel area
            // is drawn at 44 × 22. Small images are enlarged to fit as well.
            const QSizeF fitted = QSizeF(m_sample.size()).scaled(inner.size(), Qt::KeepAspectRatio);
            const QRectF target(inner.center() - QPointF(fitted.width() / 2, fitted.height() / 2), fitted);
            painter.drawImage(target, m_sample);
        }
    } else {
        const int side = std::max(1, int(std::lround(m_size * 0.3)));
        const QPixmap symbol = symbolPixmap("photo.badge.plus", QSize(side, side), secondaryTextColor(palette()),
                                            devicePixelRatioF());
        painter.drawPixmap(QRectF(box.center() - QPointF(side / 2.0, side / 2.0), QSizeF(side, side)), symbol,
                           QRectF(symbol.rect()));
    }
    painter.restore();
    // The outline is inset by half its width below, so a 2-pixel line stays inside the square. It
    // is drawn after the clip is lifted, or the rounded corners would cut into it.
    const double line = m_selected || isTargeted() ? 2 : 0.5;
    painter.setPen(QPen(borderColor(), line));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(box.adjusted(line / 2, line / 2, -line / 2, -line / 2), corner, corner);
}

// MARK: - Add tile

WatermarkAddTile::WatermarkAddTile(WatermarkStrip& strip)
    : QWidget(&strip), m_strip(strip),
      m_drop(new ImageDrop(
          this,
          [this](const Image& image, const QByteArray& bytes, const QString& name) {
              if (m_strip.actions().add) m_strip.actions().add(image, bytes, name);
          },
          {maxWatermarkFileBytes, true})) {
    setToolTip(tr("Add an Image or Text Watermark"));
    setAccessibleName(tr("Add Watermark"));
    connect(m_drop, &ImageDrop::targetedChanged, this, [this] { update(); });
    setTileSize(m_size);
}

void WatermarkAddTile::setTileSize(int size) {
    m_size = size;
    setFixedSize(size + WatermarkStrip::margin, size + WatermarkStrip::margin);
    update();
}

QMenu* WatermarkAddTile::openMenu() {
    // The file dialog can outlast this tile, so the callbacks check the pointer again when they
    // run, including the one that receives the image.
    QPointer<WatermarkAddTile> self(this);
    return WatermarkAddMenu::show(
        [self] {
            if (!self) return;
            chooseWatermarkImage(self, [self](const Image& image, const QByteArray& bytes, const QString& name) {
                if (self && self->m_strip.actions().add) self->m_strip.actions().add(image, bytes, name);
            });
        },
        [self] {
            if (self && self->m_strip.actions().addText) self->m_strip.actions().addText();
        },
        this);
}

void WatermarkAddTile::mouseReleaseEvent(QMouseEvent* event) {
    // The same square that paintEvent() outlines; the margin does not react.
    const QRectF box(0, WatermarkStrip::margin, m_size, m_size);
    if (event->button() == Qt::LeftButton && box.contains(event->position())) openMenu();
}

void WatermarkAddTile::enterEvent(QEnterEvent*) {
    m_hovering = true;
    update();
}

void WatermarkAddTile::leaveEvent(QEvent*) {
    m_hovering = false;
    update();
}

void WatermarkAddTile::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box(0, WatermarkStrip::margin, m_size, m_size);
    const bool targeted = m_drop->isTargeted();
    const double line = targeted ? 2 : 1;
    const QColor secondary = secondaryTextColor(palette());
    QPen pen(targeted || m_hovering ? palette().color(QPalette::Highlight) : withAlpha(secondary, 0.4), line);
    // Qt measures dashes in pen widths, so dividing by the width keeps them at 4 and 3 pixels: a
    // 2-pixel pen gets 2 and 1.5.
    pen.setDashPattern({4 / line, 3 / line});
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(box.adjusted(line / 2, line / 2, -line / 2, -line / 2), corner, corner);
    const int side = std::max(1, int(std::lround(m_size * 0.3)));
    painter.drawPixmap(QRectF(box.center() - QPointF(side / 2.0, side / 2.0), QSizeF(side, side)),
                       symbolPixmap("plus", QSize(side, side), secondary, devicePixelRatioF()),
                       QRectF(0, 0, side * devicePixelRatioF(), side * devicePixelRatioF()));
}

// MARK: - Strip

WatermarkStrip::WatermarkStrip(WatermarkStripActions actions, Watermarks* store, QWidget* parent)
    : QWidget(parent), m_actions(std::move(actions)), m_store(store ? *store : Watermarks::shared()),
      m_add(new WatermarkAddTile(*this)) {
    // A click gives the strip keyboard focus, which the Delete key needs.
    setFocusPolicy(Qt::ClickFocus);
    setAccessibleName(tr("Watermarks"));
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // Hidden until setWatermarks() says that more watermarks may be added.
    m_add->hide();
}

void WatermarkStrip::setWatermarks(const std::vector<WatermarkParams>& watermarks, const std::string& selectedId,
                                   bool canAdd) {
    m_selectedId = selectedId;
    m_canAdd = canAdd;
    // Tiles are kept by watermark so a drop that is still loading finds its tile.
    std::vector<std::pair<std::string, WatermarkTile*>> kept;
    for (const WatermarkParams& watermark : watermarks) {
        // Each tile found is taken out of the old list, so what is left at the end belongs to
        // watermarks that are gone. Going from A, B, C to C, A, D reuses C and A, creates D and
        // leaves B over.
        auto found = std::find_if(m_tiles.begin(), m_tiles.end(), [&](const auto& t) { return t.first == watermark.id; });
        WatermarkTile* tile = nullptr;
        if (found != m_tiles.end()) {
            tile = found->second;
            m_tiles.erase(found);
        } else {
            tile = new WatermarkTile(*this, m_store);
        }
        // Duplicating adds a watermark, so it is allowed exactly when adding is.
        tile->setWatermark(watermark, watermark.id == selectedId, canAdd);
        tile->show();
        kept.emplace_back(watermark.id, tile);
    }
    // This call can come from one of the tile's own event handlers, for example through its remove
    // button, so the tile must not be deleted on the spot. Hiding it makes it vanish at once.
    for (auto& [id, tile] : m_tiles) tile->deleteLater(), tile->hide();
    m_tiles = std::move(kept);
    m_add->setVisible(canAdd);
    updateGeometry();
    // A different number of tiles may leave the strip's size unchanged, in which case no resize
    // event would place them.
    relayout();
}

std::vector<WatermarkTile*> WatermarkStrip::tiles() const {
    std::vector<WatermarkTile*> list;
    for (const auto& [id, tile] : m_tiles) list.push_back(tile);
    return list;
}

int WatermarkStrip::tileCount() const { return int(m_tiles.size()) + (m_canAdd ? 1 : 0); }

// Picks the largest size at which the whole row fits. Three tiles at 52 need 156 plus two gaps and
// the margin to the right of the last tile. If even 30 is too wide, 30 is used and the row runs
// past the edge. An empty strip counts as one tile, so it keeps a height.
int WatermarkStrip::tileSizeFor(int width) const {
    const int count = std::max(1, tileCount());
    for (int size : tileSizes)
        if (count * size + (count - 1) * spacing + margin <= width) return size;
    return tileSizes[std::size(tileSizes) - 1];
}

int WatermarkStrip::heightForWidth(int width) const { return tileSizeFor(width) + margin; }

QSize WatermarkStrip::sizeHint() const {
    const int count = std::max(1, tileCount());
    // Asks for the row at the largest tile size; a narrower strip gets smaller tiles through
    // heightForWidth().
    return {count * tileSizes[0] + (count - 1) * spacing + margin, tileSizes[0] + margin};
}

// One tile of the smallest size is enough, so a long row does not force its container to be wide.
QSize WatermarkStrip::minimumSizeHint() const { return {tileSizes[std::size(tileSizes) - 1] + margin, 0}; }

void WatermarkStrip::resizeEvent(QResizeEvent*) { relayout(); }

void WatermarkStrip::relayout() {
    m_tileSize = tileSizeFor(width());
    // Centres the row in any spare height and keeps it at the top when there is too little.
    const int top = std::max(0, (height() - m_tileSize - margin) / 2);
    int x = 0;
    auto place = [&](QWidget* tile) {
        tile->move(x, top);
        // The step counts the square and the gap but not the tile's margin, so the margin of one
        // tile reaches into the space before the next.
        x += m_tileSize + spacing;
    };
    for (auto& [id, tile] : m_tiles) {
        tile->setTileSize(m_tileSize);
        place(tile);
    }
    m_add->setTileSize(m_tileSize);
    if (m_canAdd) place(m_add);
}

void WatermarkStrip::deleteSelected() {
    auto found = std::find_if(m_tiles.begin(), m_tiles.end(), [&](const auto& t) { return t.first == m_selectedId; });
    // An unknown selection or an empty image slot is left alone.
    if (found == m_tiles.end() || found->second->isEmptySlot()) return;
    if (m_actions.remove) m_actions.remove(m_selectedId);
}

void WatermarkStrip::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Delete || event->key() == Qt::Key_Backspace) {
        // Both keys are consumed even if nothing could be removed; other keys go on to the base
        // class.
        deleteSelected();
        return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace pluff
