/*
 * Builds a scrolling row of selectable cells beside an add button, and paints the band that marks
 * a selected one. New items replace the cells, while a theme change or a new selection only
 * restyles them; both routes go through applyTheme(), which sets the spacing, gives each cell its
 * look and then sizes the row. A click goes from the cell to select(), which stores the selection
 * through setSelection() and then emits the signal, so a selection set from outside emits nothing.
 * The strip sizes the row itself, and its event filter repeats that when the viewport or the
 * cells' layout changes.
 */
#include "Pluff/Interface/Widgets/StripBar.h"

#include "Pluff/Interface/Widgets/InspectorControls.h"
#include "Pluff/Interface/Widgets/PluffState.h"
#include "Pluff/Interface/Widgets/Symbols.h"
#include "Pluff/Interface/Widgets/ViewEffects.h"
#include "Pluff/Interface/Widgets/WindowBackgrounds.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>

namespace pluff {

QPainterPath selectionShape(const QRectF& rect, qreal cornerRadius) {
    QPainterPath path;
    if (cornerRadius > 0) {
        path.addRoundedRect(rect, cornerRadius, cornerRadius);
    } else {
        path.addRect(rect);
    }
    return path;
}

void paintSelectionBand(QPainter& painter, const QRectF& rect, qreal cornerRadius, bool innerLine, bool dark,
                        const QColor& accent) {
    constexpr qreal accentLineWidth = 3;
    constexpr qreal innerLineWidth = 1;
    // Each line lies inside the edge it follows: the ring between an outline and the same outline
    // inset by the line's width (corner radius shrinking with it), filled.
    auto ring = [&](qreal inset, qreal width) {
        // With a corner radius of 8, the accent ring lies between outlines of radius 8 and 5, and
        // the inner line (inset 3, width 1) between radius 5 and 4. The clamp to 0 turns the inner
        // outlines square once the insets use up the radius.
        const QRectF outer = rect.adjusted(inset, inset, -inset, -inset);
        const QRectF inner = outer.adjusted(width, width, -width, -width);
        return selectionShape(outer, std::max<qreal>(0, cornerRadius - inset))
            .subtracted(selectionShape(inner, std::max<qreal>(0, cornerRadius - inset - width)));
    };
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(ring(0, accentLineWidth), accent);
    if (innerLine)
        painter.fillPath(ring(accentLineWidth, innerLineWidth), dark ? QColor(Qt::black) : QColor(Qt::white));
    painter.restore();
}

// One item: its content clipped to the rounded shape, the band over it while selected.
class StripBar::Cell : public QWidget {
public:
    Cell(StripBar& strip, QString id, QWidget* content) : m_strip(strip), m_id(std::move(id)), m_content(content) {
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(content);
        // The band is a child of the cell but not in its layout, so it can cover the content
        // instead of taking space beside it.
        m_band = new Band(*this);
    }
    const QString& id() const { return m_id; }
    bool selected() const { return m_selected; }
    void setLook(bool selected, qreal radius) {
        m_selected = selected;
        m_radius = radius;
        applyMask();
        m_band->update();
    }

protected:
    // No layout manages the band, so its geometry is set here, and it is raised again above the
    // content. The mask is a fixed region in cell coordinates and has to be rebuilt for each size.
    void resizeEvent(QResizeEvent*) override {
        m_band->setGeometry(rect());
        m_band->raise();
        applyMask();
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        // Releasing outside the cell cancels the click.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) m_strip.select(m_id);
    }
    // Accepted so that the press stops at the cell instead of passing on to its parents.
    void mousePressEvent(QMouseEvent* event) override { event->accept(); }

private:
    class Band : public QWidget {
    public:
        explicit Band(Cell& cell) : QWidget(&cell), m_cell(cell) { setAttribute(Qt::WA_TransparentForMouseEvents); }

    protected:
        void paintEvent(QPaintEvent*) override {
            // Selection and radius are read from the cell at paint time, which is why setLook()
            // needs only an update().
            if (!m_cell.m_selected) return;
            QPainter painter(this);
            paintSelectionBand(painter, QRectF(rect()), m_cell.m_radius, true, isDarkPalette(palette()),
                               palette().color(QPalette::Active, QPalette::Highlight));
        }

    private:
        Cell& m_cell;
    };

    void applyMask() {
        if (m_radius <= 0) {
            // Without this, a mask from an earlier, larger radius would go on clipping the cell.
            clearMask();
            return;
        }
        setMask(QRegion(selectionShape(QRectF(rect()), m_radius).toFillPolygon().toPolygon()));
    }

    StripBar& m_strip;
    QString m_id;
    QWidget* m_content;
    Band* m_band;
    bool m_selected = false;
    qreal m_radius = 0;
};

// The state is held by reference, so it has to outlive the strip.
StripBar::StripBar(ItemContent itemContent, PluffState* state, QWidget* parent)
    : QWidget(parent), m_itemContent(std::move(itemContent)), m_state(state ? *state : PluffState::shared()),
      m_scroll(new QScrollArea), m_row(new QWidget), m_add(new QToolButton) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(5, 5, 5, 5);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_scroll->setWidgetResizable(false); // the row keeps the width of its cells (updateRowSize)
    applyTransparentScrollBackground(*m_scroll);
    auto* rowLayout = new QHBoxLayout(m_row);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    rowLayout->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_scroll->setWidget(m_row);
    m_row->setAutoFillBackground(false); // the scroll area turned it on
    layout->addWidget(m_scroll, 1);

    m_add->setIcon(symbolIcon("plus"));
    m_add->setIconSize(QSize(12, 12));
    m_add->setAutoRaise(true);
    m_add->setFixedSize(12, 12);
    m_add->setStyleSheet(QStringLiteral("QToolButton { border: none; padding: 0; }"));
    m_add->setAccessibleName(tr("Add"));
    connect(m_add, &QToolButton::clicked, this, [this] {
        // The action is looked up at the click, so it may be set, replaced or left empty after
        // construction.
        if (m_addAction) m_addAction();
    });
    m_addCell = new Rectangular(m_add);
    m_addCell->setCursor(Qt::PointingHandCursor);
    layout->addWidget(m_addCell);

    m_scroll->viewport()->installEventFilter(this);
    m_row->installEventFilter(this);
    connect(&m_state, &PluffState::themeChanged, this, &StripBar::applyTheme);
    applyTheme();
}

const PluffTheme& StripBar::theme() const { return m_state.theme(); }

// Also the common last step of rebuild() and setSelection(), so it must stay correct when called
// repeatedly and with no cells. The row is sized last because its width depends on the spacing set
// here.
void StripBar::applyTheme() {
    const int spacing = int(theme().stripBarItemSpacing);
    static_cast<QHBoxLayout*>(layout())->setSpacing(spacing);
    m_row->layout()->setSpacing(spacing);
    // An unset selection compares unequal to every identifier, so no cell is then marked.
    for (Cell* cell : m_cells) cell->setLook(m_selection == cell->id(), theme().stripBarItemCornerRadius);
    updateRowSize();
    update();
}

void StripBar::updateRowSize() {
    // The row is as wide as its cells at their own sizes, at least as wide as the view.
    int cells = 0;
    for (Cell* cell : m_cells) cells += cell->sizeHint().width();
    // Gaps lie only between cells: three cells of 80 with a spacing of 10 need 240 + 20 = 260. A
    // viewport of 200 then scrolls, while one of 400 stretches the row to 400 with the cells at
    // its left. The check for empty keeps the unsigned size() - 1 from wrapping round.
    if (!m_cells.empty()) cells += int(m_cells.size() - 1) * m_row->layout()->spacing();
    const QSize viewport = m_scroll->viewport()->size();
    m_row->resize(std::max(cells, viewport.width()), viewport.height());
    m_row->layout()->setGeometry(m_row->rect()); // cells in place now, for scrolling to one
}

// The row gets a layout request when a cell's size hint changes, so its width is computed again.
// The events are only observed and still reach their widgets.
bool StripBar::eventFilter(QObject* watched, QEvent* event) {
    if ((watched == m_scroll->viewport() && event->type() == QEvent::Resize) ||
        (watched == m_row && event->type() == QEvent::LayoutRequest))
        updateRowSize();
    return QWidget::eventFilter(watched, event);
}

// The selection is left alone: an identifier missing from the new items stays selected, and its
// cell is marked if it comes back.
void StripBar::setItems(const QStringList& ids) {
    m_items = ids;
    rebuild();
}

void StripBar::rebuild() {
    // Deleting a cell also takes it out of the row's layout and deletes its content with it.
    for (Cell* cell : m_cells) delete cell;
    m_cells.clear();
    auto* rowLayout = static_cast<QHBoxLayout*>(m_row->layout());
    for (const QString& id : m_items) {
        // Without a content function, each item gets a blank widget. Adding the cell to the layout
        // below makes it a child of the row.
        auto* cell = new Cell(*this, id, m_itemContent ? m_itemContent(id) : new QWidget);
        rowLayout->addWidget(cell);
        cell->show(); // at once: the layout places only shown cells
        m_cells.push_back(cell);
    }
    applyTheme();
}

void StripBar::setSelection(std::optional<QString> id) {
    if (id == m_selection) return;
    m_selection = std::move(id);
    // Must come before the scrolling, because it puts the cells in their final places.
    applyTheme();
    if (!m_selection) return;
    for (Cell* cell : m_cells) {
        if (cell->id() == *m_selection) {
            // Margins of 0 keep the scroll to the least needed. Among equal identifiers, only the
            // first cell is scrolled to.
            m_scroll->ensureWidgetVisible(cell, 0, 0);
            break;
        }
    }
}

void StripBar::select(const QString& id) {
    // The selection is set before the signal goes out, so a listener that writes the same
    // identifier back through setSelection() meets its early return and starts no loop.
    if (m_selection == id) return;
    setSelection(id);
    emit selectionChanged(id);
}

QWidget* StripBar::cell(int index) const {
    return index >= 0 && index < int(m_cells.size()) ? m_cells[size_t(index)] : nullptr;
}

bool StripBar::cellShowsBand(int index) const {
    return index >= 0 && index < int(m_cells.size()) && m_cells[size_t(index)]->selected();
}

void StripBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), theme().editorBackgroundColor);
}

void StripBar::resizeEvent(QResizeEvent* event) {
    // The 10 is the layout's margin of 5 above and below: a strip 60 high gets a 50 by 50 add
    // cell. Below a height of 10 the side stays at 0 rather than going negative.
    const int side = std::max(0, height() - 10);
    m_addCell->setFixedSize(side, side);
    QWidget::resizeEvent(event);
}

} // namespace pluff
