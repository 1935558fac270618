/*
 * Checks fileDate against real files whose times are set with utime, so the expected seconds are
 * known exactly. A missing file or an empty path has to give an empty result.
 */
#include "Pluff/Items/FileDates.h"

#include "tests/Support/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <utime.h>

namespace pluff {
namespace {

TEST(FileDates, ModifiedIsTheContentModificationTime) {
    const auto path = test::outputDir() / "file-dates-modified.txt";
    test::writeFile(path, "x");
    // Access time comes first, modification time second. They differ, so reading the wrong one
    // would show.
    utimbuf times{1'000'000'000, 1'200'000'000};
    ASSERT_EQ(utime(path.c_str(), &times), 0);
    const auto date = fileDate(path, MetadataDateParams::FileDate::modified);
    ASSERT_TRUE(date);
    EXPECT_EQ(date->toSecsSinceEpoch(), 1'200'000'000);
}

TEST(FileDates, CreatedIsTheBirthTimeOrElseTheModificationTime) {
    const auto path = test::outputDir() / "file-dates-created.txt";
    // Writing over a file left by an earlier run would keep its old birth time.
    std::filesystem::remove(path); // a fresh file, born now
    test::writeFile(path, "x");
    // Five seconds of slack allow for file times that are coarser than the clock.
    const auto before = QDateTime::currentDateTime().addSecs(-5);
    utimbuf times{1'000'000'000, 1'200'000'000};
    ASSERT_EQ(utime(path.c_str(), &times), 0);
    const auto date = fileDate(path, MetadataDateParams::FileDate::created);
    ASSERT_TRUE(date);
    // A file system with birth times gives the moment of writing; one without, the modification time.
    EXPECT_TRUE(*date >= before || date->toSecsSinceEpoch() == 1'200'000'000) << date->toString().toStdString();
}

TEST(FileDates, AMissingFileGivesNothing) {
    const auto path = test::outputDir() / "file-dates-missing.txt";
    EXPECT_FALSE(fileDate(path, MetadataDateParams::FileDate::created));
    EXPECT_FALSE(fileDate(path, MetadataDateParams::FileDate::modified));
    EXPECT_FALSE(fileDate({}, MetadataDateParams::FileDate::modified));
}

} // namespace
} // namespace pluff
