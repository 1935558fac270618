/*
 * Tests how the date-retaining settings convert to and from JSON, and what applying them does to a
 * written file's modification time. The JSON test works in memory, while the file test stamps a
 * source with a known time, applies the settings and reads the times back with stat. Its cases
 * share one scratch directory and one source, so the source must be stamped before the first
 * apply.
 */
#include "PluffCore/Metadata/RetainDatesParams.h"

#include "tests/Support/TestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <ctime>

using namespace pluff;
using pluff::test::ScratchDir;

namespace {

TEST(RetainDates, Json) {
    RetainDatesParams p;
    // The exact string fixes the key order as well as the defaults.
    EXPECT_EQ(dumpJson(Json(p)), R"({"enabled":false,"retainCreationDate":true,"retainModificationDate":false})");
    EXPECT_EQ(Json(p).get<RetainDatesParams>(), p);
    auto on = parseJson(R"({"enabled":true})").get<RetainDatesParams>();
    EXPECT_TRUE(on.enabled && on.retainCreationDate && !on.retainModificationDate);
    // A null optional flag falls back to its default and an unknown key is ignored, whereas
    // `enabled` must be present and a boolean.
    auto nulls = parseJson(R"({"enabled":false,"retainCreationDate":null,"retainModificationDate":null,"x":1})")
                     .get<RetainDatesParams>();
    EXPECT_EQ(nulls, RetainDatesParams{});
    EXPECT_THROW(parseJson("{}").get<RetainDatesParams>(), Error);
    EXPECT_THROW(parseJson(R"({"enabled":null})").get<RetainDatesParams>(), Error);
    EXPECT_THROW(parseJson(R"({"enabled":true,"retainCreationDate":1})").get<RetainDatesParams>(), Error);
    EXPECT_THROW(parseJson(R"({"enabled":true,"retainModificationDate":"yes"})").get<RetainDatesParams>(), Error);
    EXPECT_THROW(parseJson("[]").get<RetainDatesParams>(), Error);
    RetainDatesParams other = p;
    other.retainModificationDate = true;
    EXPECT_FALSE(other == p);
}

// Where stat fails the zeroed struct gives time 0, which fails each comparison made below.
struct timespec mtimeOf(const std::filesystem::path& p) {
    struct stat s {};
    ::stat(p.c_str(), &s);
    return s.st_mtim;
}

TEST(RetainDates, WrittenFileKeepsTheOriginalsModificationDateWhenAsked) {
    ScratchDir dir;
    const auto original = dir / "original.jpg";
    test::writeFile(original, "original");
    // UTIME_OMIT leaves the access time alone. The uneven nanoseconds show whether the fraction is
    // carried too.
    struct timespec times[2] = {{0, UTIME_OMIT}, {1700000000, 123456789}};
    ASSERT_EQ(::utimensat(AT_FDCWD, original.c_str(), times, 0), 0);

    const auto written = dir / "written.jpg";
    test::writeFile(written, "written");
    EXPECT_TRUE(applyRetainedDates(RetainDatesParams{true, true, true}, original, written));
    EXPECT_EQ(mtimeOf(written).tv_sec, 1700000000);
    EXPECT_EQ(mtimeOf(written).tv_nsec, 123456789);

    // Off, or on without the modification date: the file keeps the time it was written.
    const std::time_t before = std::time(nullptr);
    const auto fresh = dir / "fresh.jpg";
    test::writeFile(fresh, "fresh");
    EXPECT_FALSE(applyRetainedDates(RetainDatesParams{true, true, false}, original, fresh));
    EXPECT_FALSE(applyRetainedDates(RetainDatesParams{false, true, true}, original, fresh));
    // One second of slack allows for a file clock slightly behind `time`. A copied stamp of
    // 1700000000 would still be far too old.
    EXPECT_GE(mtimeOf(fresh).tv_sec, before - 1);

    EXPECT_FALSE(applyRetainedDates(RetainDatesParams{true, true, true}, dir / "missing", fresh));
    EXPECT_GE(mtimeOf(fresh).tv_sec, before - 1);
    EXPECT_FALSE(applyRetainedDates(RetainDatesParams{true, true, true}, original, dir / "missing"));
}

} // namespace
