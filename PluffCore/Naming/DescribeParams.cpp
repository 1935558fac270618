/*
 * Converts DescribeParams to and from JSON; reading fills a fresh default value and assigns the
 * target only after the last key.
 */
#include "PluffCore/Naming/DescribeParams.h"

namespace pluff {

void to_json(Json& j, const DescribeParams& p) {
    j = Json::object();
    j["enabled"] = p.enabled;
    j["filename"] = p.filename;
}

void from_json(const Json& j, DescribeParams& p) {
    requireObject(j, "DescribeParams");
    DescribeParams r;
    readOptional(j, "enabled", r.enabled);
    readOptional(j, "filename", r.filename);
    p = r;
}

} // namespace pluff
