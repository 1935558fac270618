#pragma once
// Whether written files keep the original file's dates (the "retainDates" section of the
// processing settings, stored, copied and compared with them), and applying that choice to a
// written file. No window sets it, so written files carry the time of their writing unless a
// stored preset asks otherwise. Linux has no way to set a file's creation (birth) time, so only
// the modification date can be carried over.

#include "PluffCore/Base/Json.h"

#include <filesystem>

namespace pluff {

struct RetainDatesParams {
    bool enabled = false;
    bool retainCreationDate = true;
    bool retainModificationDate = false;

    bool operator==(const RetainDatesParams&) const = default;
};

// All three keys written. Reading: "enabled" is required; the two others default when missing
// or null; any present non-Boolean throws pluff::Error.
void to_json(Json& j, const RetainDatesParams& p);
void from_json(const Json& j, RetainDatesParams& p);

// Gives `written` the modification date of `original` when the choice is on and asks for it.
// True when a date was set. Never throws: a file that cannot be read or changed keeps its
// dates (the image itself is already written and stays).
bool applyRetainedDates(const RetainDatesParams& params, const std::filesystem::path& original,
                        const std::filesystem::path& written) noexcept;

} // namespace pluff
