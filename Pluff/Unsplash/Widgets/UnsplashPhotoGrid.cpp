/*
 * Shows the search model's photos in a list view laid out as a grid, with a delegate painting the
 * tiles. follow() brings the list model up to date, fits the columns and later asks for more
 * photos if the last tile shows. Painting and hit testing both go through photoFrame() and
 * creditLine(), so a link is clickable just where it is drawn. Picks and the hovered photo are
 * kept in the search model, not in the view's own selection, and follow() must run after that
 * model changes for the tiles to show it.
 */
#include "Pluff/Unsplash/Widgets/UnsplashPhotoGrid.h"

#include "Pluff/Interface/Widgets/ImageHelpers.h"
#include "Pluff/Interface/Widgets/TextStyles.h"
#include "Pluff/Preview/PreviewLayout.h"
#include "Pluff/Unsplash/UnsplashConfiguration.h"
#include "Pluff/Unsplash/Widgets/UnsplashDragOut.h"
#include "Pluff/Unsplash/Widgets/UnsplashThumbnails.h"

#include <QAbstractListModel>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTimer>

namespace pluff {

namespace {

// Half the space between tiles lies inside each grid slot, around its tile.
constexpr int gutter = 8;
constexpr double infoPadding = 10;

// Where the photo stands in its tile: its own shape (4:3 when cropped or of no size), as large as
// the tile allows, centred.
QRectF photoShape(const QRectF& tile, const UnsplashPhoto& photo, bool cropped) {
    // A photo of 3000 by 4000 in a tile of 200 by 150 has a ratio of 0.75: at full width it would
    // be 267 high, so it is fitted by height instead, to 112.5 by 150.
    const double ratio = !cropped && photo.width > 0 && photo.height > 0 ? double(photo.width) / double(photo.height)
                                                                         : 4.0 / 3.0;
    QSizeF shape(tile.width(), tile.width() / ratio);
    if (shape.height() > tile.height()) shape = QSizeF(tile.height() * ratio, tile.height());
    return QRectF(tile.center().x() - shape.width() / 2, tile.center().y() - shape.height() / 2, shape.width(),
                  shape.height());
}

QFont captionFont() { return textStyleFont(TextStyle::caption); }

// The strip's two lines over the bottom of the photo: the credit, then the pixel size.
struct InfoStrip {
    QRectF band;        // the gradient behind the lines
    QPointF creditTop;  // the first line's top-left
    QRectF sizeLine;
    double width = 0;   // of the lines
};

InfoStrip infoStrip(const QRectF& frame) {
    const double line = QFontMetricsF(captionFont()).height();
    InfoStrip strip;
    strip.band = QRectF(frame.left(), frame.bottom() - (24 + 2 * line + 1 + 8), frame.width(), 24 + 2 * line + 1 + 8);
    // A very narrow photo would otherwise give a negative width for the text.
    strip.width = std::max(0.0, frame.width() - 2 * infoPadding);
    strip.creditTop = QPointF(frame.left() + infoPadding, frame.bottom() - 8 - 2 * line - 1);
    strip.sizeLine = QRectF(frame.left() + infoPadding, frame.bottom() - 8 - line, strip.width, line);
    return strip;
}

CreditText tileCredit(const UnsplashPhoto& photo) {
    return unsplashCreditText(QString::fromStdString(photo.user.name), photo.user.links.html, unsplashHomeURL(unsplashSettings()));
}

} // namespace

// MARK: - Photos

class UnsplashPhotoGrid::Photos final : public QAbstractListModel {
public:
    // Keeps its own copy of the photos, because a Qt model may change its row count only between
    // the begin and end calls, while the search model's list has already changed by the time
    // follow() runs.
    explicit Photos(UnsplashSearchModel& model, QObject* parent) : QAbstractListModel(parent), m_model(model) {}
    int rowCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : int(m_shown.size()); }
    QVariant data(const QModelIndex& index, int role) const override {
        const UnsplashPhoto* shown = photo(index.row());
        if (!index.isValid() || !shown) return {};
        if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
            return QString::fromStdString(shown->altDescription.value_or(shown->user.name));
        if (role == Qt::UserRole) return QString::fromStdString(shown->id);
        return {};
    }
    // The pointer leads into the copied list and holds only until the next follow(). Rows out of
    // range, such as the -1 of an invalid index, give null.
    const UnsplashPhoto* photo(int row) const {
        return row >= 0 && row < int(m_shown.size()) ? &m_shown[std::size_t(row)] : nullptr;
    }
    // A new generation or a shorter list resets the view. A longer one of the same generation only
    // inserts: going from 20 to 40 photos adds rows 20 to 39 and keeps the scroll position. An
    // equal count just has the tiles drawn again.
    void follow(int generation) {
        const auto& photos = m_model.photos();
        if (generation != m_generation || photos.size() < m_shown.size()) {
            beginResetModel();
            m_shown = photos;
            m_generation = generation;
            endResetModel();
        } else if (photos.size() > m_shown.size()) {
            beginInsertRows({}, int(m_shown.size()), int(photos.size()) - 1);
            // Rows already shown are not announced as changed, so within a generation the list is
            // expected to grow only at its end.
            m_shown = photos;
            endInsertRows();
        } else if (!m_shown.empty()) {
            emit dataChanged(index(0), index(int(m_shown.size()) - 1));
        }
    }

private:
    UnsplashSearchModel& m_model;
    std::vector<UnsplashPhoto> m_shown;
    int m_generation = -1;
};

// MARK: - Tile

class UnsplashPhotoGrid::Tile final : public QStyledItemDelegate {
public:
    explicit Tile(UnsplashPhotoGrid& grid) : QStyledItemDelegate(&grid), m_grid(grid) {}

    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override { return m_grid.gridSize(); }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const UnsplashPhoto* photo = m_grid.photo(index.row());
        if (!photo) return;
        UnsplashSearchModel& model = m_grid.m_parts.model;
        // Taken from the grid rather than from the option's rectangle, so that the tile is painted
        // where creditLine() and linkAt() expect it.
        const QRectF frame = m_grid.photoFrame(index.row());
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setRenderHint(QPainter::SmoothPixmapTransform);
        QPainterPath rounded;
        rounded.addRoundedRect(frame, 10, 10);
        // Gives the thumbnail and the info strip the photo's round corners.
        painter->setClipPath(rounded);
        painter->fillRect(frame, unsplashPlaceholderColor(*photo, option.palette));
        // Without an image yet the placeholder stays; the loader's loaded signal repaints the
        // viewport later.
        if (const QImage* image = m_grid.m_parts.thumbnails.image(*photo)) drawImageFilling(*painter, *image, frame);
        const bool selected = model.isSelected(*photo);
        // There is a credit line only for a picked or hovered photo, so this test decides on the
        // whole strip, pixel size included.
        if (const auto credit = m_grid.creditLine(index.row())) {
            const InfoStrip strip = infoStrip(frame);
            QLinearGradient shade(strip.band.topLeft(), strip.band.bottomLeft());
            shade.setColorAt(0, QColor(0, 0, 0, 0));
            shade.setColorAt(1, QColor(0, 0, 0, 166));
            painter->fillRect(strip.band, shade);
            std::optional<QPointF> pointer;
            if (m_grid.m_pointer) pointer = QPointF(*m_grid.m_pointer);
            credit->paint(*painter, captionFont(), Qt::white, option.palette.color(QPalette::Highlight).lighter(150),
                          pointer);
            QFont digits = captionFont();
            painter->setFont(digits);
            painter->setPen(QColor(255, 255, 255, 204));
            painter->drawText(strip.sizeLine, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                              QString::fromStdString(pixelSizeText({photo->width, photo->height})));
        }
        // The focus ring lies outside the frame and would be cut off by the clip.
        painter->setClipping(false);
        if (selected) {
            const QColor accent = option.palette.color(QPalette::Highlight);
            // A stroke 3 wide, inset by 1.5, fills just the outermost 3 of the frame; the radius
            // shrinks by the same 1.5, from 10 to 8.5.
            QPainterPath inside;
            inside.addRoundedRect(frame.adjusted(1.5, 1.5, -1.5, -1.5), 8.5, 8.5);
            painter->strokePath(inside, QPen(accent, 3, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
            const QRectF mark(frame.right() - 6 - 22, frame.top() + 6, 22, 22);
            painter->setPen(Qt::NoPen);
            painter->setBrush(QColor(0, 0, 0, 64));
            painter->drawEllipse(mark.adjusted(-1, -1, 1, 1));
            painter->setBrush(accent);
            painter->drawEllipse(mark);
            painter->setPen(QPen(Qt::white, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            QPainterPath tick;
            tick.moveTo(mark.left() + 6, mark.center().y());
            tick.lineTo(mark.left() + 9.5, mark.bottom() - 7);
            tick.lineTo(mark.right() - 5.5, mark.top() + 7);
            painter->setBrush(Qt::NoBrush);
            painter->drawPath(tick);
        }
        if (option.state & QStyle::State_HasFocus) {
            // The keyboard's tile: a ring in the accent colour in the gap around the photo, apart
            // from the pick's stroke inside it.
            painter->setPen(QPen(option.palette.color(QPalette::Highlight), 2));
            painter->setBrush(Qt::NoBrush);
            // The ring is 2 wide and centred 3.5 outside the frame, so it reaches 4.5 out and
            // stays within the gutter of 8.
            painter->drawRoundedRect(frame.adjusted(-3.5, -3.5, 3.5, 3.5), 13, 13);
        }
        painter->restore();
    }

private:
    UnsplashPhotoGrid& m_grid;
};

// MARK: - Grid

UnsplashPhotoGrid::UnsplashPhotoGrid(Parts parts, QWidget* parent)
    : QListView(parent), m_parts(std::move(parts)), m_photos(new Photos(m_parts.model, this)) {
    setObjectName(QStringLiteral("pluff-unsplash-grid"));
    setModel(m_photos);
    setItemDelegate(new Tile(*this));
    setViewMode(QListView::IconMode);
    setResizeMode(QListView::Adjust);
    setMovement(QListView::Static);
    setUniformItemSizes(true);
    setSpacing(0);
    // The search model holds the picks; a selection in the view as well would be a second one to
    // keep in step.
    setSelectionMode(QAbstractItemView::NoSelection);
    // Without tracking, moves with no button down wouldn't arrive, and neither hovering nor the
    // link cursor would work.
    setMouseTracking(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    viewport()->setAttribute(Qt::WA_Hover);
    viewport()->setAutoFillBackground(false);
    setDragEnabled(true);
    connect(this, &QListView::clicked, this, [this](const QModelIndex& index) {
        if (!UnsplashDragSource::shared().acceptsClicks()) return; // the end of a drag is no click
        if (const UnsplashPhoto* shown = photo(index.row())) m_parts.model.toggleSelection(*shown);
    });
    connect(this, &QListView::entered, this, [this](const QModelIndex& index) {
        if (const UnsplashPhoto* shown = photo(index.row())) m_parts.model.setHoveredPhotoID(shown->id);
    });
    // The whole viewport is repainted, as the handler doesn't look up which tile the image belongs
    // to.
    connect(&m_parts.thumbnails, &UnsplashThumbnailLoader::loaded, viewport(), [this] { viewport()->update(); });
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { loadMoreWhenLastShows(); });
    layOutColumns();
}

void UnsplashPhotoGrid::follow() {
    m_photos->follow(m_parts.model.generation());
    layOutColumns(); // the rows may now overflow, or no longer
    viewport()->update();
    // Put off until control is back in the event loop, so that the view has taken in the new rows
    // and grid size before the last tile's place is read, and the model isn't asked for more from
    // within its own update. The timer is dropped if the grid is destroyed first.
    QTimer::singleShot(0, this, [this] { loadMoreWhenLastShows(); });
}

const UnsplashPhoto* UnsplashPhotoGrid::photo(int row) const { return m_photos->photo(row); }

// In viewport coordinates, so it shifts with scrolling and must be asked for anew each time. A
// slot 216 wide loses 8 on each side, leaving a tile of 200.
QRectF UnsplashPhotoGrid::photoFrame(int row) const {
    const UnsplashPhoto* shown = photo(row);
    if (!shown) return {};
    const QRectF tile = QRectF(visualRect(m_photos->index(row))).adjusted(gutter, gutter, -gutter, -gutter);
    return photoShape(tile, *shown, m_parts.cropsThumbnails());
}

// Laid out on each call, so it always matches the current scroll position, pick and hover. No
// value means the tile shows no strip and has no links.
std::optional<CreditLine> UnsplashPhotoGrid::creditLine(int row) const {
    const UnsplashPhoto* shown = photo(row);
    if (!shown) return std::nullopt;
    const bool showsInfo = m_parts.model.isSelected(*shown) || m_parts.model.hoveredPhotoID() == shown->id;
    if (!showsInfo) return std::nullopt;
    const InfoStrip strip = infoStrip(photoFrame(row));
    return CreditLine::layout(tileCredit(*shown), captionFont(), strip.creditTop, strip.width,
                              unsplashWebBaseURL(unsplashSettings()));
}

void UnsplashPhotoGrid::layOutColumns() {
    // The scroll bar shows only when the rows overflow; then the columns share the width beside
    // it. (Its policy is set here rather than left to the list, which would keep room for it at
    // all times.) A row wraps once it reaches the viewport's last pixel.
    const QMargins margins = viewportMargins();
    // The current margins and a bar that is now shown are added back, so the result depends only
    // on the widget's size. Otherwise each layout would start from the outcome of the last and
    // could flip between bar and no bar.
    const QSize room = maximumViewportSize().grownBy(margins) +
                       QSize(verticalScrollBarPolicy() == Qt::ScrollBarAlwaysOn ? verticalScrollBar()->sizeHint().width() : 0, 0);
    const int count = m_photos->rowCount({});
    bool scrolls = false;
    int available = room.width();
    // Tried without the bar first; if the rows don't fit, the second pass stands whatever its
    // height.
    for (const bool withBar : {false, true}) {
        scrolls = withBar;
        available = room.width() - (withBar ? verticalScrollBar()->sizeHint().width() : 0);
        m_columns = unsplashGridColumns(available);
        // Rounds up: 13 photos in 4 columns make (13 + 3) / 4 = 4 rows.
        const int rows = (count + m_columns.count - 1) / m_columns.count;
        // With cells 150 high, 4 rows take 12 + 4 * 166 = 676. The top margin is 12 because the
        // first slot brings 8 of the 20 itself.
        const int height = 20 - gutter + rows * (int(m_columns.cellHeight) + 2 * gutter);
        if (height <= room.height()) break;
    }
    const QSize slot(int(m_columns.cellWidth) + 2 * gutter, int(m_columns.cellHeight) + 2 * gutter);
    const int left = std::max(0, int(m_columns.left) - gutter);
    // With 900 available, a left margin of 12 and 4 slots of 216, this gives 23. The viewport is
    // then 865 wide, one pixel more than its columns, which keeps the fourth from wrapping.
    const int right = std::max(0, available - left - m_columns.count * slot.width() - 1);
    const QMargins wanted(left, 20 - gutter, right, 0);
    const Qt::ScrollBarPolicy policy = scrolls ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff;
    // Each setting is touched only when it differs. Changing the margins resizes the viewport,
    // which leads back here through viewportEvent(), and the equal values end that round.
    if (verticalScrollBarPolicy() != policy) setVerticalScrollBarPolicy(policy);
    if (gridSize() != slot) setGridSize(slot);
    if (margins != wanted) setViewportMargins(wanted);
}

bool UnsplashPhotoGrid::viewportEvent(QEvent* event) {
    // The list handles the resize first, so the columns are fitted to a view that already knows
    // its new size.
    const bool handled = QListView::viewportEvent(event);
    if (event->type() == QEvent::Resize) {
        layOutColumns();
        loadMoreWhenLastShows();
    }
    return handled;
}

std::optional<QUrl> UnsplashPhotoGrid::linkAt(QPoint point) const {
    const QModelIndex index = indexAt(point);
    if (!index.isValid()) return std::nullopt;
    const auto line = creditLine(index.row());
    return line ? line->linkAt(QPointF(point)) : std::nullopt;
}

void UnsplashPhotoGrid::mousePressEvent(QMouseEvent* event) {
    // Any press replaces the remembered link, and a button other than the left clears it.
    m_pressedLink = event->button() == Qt::LeftButton ? linkAt(event->position().toPoint()) : std::nullopt;
    if (m_pressedLink) return event->accept(); // a link is no pick and no drag
    // Remembered for startDrag(), which isn't told where the drag began.
    m_pressed = indexAt(event->position().toPoint());
    QListView::mousePressEvent(event);
}

void UnsplashPhotoGrid::mouseMoveEvent(QMouseEvent* event) {
    // The tiles read this position to underline the link under it, so each move needs a repaint.
    m_pointer = event->position().toPoint();
    viewport()->setCursor(linkAt(*m_pointer) ? Qt::PointingHandCursor : Qt::ArrowCursor);
    viewport()->update();
    if (m_pressedLink) return event->accept();
    QListView::mouseMoveEvent(event);
}

void UnsplashPhotoGrid::mouseReleaseEvent(QMouseEvent* event) {
    if (m_pressedLink) {
        const auto link = std::exchange(m_pressedLink, std::nullopt);
        // As with a button, the link opens only if the release is over the same one; moving away
        // before letting go cancels it.
        if (linkAt(event->position().toPoint()) == link) openCreditLink(*link);
        return event->accept();
    }
    QListView::mouseReleaseEvent(event);
}

void UnsplashPhotoGrid::startDrag(Qt::DropActions) {
    const UnsplashPhoto* pressed = photo(m_pressed.row());
    if (!pressed || m_parts.model.isDownloading()) return;
    // Copied because the drag runs its own event loop, in which follow() may replace the list that
    // the pointer leads into.
    const UnsplashPhoto dragged = *pressed;
    UnsplashDragSource::shared().beginDrag(dragged, m_parts.model.selection(), *this, m_parts.client);
}

void UnsplashPhotoGrid::leaveEvent(QEvent* event) {
    // Both are cleared, or the last tile would keep its strip and underline after the pointer has
    // gone.
    m_pointer.reset();
    m_parts.model.setHoveredPhotoID(std::nullopt);
    QListView::leaveEvent(event);
}

void UnsplashPhotoGrid::loadMoreWhenLastShows() {
    const int count = m_photos->rowCount({});
    if (count == 0) return;
    const QModelIndex last = m_photos->index(count - 1);
    // Runs on scrolling, resizing and each follow(), so the same last photo can be passed many
    // times. It also covers results too few to fill the view, where no scrolling would ever ask
    // for more.
    if (viewport()->rect().intersects(visualRect(last))) m_parts.model.loadMoreIfNeeded(*m_photos->photo(count - 1));
}

} // namespace pluff
