/*
 * Converts the date settings to and from JSON and copies a file's modification time to another
 * through `stat` and `utimensat`, leaving the access time alone.
 */
#include "PluffCore/Metadata/RetainDatesParams.h"

#include <fcntl.h>
#include <sys/stat.h>

namespace pluff {

void to_json(Json& j, const RetainDatesParams& p) {
    j = Json::object();
    j["enabled"] = p.enabled;
    j["retainCreationDate"] = p.retainCreationDate;
    j["retainModificationDate"] = p.retainModificationDate;
}

void from_json(const Json& j, RetainDatesParams& p) {
    requireObject(j, "RetainDatesParams");
    // Filled aside and assigned last, so a read that throws leaves `p` unchanged.
    RetainDatesParams r;
    r.enabled = readRequired<bool>(j, "enabled");
    readUnlessNull(j, "retainCreationDate", r.retainCreationDate);
    readUnlessNull(j, "retainModificationDate", r.retainModificationDate);
    p = r;
}

bool applyRetainedDates(const RetainDatesParams& params, const std::filesystem::path& original,
                        const std::filesystem::path& written) noexcept {
    if (!params.enabled || !params.retainModificationDate) return false;
    struct stat source {};
    if (::stat(original.c_str(), &source) != 0) return false;
    struct timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;   // access time: as it is
    // Copied as a whole `timespec`, so the nanoseconds come along as far as the file system stores
    // them.
    times[1] = source.st_mtim;
    return ::utimensat(AT_FDCWD, written.c_str(), times, 0) == 0;
}

} // namespace pluff
