#pragma once
// One filter step of an effect: a kind (FilterName), the filter object of the kind's class with its
// parameters, an intensity curve, and whether the step is on.
//
// - Observable: `changed` repeats every change of the step's filter and curve, and its own.
//   Steps are edited on the main thread.
// - JSON: {"name", "intensityPoints", "filter"} in that order, plus "enabled": false for a step that
//   is off (absent means on). "intensityPoints" is written on every encode as [[x, y], …]; when
//   reading, a present list (even an empty one) replaces the default curve and an absent one keeps
//   it. "filter" is the class's own object (the colour grade's parameters themselves, the colour
//   cube's {"title", "cube"}); a missing "filter" gives the class's defaults.
// - Steps this version cannot draw are kept: a "name" it does not know, a kind without a class,
//   or a step whose filter object or curve does not decode. Such a step has no filter and draws
//   nothing, and it is written back as it was read (with the current curve when its own curve
//   was readable). Reading a step never throws.
// - A step's id is made when the step is made (a new UUID text); it is not stored.

#include "Pluff/Effects/IntensityModel.h"
#include "Pluff/Filters/FilterName.h"
#include "Pluff/Filters/OVFilter.h"

#include "PluffCore/Base/Json.h"

#include <QObject>

#include <memory>
#include <optional>
#include <string>

namespace pluff {

class Filter : public QObject {
    Q_OBJECT
public:
    // A new step: a new id, on, the kind's class with its default parameters, the default curve.
    explicit Filter(FilterName name);
    // A step read from its JSON object (see above); never throws.
    static std::shared_ptr<Filter> fromJson(const Json& json);
    Json toJson() const;
    // A copy with a new id: the filter's parameters and the curve's positions (new points, fresh
    // flags), the stored form of a step kept as read.
    std::shared_ptr<Filter> copy() const;

    const std::string& id() const { return id_; }
    // None for a kind this version does not know.
    std::optional<FilterName> name() const { return name_; }
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool enabled);
    IntensityModel& intensityModel() { return *intensityModel_; }
    const IntensityModel& intensityModel() const { return *intensityModel_; }
    // The step's filter; none when the step cannot be drawn (see above).
    OVFilter* filter() { return filter_.get(); }
    const OVFilter* filter() const { return filter_.get(); }
    // The step's JSON as read, for a step kept without a filter.
    const std::optional<Json>& storedForm() const { return storedForm_; }

signals:
    void changed();

private:
    Filter(std::optional<FilterName> name, std::unique_ptr<OVFilter> filter);
    void observeParts();

    const std::string id_;
    std::optional<FilterName> name_;
    bool enabled_ = true;
    std::unique_ptr<OVFilter> filter_;
    std::unique_ptr<IntensityModel> intensityModel_;
    std::optional<Json> storedForm_;
    bool storedCurveReadable_ = true;
};

} // namespace pluff
