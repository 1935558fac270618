#pragma once
// The editors of the two filters that are views of their own: the colour grade (tone-curve graph,
// hue bands, split toning, balance, saturation, highlight fade and Reset) and the colour cube (the
// table's title and size, and "Import .cube File…"). Both write straight into their filter and
// follow its changes. Main thread.

#include "Pluff/Filters/ColorGradeParameters.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QLabel;
class QPushButton;

namespace pluff {

class OVFilter;
class OVFilterColorCube;
class OVFilterColorGrade;

// The editors for the dispatcher; the filter must be of the editor's class.
QWidget* makeColorCubeEditor(OVFilter& filter);
QWidget* makeColorGradeEditor(OVFilter& filter);

class ColorCubeEditor : public QWidget {
    Q_OBJECT
public:
    explicit ColorCubeEditor(OVFilterColorCube& filter, QWidget* parent = nullptr);
    QLabel* titleText() const { return m_title; }
    QLabel* sizeText() const { return m_size; }
    QPushButton* importButton() const { return m_import; }
    // Imports the file (read off the main thread); on failure shows the alert (window-modal) and
    // keeps the table. `done` hears whether the table was taken.
    void importFile(const QString& path, std::function<void(bool imported)> done = {});

private:
    void refresh();
    void chooseFile();

    QPointer<OVFilterColorCube> m_filter;
    QLabel* m_title;
    QLabel* m_size;
    QPushButton* m_import;
};

// The tone-curve graph: points of the unit square (y up), handles of 8 points. A press within 12
// points of a handle picks it up (the nearest, the earlier on a tie); elsewhere it adds a point
// when fewer than 8 are stored and it lies more than 0.02 in x from both neighbours between which
// it falls. A dragged point keeps x 0 (first) or 1 (last), others stay 0.01 inside their
// neighbours. Points are never removed here.
class ToneCurveControl : public QWidget {
    Q_OBJECT
public:
    static constexpr double handle = 8;
    explicit ToneCurveControl(QWidget* parent = nullptr);
    void setPoints(std::vector<ColorGradeParameters::Point> points);
    const std::vector<ColorGradeParameters::Point>& points() const { return m_points; }
    std::optional<std::size_t> dragging() const { return m_dragging; }
    QSize sizeHint() const override { return {180, 180}; }

signals:
    void pointsEdited(const std::vector<pluff::ColorGradeParameters::Point>& points);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QPointF position(const ColorGradeParameters::Point& point) const;
    void dragTo(const QPointF& location);

    std::vector<ColorGradeParameters::Point> m_points;
    std::optional<std::size_t> m_dragging;
};

// "Import LUT": an open panel for one ".cube" file, window-modal over `over`'s window; a chosen
// file is imported into the filter, and a file that does not read shows the alert "Couldn’t import
// “<name>”" with the reason (the filter then stays as it was). `done` hears whether the filter took
// a table (false also when the panel was cancelled).
void importColorCubeFile(QWidget* over, OVFilterColorCube& filter, std::function<void(bool imported)> done = {});
// The import of a chosen file: read and parsed on the import queue, taken by the filter (while it
// lives) on the main thread, with the alert on failure; `done` then hears whether it took a table.
void importColorCubeFileAt(QWidget* over, OVFilterColorCube& filter, const QString& path,
                           std::function<void(bool imported)> done = {});

// Whole degrees, halves away from zero, then "°".
QString degreesText(double value);
// The editors' small control size: the widget's font a size below the body text.
void useSmallSize(QWidget& widget);

} // namespace pluff
