/*
 * Converts the date-keeping switches to a JSON object and back.
 */
#include "Pluff/Params/RetainDatesParams.h"

namespace pluff {

void to_json(Json& json, const RetainDatesParams& params) {
    json = Json::object();
    json["enabled"] = params.enabled;
    json["retainCreationDate"] = params.retainCreationDate;
    json["retainModificationDate"] = params.retainModificationDate;
}

void from_json(const Json& json, RetainDatesParams& params) {
    requireObject(json, "RetainDatesParams");
    // Reads into a local first, so a throw from any key leaves the caller's value as it was
    // instead of half replaced.
    RetainDatesParams read;
    read.enabled = readRequired<bool>(json, "enabled");
    readUnlessNull(json, "retainCreationDate", read.retainCreationDate);
    readUnlessNull(json, "retainModificationDate", read.retainModificationDate);
    params = read;
}

} // namespace pluff
