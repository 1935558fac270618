#pragma once
// The intensity curve of one filter step: how strongly the step applies at an effect's overall
// intensity (the effect settings' slider, 0…1, or a fixed 1 for icons and borders).
//
// - A curve is a list of points (x: overall intensity, y: step intensity, both meant for 0…1 but
//   never range-checked here). List order is the curve's order: `setPoints` keeps the order it is
//   given, `addPoint` inserts in x order, and dragging a point in the editor moves it without
//   reordering, so a list may run out of x order. Evaluation walks the list in list order.
// - The default curve (0, 0), (1, 1) maps every intensity in 0…1 to itself.
// - Observable: the model emits `changed` after its list is replaced and whenever one of its
//   points moves. Points and the list are changed on the main thread only.
// - Render threads read a curve through `snapshot()` (or `value`), an immutable copy of the point
//   positions replaced as a whole on every change; they never see a list while it is edited.

#include "Pluff/Filters/Announce.h"

#include "PluffCore/Base/Geometry.h"
#include "PluffCore/Base/Json.h"
#include "PluffCore/Base/Uuid.h"

#include <QObject>

#include <memory>
#include <mutex>
#include <span>
#include <vector>

namespace pluff {

using IntensityCurve = std::vector<Point>;

// The step intensity for an overall intensity `v` on a curve:
// 1. fewer than two points: v unchanged, not clamped;
// 2. a point at x = v: its y (the first such point in list order);
// 3. between the smallest and largest x: the straight line from the last point in list order with
//    x < v to the first point in list order with x > v (slope and intercept as fused multiply-adds);
// 4. below the smallest or above the largest x: the y of that end point (the first point in list
//    order with that x), so a curve whose end point was removed holds its last value rather than
//    switching the step off.
// The result of 2 to 4 is clamped to 0…1.
double intensityValue(std::span<const Point> curve, double v);

// The straight line from (0, 0) to (1, 1).
IntensityCurve defaultIntensityCurve();

// JSON of a curve: [[x, y], …]. Reading throws pluff::Error("decodingFailed") on anything else;
// writing throws pluff::Error("encodingFailed") on a non-finite coordinate.
Json intensityCurveJson(std::span<const Point> curve);
IntensityCurve intensityCurveFromJson(const Json& json);

// One point of a curve. Equality is identity (`id`).
class IntensityPoint : public QObject {
    Q_OBJECT
public:
    explicit IntensityPoint(Point point);

    const Uuid& id() const { return id_; }
    Point point() const { return point_; }
    // Moves the point (no reordering) and emits `pointChanged` when it moved.
    void setPoint(Point point);
    // Whether the point was first or last in the list given to `setPoints`; the editor then holds
    // its x at 0 or at 1 while it is dragged. Only `setPoints` sets them.
    bool isFirst() const { return isFirst_; }
    bool isLast() const { return isLast_; }

signals:
    void pointChanged();

private:
    friend class IntensityModel;
    const Uuid id_;
    Point point_;
    bool isFirst_ = false;
    bool isLast_ = false;
};

class IntensityModel : public QObject {
    Q_OBJECT
public:
    // An empty curve; filter steps give it the default at once.
    IntensityModel();

    const std::vector<std::shared_ptr<IntensityPoint>>& intensityPoints() const { return points_; }
    // The positions in list order.
    IntensityCurve points() const;
    // Replaces the whole curve with new points (new ids); the first point is flagged first and the
    // last flagged last (one point is both; an empty list flags nothing).
    void setPoints(const IntensityCurve& points);
    // Inserts a new point at the index equal to the number of points with a smaller x, so a point
    // at an x already present goes before that point. Flags stay as they are.
    void addPoint(Point point);
    // Removes every point with that point's id; flags stay as they are.
    void removePoint(const IntensityPoint& point);

    // The curve as render threads see it: immutable, replaced on every change. Any thread.
    std::shared_ptr<const IntensityCurve> snapshot() const;
    // `intensityValue` on the current snapshot. Any thread.
    double value(double at) const;

signals:
    void changed();

private:
    void listChanged();
    void pointsMoved();
    void publish();

    std::vector<std::shared_ptr<IntensityPoint>> points_;
    std::vector<QMetaObject::Connection> subscribers_;
    mutable std::mutex snapshotMutex_;
    std::shared_ptr<const IntensityCurve> snapshot_;
};

} // namespace pluff
