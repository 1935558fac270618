#pragma once
// Whether written files keep the source file's creation and modification dates. Stored, copied and
// compared with the processing settings; no writer applies it, so written files carry the dates of
// their writing.
//
// JSON: {"enabled", "retainCreationDate", "retainModificationDate"}, all Booleans. "enabled" is
// required; the other two default to on and off. A value of another type throws
// pluff::Error("decodingFailed", …).

#include "PluffCore/Base/Json.h"

namespace pluff {

struct RetainDatesParams {
    bool enabled = false;
    bool retainCreationDate = true;
    bool retainModificationDate = false;
    bool operator==(const RetainDatesParams&) const = default;
};

void to_json(Json& json, const RetainDatesParams& params);
void from_json(const Json& json, RetainDatesParams& params);

} // namespace pluff
