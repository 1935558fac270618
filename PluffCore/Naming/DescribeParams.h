#pragma once
// The describe section of a preset: whether on-device descriptions are made for its images and
// whether they are meant for file names. JSON {"enabled", "filename"}; each key optional (false).

#include "PluffCore/Base/Json.h"

namespace pluff {

struct DescribeParams {
    bool enabled = false;
    bool filename = false;

    bool writesFilename() const { return enabled && filename; }
    bool operator==(const DescribeParams&) const = default;
};

void to_json(Json& j, const DescribeParams& p);
void from_json(const Json& j, DescribeParams& p);

} // namespace pluff
