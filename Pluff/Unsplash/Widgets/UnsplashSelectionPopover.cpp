/*
 * Lists the picked photos in a popup grid, where they can be unpicked one by one or all together.
 * The model's selection is the single source: fill() discards the cells and builds new ones from
 * it, working out columns, cell size and list height as it goes. Buttons change only the model,
 * and its changed signal brings about the refill while the popup is visible. showBy() fills first
 * and then measures and places the popup, because its size depends on the cells. Thumbnails that
 * arrive later just repaint the cells.
 */
#include "Pluff/Unsplash/Widgets/UnsplashSelectionPopover.h"

#include "Pluff/Interface/Widgets/ImageHelpers.h"
#include "Pluff/Interface/Widgets/ShownText.h"
#include "Pluff/Interface/Widgets/Symbols.h"
#include "Pluff/Interface/Widgets/TextStyles.h"
#include "Pluff/Unsplash/UnsplashLayout.h"
#include "Pluff/Unsplash/Widgets/UnsplashThumbnails.h"

#include <QCoreApplication>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace pluff {

namespace {

constexpr int padding = 14;
constexpr int spacing = 8;
constexpr int minimumColumn = 72;
// Above this height the list stops growing and scrolls.
constexpr int maximumListHeight = 280;

} // namespace

// One picked photo: its thumbnail cropped to 4:3, the remove button at the top right, and the
// photographer's name at the bottom left while the pointer is over it.
class UnsplashSelectionPopover::Cell final : public QWidget {
public:
    // The cell keeps its own copy of the photo, so it does not depend on the model's selection,
    // which may change while the cell still exists.
    Cell(UnsplashSelectionPopover& popover, const UnsplashPhoto& photo, int width, QWidget* parent)
        : QWidget(parent), m_popover(popover), m_photo(photo) {
        setObjectName(QStringLiteral("pluff-unsplash-selection-cell"));
        // Whole-number 4:3, rounded down: a width of 94 gives a height of 70.
        setFixedSize(width, width * 3 / 4);
        // Makes Qt send the hover events that event() turns into m_hovered; without it the name
        // would not appear.
        setAttribute(Qt::WA_Hover);
        setAccessibleName(QString::fromStdString(photo.altDescription.value_or(photo.user.name)));
        setToolTip(shownToolTip(QString::fromStdString(photo.user.name)));
        m_remove = new QToolButton(this);
        m_remove->setObjectName(QStringLiteral("pluff-unsplash-selection-remove"));
        m_remove->setAutoRaise(true);
        m_remove->setIcon(QIcon(symbolPixmap("xmark.circle.fill", QSize(16, 16), QColor(255, 255, 255), devicePixelRatioF())));
        m_remove->setIconSize(QSize(16, 16));
        m_remove->setStyleSheet(QStringLiteral("QToolButton { border: none; border-radius: 9px; background: rgba(0, 0, 0, 153); }"));
        m_remove->setFixedSize(18, 18);
        // Leaves 3 points to the top and right edges: in a cell 94 wide the button runs from 73 to
        // 91.
        m_remove->move(width - 18 - 3, 3);
        const QString label = unsplashText("Remove from Selection", "Selected Photos popover: unselect this photo");
        m_remove->setToolTip(label);
        m_remove->setAccessibleName(label);
        m_remove->setEnabled(!popover.m_model.isDownloading());
        // The delayed call captures the popover and a copy of the photo instead of the cell, which
        // may be gone by then. With the popover as its context, the call is dropped if the popover
        // is destroyed first.
        connect(m_remove, &QToolButton::clicked, this, [this] {
            // Later: the cell that holds the button goes with the list's refill.
            QTimer::singleShot(0, &m_popover, [popover = &m_popover, photo = m_photo] { popover->m_model.deselect(photo); });
        });
    }

    bool hovered() const { return m_hovered; }

protected:
    bool event(QEvent* event) override {
        if (event->type() == QEvent::HoverEnter || event->type() == QEvent::HoverLeave) {
            m_hovered = event->type() == QEvent::HoverEnter;
            update();
        }
        return QWidget::event(event);
    }

    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        const QRectF bounds(rect());
        QPainterPath rounded;
        rounded.addRoundedRect(bounds, 6, 6);
        painter.setClipPath(rounded);
        // The placeholder goes underneath and stays visible until the loader has an image; its
        // loaded signal then repaints the cell.
        painter.fillRect(bounds, unsplashPlaceholderColor(m_photo, palette()));
        if (const QImage* image = m_popover.m_thumbnails.image(m_photo)) drawImageFilling(painter, *image, bounds);
        if (!m_hovered) return;
        // The name's badge: one line, shortened to the cell, as plain text.
        const QFont font = textStyleFont(TextStyle::caption);
        const QFontMetrics metrics(font);
        // The badge keeps 3 points from each side of the cell and 4 around its text: a cell 94
        // wide leaves 80 for the name, and the badge is then at most 88 wide.
        const int room = width() - 2 * 3 - 2 * 4;
        const QString name = metrics.elidedText(QString::fromStdString(m_photo.user.name), Qt::ElideRight, room);
        const QRectF badge(3, height() - 3 - (metrics.height() + 4), metrics.horizontalAdvance(name) + 8, metrics.height() + 4);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0, 0, 0, 140));
        painter.drawRoundedRect(badge, 4, 4);
        painter.setFont(font);
        painter.setPen(Qt::white);
        painter.drawText(badge, Qt::AlignCenter | Qt::TextSingleLine, name);
    }

private:
    UnsplashSelectionPopover& m_popover;
    UnsplashPhoto m_photo;
    QToolButton* m_remove = nullptr;
    bool m_hovered = false;
};

// As a Qt::Popup window it is closed by Qt when the user clicks outside it.
UnsplashSelectionPopover::UnsplashSelectionPopover(UnsplashSearchModel& model, EditHistory& history,
                                                   UnsplashThumbnailLoader& thumbnails, QWidget* window)
    : QFrame(window, Qt::Popup), m_model(model), m_history(history), m_thumbnails(thumbnails) {
    setObjectName(QStringLiteral("pluff-unsplash-selection"));
    setFrameShape(QFrame::StyledPanel);
    // With the width fixed, adjustSize() in fill() changes only the height.
    setFixedWidth(popoverWidth);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(padding, padding, padding, padding);
    column->setSpacing(10);
    auto* heading = new QLabel(unsplashText("Selected Photos", "Title of the popover listing the picked Unsplash photos"), this);
    heading->setFont(textStyleFont(TextStyle::headline));
    column->addWidget(heading);
    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("pluff-unsplash-selection-list"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setWidgetResizable(true);
    // Created without a parent because setWidget() below takes ownership; the layout is installed
    // before that call, as QScrollArea expects.
    m_grid = new QWidget;
    m_layout = new QGridLayout(m_grid);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(spacing);
    m_layout->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
    m_scroll->setWidget(m_grid);
    column->addWidget(m_scroll);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    m_deselectAll = new QPushButton(unsplashText("Deselect All"), this);
    m_deselectAll->setObjectName(QStringLiteral("pluff-unsplash-deselect-all"));
    // The history is passed along here, while a cell's remove button calls deselect() without it.
    connect(m_deselectAll, &QPushButton::clicked, this, [this] { m_model.deselectAll(&m_history); });
    row->addWidget(m_deselectAll);
    column->addLayout(row);
    // Changes while hidden can be ignored, since showBy() fills the list again before showing it.
    connect(&m_model, &UnsplashSearchModel::changed, this, [this] {
        if (isVisible()) fill();
    });
    connect(&m_thumbnails, &UnsplashThumbnailLoader::loaded, this, [this] {
        for (QWidget* cell : m_cells) cell->update();
    });
}

// Old cells leave the layout and are hidden at once, because deleteLater() frees them only back in
// the event loop and until then they would show among the new ones.
void UnsplashSelectionPopover::fill() {
    for (QWidget* cell : m_cells) {
        m_layout->removeWidget(cell);
        cell->hide();
        cell->deleteLater();
    }
    m_cells.clear();
    // Columns of at least 72 points sharing the room, less the scroll bar's when the list scrolls.
    const auto& selection = m_model.selection();
    int room = popoverWidth - 2 * padding, columns = 1, cellWidth = 0, listHeight = 0;
    // The first pass assumes no scroll bar; the second, run only if the list is too high, gives up
    // the bar's width and keeps its result either way. With a room of 300, (300 + 8) / 80 gives 3
    // columns of (300 - 16) / 3 = 94. Ten photos then need 4 rows, 4 * 70 + 3 * 8 = 304, which is
    // over 280, so the second pass runs.
    for (const bool scrolls : {false, true}) {
        if (scrolls) room -= m_scroll->verticalScrollBar()->sizeHint().width();
        // Each column brings one gap but the last needs none, hence the added spacing; at least
        // one column keeps the divisions below valid.
        columns = std::max(1, (room + spacing) / (minimumColumn + spacing));
        cellWidth = (room - spacing * (columns - 1)) / columns;
        const int rows = (int(selection.size()) + columns - 1) / columns;
        // An empty selection needs its own case, as the formula would give -8 for no rows.
        listHeight = rows == 0 ? 0 : rows * (cellWidth * 3 / 4) + (rows - 1) * spacing;
        if (listHeight <= maximumListHeight) break;
    }
    for (std::size_t i = 0; i < selection.size(); ++i) {
        auto* cell = new Cell(*this, selection[i], cellWidth, m_grid);
        // Fills row by row: with 3 columns, index 4 lands in row 1, column 1.
        m_layout->addWidget(cell, int(i) / columns, int(i) % columns);
        m_cells.push_back(cell);
    }
    m_scroll->setFixedHeight(std::min(maximumListHeight, listHeight));
    // A start or end of a download reaches this button and the cells' remove buttons through a
    // refill.
    m_deselectAll->setEnabled(!m_model.isDownloading() && !selection.empty());
    adjustSize();
}

// A popup is placed in screen coordinates, so the anchor and the window bounds are both mapped to
// them before unsplashPopoverFrame() computes the position.
void UnsplashSelectionPopover::showBy(QWidget& anchor) {
    fill();
    QWidget* window = anchor.window();
    const QRect anchorRect(anchor.mapToGlobal(QPoint(0, 0)), anchor.size());
    const QRect bounds(window->mapToGlobal(QPoint(0, 0)), window->size());
    const QSize size = sizeHint();
    const Rect placed = unsplashPopoverFrame(Size{double(size.width()), double(size.height())},
                                             Rect(anchorRect.x(), anchorRect.y(), anchorRect.width(), anchorRect.height()),
                                             Rect(bounds.x(), bounds.y(), bounds.width(), bounds.height()));
    move(int(placed.origin.x), int(placed.origin.y));
    show();
}

} // namespace pluff
