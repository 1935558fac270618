/*
 * Builds, reads, writes and copies one effect step. Reading gathers name, curve, flag and filter
 * piece by piece and notes whether each could be understood; a step that fails anywhere keeps its
 * source JSON, and writing then starts from that JSON instead of the live parts. Changes in the
 * filter or curve pass on through the step's own signal.
 */
#include "Pluff/Effects/Filter.h"

#include "PluffCore/Base/Uuid.h"

namespace pluff {

Filter::Filter(std::optional<FilterName> name, std::unique_ptr<OVFilter> filter)
    : id_(newUuidString()), name_(name), filter_(std::move(filter)), intensityModel_(std::make_unique<IntensityModel>()) {
    adoptByMainThread(this);
    intensityModel_->setPoints(defaultIntensityCurve());
    observeParts();
}

Filter::Filter(FilterName name) : Filter(name, makeFilter(name)) {}

void Filter::observeParts() {
    connect(intensityModel_.get(), &IntensityModel::changed, this, &Filter::changed);
    if (filter_) connect(filter_.get(), &OVFilter::changed, this, &Filter::changed);
}

std::shared_ptr<Filter> Filter::fromJson(const Json& json) {
    std::optional<FilterName> name;
    if (json.is_object())
        if (auto it = json.find("name"); it != json.end() && it->is_string()) name = filterNameFromText(it->get<std::string>());

    std::unique_ptr<OVFilter> filter;
    std::optional<IntensityCurve> curve;
    // Two flags, because a step can be unreadable as a whole while its curve is fine; toJson may
    // replace the stored curve only in that case.
    bool enabled = true, readable = json.is_object() && name.has_value(), curveReadable = true;
    if (json.is_object()) {
        try {
            if (auto it = json.find("intensityPoints"); it != json.end()) curve = intensityCurveFromJson(*it);
        } catch (const Error&) {
            readable = curveReadable = false;
        }
        if (auto it = json.find("enabled"); it != json.end()) {
            if (it->is_boolean()) enabled = it->get<bool>();
            else readable = false;
        }
    }
    // The filter is decoded only when all else was understood, so a step leaves here with either a
    // filter or a stored form, never both.
    if (readable) {
        try {
            auto it = json.find("filter");
            filter = it != json.end() && !it->is_null() ? decodeFilter(*name, *it) : makeFilter(*name);
        } catch (const Error&) {
            filter.reset();
        }
        if (!filter) readable = false;
    }

    auto step = std::shared_ptr<Filter>(new Filter(name, std::move(filter)));
    step->enabled_ = enabled;
    if (curve) step->intensityModel_->setPoints(*curve);
    if (!readable) {
        step->storedForm_ = json;
        step->storedCurveReadable_ = curveReadable;
    }
    return step;
}

Json Filter::toJson() const {
    if (storedForm_) {
        Json json = *storedForm_;
        const IntensityCurve curve = intensityModel_->points();
        // A stored step without "intensityPoints" gains the key only once its curve differs from
        // the default, so an untouched step is written exactly as read. A list that did not decode
        // is never overwritten.
        if (json.is_object() && storedCurveReadable_ && (json.contains("intensityPoints") || curve != defaultIntensityCurve()))
            json["intensityPoints"] = intensityCurveJson(curve);
        return json;
    }
    Json json = Json::object();
    json["name"] = textValue(*name_);
    json["intensityPoints"] = intensityCurveJson(intensityModel_->points());
    json["filter"] = filter_->encode();
    if (!enabled_) json["enabled"] = false;
    return json;
}

std::shared_ptr<Filter> Filter::copy() const {
    // The constructor connects the new step to its own copied parts, so edits to the copy do not
    // signal through the original.
    auto step = std::shared_ptr<Filter>(new Filter(name_, filter_ ? filter_->copy() : nullptr));
    step->enabled_ = enabled_;
    step->intensityModel_->setPoints(intensityModel_->points());
    step->storedForm_ = storedForm_;
    step->storedCurveReadable_ = storedCurveReadable_;
    return step;
}

void Filter::setEnabled(bool enabled) {
    if (enabled == enabled_) return;
    enabled_ = enabled;
    emit changed();
}

} // namespace pluff
