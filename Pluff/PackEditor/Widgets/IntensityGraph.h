#pragma once
// The "Intensity Graph" of a filter step: its intensity curve drawn as a graph in which points are
// added by double-clicking, selected by clicking, dragged, and removed with "Remove" or the Delete
// key (only while the graph has the focus, so the key never reaches the step list or the effect).
//
// Coordinates: the graph area is the widget less a 10-point margin on every side (the margin lets
// points on the edges be grabbed); a curve point (x, y) sits at (x × w, h − y × h) from the area's
// top-left corner, so (0, 0) is the bottom-left and (1, 1) the top-right corner. A dashed vertical
// line stands at w × the effect intensity of the stored settings ("settingsKey"), following them.
//
// - Double-click: adds (lx / w, 1 − ly / h), each clamped to 0.001…0.999, in x order, when the
//   pointer was released within 1 point of where the second click pressed; it is not selected.
// - Dragging a point starts after 10 points of movement: x stays 0 for a point flagged first and 1
//   for one flagged last, else follows clamped to 0…1; y follows clamped to 0…1. The point keeps
//   its place in the list and ends selected.
// - A click on a point selects it; a click elsewhere in the area clears the selection.
// Every change goes straight into the model. Main thread.

#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>

class QPushButton;

namespace pluff {

class IntensityModel;
class IntensityPoint;
class UserDefaults;

class IntensityGraphArea : public QWidget {
    Q_OBJECT
public:
    static constexpr double margin = 10;

    IntensityGraphArea(IntensityModel& model, UserDefaults& defaults, QWidget* parent = nullptr);

    // The graph area inside the margin, and where a curve point is drawn.
    QRectF graphRect() const;
    QPointF position(QPointF point) const;

    std::shared_ptr<IntensityPoint> selectedPoint() const { return m_selected.lock(); }
    void setSelectedPoint(const std::shared_ptr<IntensityPoint>& point);
    // The dashed line's x in widget coordinates.
    double indicatorX() const;
    double intensity() const { return m_intensity; }
    void removeSelectedPoint();

signals:
    void selectionChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    std::shared_ptr<IntensityPoint> pointAt(QPointF location) const;
    void readIntensity();

    QPointer<IntensityModel> m_model;
    UserDefaults& m_defaults;
    std::weak_ptr<IntensityPoint> m_selected;
    std::weak_ptr<IntensityPoint> m_pressedPoint;
    QPointF m_pressLocation;
    bool m_dragging = false;
    std::optional<QPointF> m_doubleClickPress;
    double m_intensity = 1;
};

// The area over its row of buttons ("Remove", enabled while a point is selected).
class IntensityGraph : public QWidget {
    Q_OBJECT
public:
    IntensityGraph(IntensityModel& model, UserDefaults& defaults, QWidget* parent = nullptr);
    IntensityGraphArea* area() const { return m_area; }
    QPushButton* removeButton() const { return m_remove; }

private:
    IntensityGraphArea* m_area;
    QPushButton* m_remove;
};

} // namespace pluff
