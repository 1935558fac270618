/*
 * Maps an overall intensity to a step intensity along a list of points, and keeps such a list
 * editable while other threads evaluate it. Edits of the list end in `listChanged`, which rebuilds
 * the signal connections and calls `publish`; a moved point reaches `publish` through
 * `pointsMoved`. `publish` copies the positions into a new immutable curve, swaps it in under the
 * mutex and then emits `changed`. `value` works on that copy and leaves the live points alone.
 */
#include "Pluff/Effects/IntensityModel.h"

#include <algorithm>
#include <cmath>

namespace pluff {

double intensityValue(std::span<const Point> curve, double v) {
    // This also guarantees that `front()` below has a point to refer to.
    if (curve.size() < 2) return v;

    const Point* exact = nullptr;
    const Point* lower = nullptr; // last in list order with x < v
    const Point* upper = nullptr; // first in list order with x > v
    const Point* lowest = &curve.front();
    const Point* highest = &curve.front();
    for (const Point& p : curve) {
        if (p.x == v && !exact) exact = &p;
        // Later matches overwrite earlier ones, so order counts: with x values 0, 0.8, 0.4, 1 and
        // v = 0.9 this ends at 0.4, not at the nearer 0.8.
        if (p.x < v) lower = &p;
        if (p.x > v && !upper) upper = &p;
        if (p.x < lowest->x) lowest = &p;
        if (p.x > highest->x) highest = &p;
    }

    double t = 0;
    if (exact) {
        t = exact->y;
    } else if (!lower) {
        // A NaN `v` fails every comparison above and so ends here too, with the y of the lowest
        // point.
        t = lowest->y;
    } else if (!upper) {
        t = highest->y;
    } else {
        // The divisor is above zero because lower x < v < upper x. With (0.5, 0.2), (1, 1) and v =
        // 0.75 the slope is 1.6, the intercept -0.6 and t 0.6.
        const double slope = (upper->y - lower->y) / (upper->x - lower->x);
        const double intercept = std::fma(-slope, lower->x, lower->y);
        t = std::fma(slope, v, intercept);
    }
    // A NaN (only from non-finite points) clamps to 0, as the step then draws nothing.
    return std::min(std::max(t, 0.0), 1.0);
}

IntensityCurve defaultIntensityCurve() { return {{0, 0}, {1, 1}}; }

Json intensityCurveJson(std::span<const Point> curve) {
    Json json = Json::array();
    for (const Point& p : curve) json.push_back(Json::array({finite(p.x, "intensityPoints"), finite(p.y, "intensityPoints")}));
    return json;
}

IntensityCurve intensityCurveFromJson(const Json& json) {
    if (!json.is_array()) throwDecoding("intensityPoints", "not a list of points");
    IntensityCurve curve;
    curve.reserve(json.size());
    for (const Json& pair : json) {
        // Exactly two numbers are required, so [0, 1, 2] is refused as well as [0]. An empty outer
        // list passes and gives an empty curve.
        if (!pair.is_array() || pair.size() != 2 || !pair[0].is_number() || !pair[1].is_number())
            throwDecoding("intensityPoints", "a point is not a pair of numbers");
        curve.push_back({pair[0].get<double>(), pair[1].get<double>()});
    }
    return curve;
}

IntensityPoint::IntensityPoint(Point point) : id_(Uuid::random()), point_(point) { adoptByMainThread(this); }

void IntensityPoint::setPoint(Point point) {
    if (point == point_) return;
    point_ = point;
    emit pointChanged();
}

// The snapshot starts as an empty curve, not as null, because `value` dereferences it unchecked;
// until points are set it returns its argument.
IntensityModel::IntensityModel() : snapshot_(std::make_shared<const IntensityCurve>()) { adoptByMainThread(this); }

IntensityCurve IntensityModel::points() const {
    IntensityCurve curve;
    curve.reserve(points_.size());
    for (const auto& p : points_) curve.push_back(p->point());
    return curve;
}

void IntensityModel::setPoints(const IntensityCurve& points) {
    std::vector<std::shared_ptr<IntensityPoint>> made;
    made.reserve(points.size());
    for (const Point& p : points) made.push_back(std::make_shared<IntensityPoint>(p));
    points_ = std::move(made);
    if (!points_.empty()) {
        points_.front()->isFirst_ = true;
        points_.back()->isLast_ = true;
    }
    listChanged();
}

void IntensityModel::addPoint(Point point) {
    // With x values 0, 0.5, 1 a new point at 0.5 gets index 1, ahead of the old one, so its y is
    // the one `intensityValue` finds for v = 0.5.
    const auto before = std::count_if(points_.begin(), points_.end(), [&](const auto& p) { return p->point().x < point.x; });
    points_.insert(points_.begin() + before, std::make_shared<IntensityPoint>(point));
    listChanged();
}

void IntensityModel::removePoint(const IntensityPoint& point) {
    std::erase_if(points_, [&](const auto& p) { return p->id() == point.id(); });
    listChanged();
}

std::shared_ptr<const IntensityCurve> IntensityModel::snapshot() const {
    // The lock covers only the copying of the pointer; the caller's copy keeps its curve alive
    // after a newer one replaces it.
    std::lock_guard lock(snapshotMutex_);
    return snapshot_;
}

double IntensityModel::value(double at) const { return intensityValue(*snapshot(), at); }

void IntensityModel::listChanged() {
    // A removed point may still be held elsewhere, and its moves must no longer publish. Points
    // that stay would otherwise be connected twice and publish twice per move.
    for (const auto& connection : subscribers_) disconnect(connection);
    subscribers_.clear();
    for (const auto& p : points_)
        subscribers_.push_back(connect(p.get(), &IntensityPoint::pointChanged, this, &IntensityModel::pointsMoved));
    publish();
}

void IntensityModel::pointsMoved() { publish(); }

void IntensityModel::publish() {
    auto next = std::make_shared<const IntensityCurve>(points());
    {
        std::lock_guard lock(snapshotMutex_);
        snapshot_ = std::move(next);
    }
    // Emitted after the lock is released: a slot that calls `snapshot` or `value` locks the same
    // mutex, which is not recursive.
    emit changed();
}

} // namespace pluff
