#pragma once
// A horizontal strip of selectable items with an add button at its end, and the selection band
// that marks a selected item (the effect tiles draw it too).
//
// StripBar: items are identifiers in order; `itemContent` makes the widget of each. Spacing, the
// item corner radius and the background come from the appearance state's theme
// (stripBarItemSpacing, stripBarItemCornerRadius, editorBackgroundColor) and follow it; 5 pixels
// of padding all round; the caller sets the height. Every cell is clipped to its rounded shape and
// wears the band (with the inner line) while its identifier is the selection — equal identifiers
// all do. Clicking a cell selects it (clicking the selected one keeps it). A selection that changes
// to an item scrolls the least that shows its cell; the same selection again, none, or one not
// among the items does not scroll. The "+" button, a 12-pixel symbol in a square cell
// (Rectangular), runs the add action when there is one.
//
// Selection band, drawn inside an item's rounded outline: the outer 3 pixels in the accent colour
// (the palette's highlight), then, with the inner line, 1 pixel of black in a dark palette and
// white in a light one. Radius 0 gives square corners.
//
// Main thread.

#include <QColor>
#include <QPainterPath>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QPainter;
class QScrollArea;
class QToolButton;

namespace pluff {

class PluffState;
class PluffTheme;

// The rounded outline of an item.
QPainterPath selectionShape(const QRectF& rect, qreal cornerRadius);
// Draws the band of a selected item inside `rect`.
void paintSelectionBand(QPainter& painter, const QRectF& rect, qreal cornerRadius, bool innerLine, bool dark,
                        const QColor& accent);

class StripBar : public QWidget {
    Q_OBJECT
public:
    using ItemContent = std::function<QWidget*(const QString& id)>;

    // `state`: none means the shared appearance state.
    explicit StripBar(ItemContent itemContent, PluffState* state = nullptr, QWidget* parent = nullptr);

    void setItems(const QStringList& ids);
    const QStringList& items() const { return m_items; }
    // The selection from outside (the binding's value).
    void setSelection(std::optional<QString> id);
    std::optional<QString> selection() const { return m_selection; }
    void setAddAction(std::function<void()> action) { m_addAction = std::move(action); }

    QScrollArea* scrollArea() const { return m_scroll; }
    QToolButton* addButton() const { return m_add; }
    // The cell of the item at `index`, and whether it shows the band.
    QWidget* cell(int index) const;
    bool cellShowsBand(int index) const;

signals:
    // The user clicked an item; the selection is already that item.
    void selectionChanged(const QString& id);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    class Cell;
    void rebuild();
    void applyTheme();
    void updateRowSize();
    void select(const QString& id);
    const PluffTheme& theme() const;

    ItemContent m_itemContent;
    PluffState& m_state;
    QStringList m_items;
    std::optional<QString> m_selection;
    std::function<void()> m_addAction;
    QScrollArea* m_scroll;
    QWidget* m_row;
    QWidget* m_addCell;
    QToolButton* m_add;
    std::vector<Cell*> m_cells;
};

} // namespace pluff
