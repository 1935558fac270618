/*
 * Lets the user reorder sections by dragging their cards. A drag source on each row filters the
 * mouse events of the row and its descendants, and once the pointer has moved far enough it hands
 * the press point to the shared drag object. That object uses the registered card, header and
 * content widgets to decide whether the press may start a drag and what picture to show. It then
 * runs the drag to its end, with the dragged identifier set for exactly that time.
 */
#include "Pluff/Interface/Widgets/InspectorSectionDrag.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QChildEvent>
#include <QComboBox>
#include <QDrag>
#include <QLineEdit>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QTextEdit>

#include <cmath>

namespace pluff {

namespace {

bool isControl(const QWidget* widget) {
    return qobject_cast<const QAbstractButton*>(widget) || qobject_cast<const QComboBox*>(widget) ||
           qobject_cast<const QLineEdit*>(widget) || qobject_cast<const QAbstractSlider*>(widget) ||
           qobject_cast<const QAbstractSpinBox*>(widget) || qobject_cast<const QTextEdit*>(widget) ||
           qobject_cast<const QPlainTextEdit*>(widget);
}

// Prefers the contents widget of the nearest scroll area around the card, so that positions are
// relative to the whole scrolled list. Without one it falls back to the parent, and for a card
// with no parent to the card itself.
QWidget* containerOf(QWidget* card) {
    for (QWidget* widget = card->parentWidget(); widget; widget = widget->parentWidget()) {
        if (auto* scroll = qobject_cast<QScrollArea*>(widget)) {
            if (scroll->widget() && scroll->widget()->isAncestorOf(card)) return scroll->widget();
        }
    }
    return card->parentWidget() ? card->parentWidget() : card;
}

} // namespace

InspectorSectionDrag& InspectorSectionDrag::shared() {
    // Created on first use and never deleted, so widgets destroyed late in shutdown can still
    // reach it.
    static auto* instance = new InspectorSectionDrag;
    return *instance;
}

void InspectorSectionDrag::setDraggingID(std::optional<QString> id) {
    // Done before the comparison, so ending a drag drops the pending target even when no
    // identifier was set.
    if (!id) pendingTarget.reset();
    if (m_draggingID == id) return;
    m_draggingID = std::move(id);
    emit draggingIDChanged();
}

void InspectorSectionDrag::registerAnchor(Part part, const QString& sectionID, QWidget* view) {
    if (sectionID.isEmpty()) return;
    // The latest widget registered for a part and identifier replaces the earlier one.
    m_anchors[int(part)][sectionID] = view;
}

QWidget* InspectorSectionDrag::anchor(Part part, const QString& sectionID) const {
    const auto& table = m_anchors[int(part)];
    const auto it = table.find(sectionID);
    return it == table.end() ? nullptr : it->second.data();
}

std::optional<InspectorSectionDrag::Start> InspectorSectionDrag::dragStart(const QString& sectionID, QWidget* window,
                                                                          QPoint pressPoint) const {
    if (m_draggingID || !window) return std::nullopt;
    QWidget* card = anchor(Part::card, sectionID);
    if (!card || card->window() != window || !card->isVisible()) return std::nullopt;

    // Walks up from the deepest widget under the press, because a press may land on a plain child
    // inside a control. Any control on the way keeps the mouse for itself.
    for (QWidget* hit = window->childAt(pressPoint); hit && hit != window; hit = hit->parentWidget()) {
        if (isControl(hit)) return std::nullopt;
    }
    // The visible content area is excluded as a whole, including the gaps between its controls.
    // What remains to drag by is mainly the header row.
    QWidget* content = anchor(Part::content, sectionID);
    if (content && content->window() == window && content->isVisible() &&
        QRect(content->mapTo(window, QPoint(0, 0)), content->size()).contains(pressPoint))
        return std::nullopt;

    Start start;
    start.sectionID = sectionID;
    start.cardAnchor = card;
    start.container = containerOf(card);
    // Takes off the margins around the painted card. A row of 320 × 200 at (0, 40) gives a card of
    // 300 × 190 at (10, 45).
    const QRect cardRect =
        QRect(card->mapTo(start.container, QPoint(0, 0)), card->size()).adjusted(10, 5, -10, -5);
    start.imageRect = cardRect;
    QWidget* header = anchor(Part::header, sectionID);
    if (header && header->window() == window && header->isVisible()) {
        const QRect headerRect(header->mapTo(start.container, QPoint(0, 0)), header->size());
        // Shows only the header's strip at the card's full width. With that card and a header 38
        // high at y 45, the picture is 300 × 38; a press at (60, 60) in the container then has its
        // hot spot at (50, 15).
        start.imageRect = QRect(cardRect.x(), headerRect.y(), cardRect.width(), headerRect.height());
    }
    start.hotSpot = start.container->mapFrom(window, pressPoint) - start.imageRect.topLeft();
    return start;
}

QPixmap InspectorSectionDrag::dragImage(const Start& start) {
    const qreal ratio = start.container->devicePixelRatioF();
    // Allocated in device pixels: at a ratio of 2, a 300 × 38 strip needs 600 × 76. Once the ratio
    // is set, the painting below uses logical units.
    QPixmap image(start.imageRect.size() * ratio);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    const QPixmap grabbed = start.container->grab(start.imageRect);
    if (grabbed.isNull()) return image;
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(QPointF(0, 0), QSizeF(start.imageRect.size())), 10, 10);
    painter.setClipPath(clip);
    painter.drawPixmap(QPointF(0, 0), grabbed);
    return image;
}

void InspectorSectionDrag::setDragRunner(DragRunner runner) { m_runner = std::move(runner); }

bool InspectorSectionDrag::beginDrag(const QString& sectionID, QWidget* window, QPoint pressPoint) {
    const auto start = dragStart(sectionID, window, pressPoint);
    if (!start) return false;
    auto* drag = new QDrag(start->cardAnchor);
    auto* data = new QMimeData;
    data->setText(sectionID);
    data->setData(QString::fromLatin1(mimeType), sectionID.toUtf8());
    drag->setMimeData(data);
    // Grabbed before the identifier is set, so the picture shows the section as it was before
    // listeners react to the drag.
    drag->setPixmap(dragImage(*start));
    drag->setHotSpot(start->hotSpot);
    setDraggingID(sectionID);
    if (m_runner) {
        m_runner(*drag);
    } else {
        // Blocks until the drop or cancel while events keep being handled, so other code can see
        // draggingID meanwhile. The result is not used: true from this method means that a drag
        // ran, not that it was dropped.
        drag->exec(Qt::MoveAction);
    }
    drag->deleteLater();
    setDraggingID(std::nullopt);
    return true;
}

// MARK: - InspectorSectionDragSource

InspectorSectionDragSource::InspectorSectionDragSource(QWidget* row, const QString& sectionID)
    : QObject(row), m_row(row), m_sectionID(sectionID) {
    InspectorSectionDrag::shared().registerAnchor(InspectorSectionDrag::Part::card, sectionID, row);
    watch(row);
}

void InspectorSectionDragSource::watch(QObject* object) {
    if (!object->isWidgetType()) return;
    // Installing the same filter again on an object only moves it to the front, so a child that is
    // added twice is not handled twice.
    object->installEventFilter(this);
    for (QObject* child : object->children()) watch(child);
}

bool InspectorSectionDragSource::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::ChildAdded:
        watch(static_cast<QChildEvent*>(event)->child());
        break;
    case QEvent::MouseButtonPress: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        // An ignored press is offered to the parents too and can pass here several times. The
        // scene position is relative to the window, so each pass stores the same point, in the
        // coordinates dragStart() expects.
        if (mouse->button() == Qt::LeftButton) m_press = mouse->scenePosition();
        break;
    }
    case QEvent::MouseMove: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (!m_press || !(mouse->buttons() & Qt::LeftButton)) break;
        const QPointF moved = mouse->scenePosition() - *m_press;
        // Straight-line distance: 3 across and 4 down count as 5. Reaching the minimum exactly is
        // enough.
        if (std::hypot(moved.x(), moved.y()) < InspectorSectionDrag::minimumDistance) break;
        auto* widget = qobject_cast<QWidget*>(watched);
        const QPoint press = m_press->toPoint();
        // Cleared before the attempt, so each press gets one try. Moves that arrive while the drag
        // runs, or after a refusal, do not start another.
        m_press.reset();
        // The move is swallowed only if a drag ran; after a refusal the widget still receives it,
        // so a slider, for example, goes on following the mouse.
        if (widget && InspectorSectionDrag::shared().beginDrag(m_sectionID, widget->window(), press)) return true;
        break;
    }
    case QEvent::MouseButtonRelease:
        m_press.reset();
        break;
    default:
        break;
    }
    return false;
}

} // namespace pluff
