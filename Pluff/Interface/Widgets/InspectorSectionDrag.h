#pragma once
// Dragging an inspector section by its header to reorder the sections. This is the drag side:
// the shared drag state, the anchors through which each section tells where its card, header and
// expanded content are, the watcher that turns a press and a 4-pixel move on a section row into a
// drag, and the drag itself. The drop side (moving sections while the pointer travels, the stored
// order) belongs to the side panel.
//
// A drag starts only when (see dragStart()):
//   - no drag is running;
//   - the section's card anchor lies in the window of the press;
//   - the press is not on a control — a button, combo box, text field or text view, slider or spin
//     box, looking up the parent chain from the widget under the press;
//   - the press is not inside the section's expanded content (an open section is dragged by its
//     header only).
// It carries the section identifier as plain text and under our own MIME type, allows only a
// move, and shows the header strip (the card when there is no header anchor) clipped to a radius
// of 10. When it ends, however it ends, `draggingID` and `pendingTarget` are cleared.
//
// Anchors are held weakly: a widget that goes drops out by itself. Main thread only.

#include <QDateTime>
#include <QObject>
#include <QPixmap>
#include <QPointer>
#include <QRect>
#include <QString>

#include <functional>
#include <map>
#include <optional>

class QDrag;
class QWidget;

namespace pluff {

class InspectorSectionDrag : public QObject {
    Q_OBJECT
public:
    enum class Part { card, header, content };
    static constexpr const char* mimeType = "application/x-pluff-inspector-section";
    static constexpr qreal minimumDistance = 4;

    static InspectorSectionDrag& shared();

    std::optional<QString> draggingID() const { return m_draggingID; }
    // Setting none also clears pendingTarget.
    void setDraggingID(std::optional<QString> id);

    // Written by the drop side.
    std::optional<QString> pendingTarget;
    QDateTime lastMoveAt = QDateTime::fromMSecsSinceEpoch(0, Qt::UTC);

    // Registers `view` as the anchor of that part of the section, replacing an earlier one. An
    // empty identifier registers nothing.
    void registerAnchor(Part part, const QString& sectionID, QWidget* view);
    QWidget* anchor(Part part, const QString& sectionID) const;

    // What a drag of the section pressed at `pressPoint` (coordinates of `window`) would show:
    // the widget its image is taken from and the rectangle there; none when no drag may start.
    struct Start {
        QString sectionID;
        QWidget* cardAnchor = nullptr;
        QWidget* container = nullptr;
        QRect imageRect; // in the container
        QPoint hotSpot;  // the press point within the image
    };
    std::optional<Start> dragStart(const QString& sectionID, QWidget* window, QPoint pressPoint) const;
    // The drag image of a start: the container's pixels of the image rectangle, clipped to a
    // rounded rectangle of radius 10; transparent where nothing could be drawn.
    static QPixmap dragImage(const Start& start);

    // Starts the drag when dragStart() allows it and runs it to its end; true when it ran.
    bool beginDrag(const QString& sectionID, QWidget* window, QPoint pressPoint);

    // How a drag is run: QDrag::exec with the move action by default; tests run it without a
    // real drag. Answers the action the drop took.
    using DragRunner = std::function<Qt::DropAction(QDrag&)>;
    void setDragRunner(DragRunner runner);

signals:
    void draggingIDChanged();

private:
    std::optional<QString> m_draggingID;
    std::map<QString, QPointer<QWidget>> m_anchors[3];
    DragRunner m_runner;
};

// Makes a section row draggable: watches presses and moves on the row and every widget inside
// it, and calls beginDrag() on the shared drag once the left button has moved 4 pixels from its
// press. Registers the row as the section's card anchor. Owned by the row.
class InspectorSectionDragSource : public QObject {
    Q_OBJECT
public:
    InspectorSectionDragSource(QWidget* row, const QString& sectionID);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void watch(QObject* object);

    QWidget* m_row;
    QString m_sectionID;
    std::optional<QPointF> m_press; // window coordinates
};

} // namespace pluff
