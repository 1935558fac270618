/*
 * Checks the helpers that touch the disk: writing and reading JSON, reading a project file,
 * keeping photo paths inside the project, and copying originals. The two kinds of JSON file are
 * treated differently when they can't be decoded: a manifest is renamed out of the way, while a
 * project file stays where it is. Each test works in a scratch folder of its own and looks at both
 * the returned value and what is left on disk.
 */
#include "Pluff/Showcase/OriginalCopies.h"
#include "Pluff/Showcase/ShowcaseFormats.h"

#include "tests/Support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

namespace pluff {
namespace {

namespace fs = std::filesystem;

// Sorted because a directory iterator returns entries in no particular order.
std::vector<std::string> namesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(ShowcaseJSON, WritesIntoNewFoldersPrettySortedWithPlainSlashes) {
    test::ScratchDir dir;
    const fs::path path = dir / "a/b/manifest.json";
    // The folders a and a/b don't exist yet. The keys are given out of order to show that the
    // output sorts them.
    writeJSON(SortedJson{{"z", "x/y"}, {"a", 1}}, path);
    EXPECT_EQ(test::readFile(path), "{\n  \"a\": 1,\n  \"z\": \"x/y\"\n}");
    // JSON has no way to write NaN. The error must come before the file is created, or a broken
    // manifest would be left behind.
    EXPECT_THROW(writeJSON(SortedJson{{"n", std::nan("")}}, dir / "nan.json"), Error);
    EXPECT_FALSE(fs::exists(dir / "nan.json"));
}

TEST(ShowcaseJSON, UndecodableFilesAreSetAsideWithoutReplacingEarlierCopies) {
    test::ScratchDir dir;
    std::vector<fs::path> reported;
    const auto report = [&](const fs::path& path) { reported.push_back(path); };
    // The second round breaks the same file name again, so its copy needs a new name ("-2") for
    // the first one to survive.
    for (int i = 0; i < 2; ++i) {
        test::writeFile(dir / "manifest.json", "{ not json " + std::to_string(i));
        EXPECT_EQ(readJSON<ShowcaseManifest>(dir / "manifest.json", report), std::nullopt);
    }
    EXPECT_EQ(reported, (std::vector<fs::path>{dir / "manifest-unreadable.json", dir / "manifest-unreadable-2.json"}));
    EXPECT_EQ(test::readFile(dir / "manifest-unreadable.json"), "{ not json 0");
    EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"manifest-unreadable-2.json", "manifest-unreadable.json"}));

    // Valid JSON that is no manifest goes the same way; a name without extension too.
    test::writeFile(dir / "manifest", R"({"pack":{}})");
    // The JSON parses but lacks required keys. A name without an extension gets ".json", and since
    // the plain and "-2" names are taken, this copy becomes "-3".
    EXPECT_EQ(readJSON<ShowcaseManifest>(dir / "manifest", report), std::nullopt);
    EXPECT_EQ(reported.back(), dir / "manifest-unreadable-3.json");

    // Missing: nothing reported, nothing moved.
    reported.clear();
    const auto missing = readJSONFile<ShowcasePacksManifest>(dir / "packs.json");
    EXPECT_EQ(missing.outcome, JSONReadOutcome::missing);
    EXPECT_TRUE(reported.empty());
}

TEST(ShowcaseJSON, AFileThatCannotBeReadIsReportedAndLeftInPlace) {
    test::ScratchDir dir;
    // A folder in the manifest's place can't be read as a file. Its content was never seen, so it
    // is reported as unreadable and must not be renamed.
    fs::create_directories(dir / "showcase/manifest.json/inside");
    const auto read = readJSONFile<ShowcaseManifest>(dir / "showcase/manifest.json");
    EXPECT_EQ(read.outcome, JSONReadOutcome::unreadable);
    EXPECT_FALSE(read.problem.empty());
    EXPECT_TRUE(fs::exists(dir / "showcase/manifest.json/inside"));
    EXPECT_FALSE(fs::exists(dir / "showcase/manifest-unreadable.json"));
}

ShowcaseProject minimalProject(int version) {
    ShowcaseProject project;
    project.version = version;
    project.saved = "2026-03-01T09:05:30Z";
    return project;
}

TEST(ShowcaseProjectFile, VersionsAndUnreadableFiles) {
    test::ScratchDir dir;
    EXPECT_EQ(readShowcaseProject(dir.path()).issue,
              "No showcase-project.json in " + dir.path().filename().string() +
                  ". Choose the export folder that holds showcase-project.json.");
    // Only versions above the current one are refused. Zero and negative numbers are read like
    // version 1.
    for (int version : {1, 0, -1}) {
        writeJSON(minimalProject(version), dir / "showcase-project.json");
        EXPECT_TRUE(readShowcaseProject(dir.path()).project) << version;
    }
    // A newer file is recognised as such even when the rest of it is unknown here.
    test::writeFile(dir / "showcase-project.json", R"({"version": 2, "somethingNew": {}})");
    EXPECT_EQ(readShowcaseProject(dir.path()).issue, "showcase-project.json was saved by a newer Pluff.");
    // The version is accepted but the other required keys are missing, so this is a read failure
    // and not a "newer" file.
    test::writeFile(dir / "showcase-project.json", R"({"version": 1})");
    EXPECT_EQ(readShowcaseProject(dir.path()).issue, "Couldn't read " + (dir / "showcase-project.json").string() + ".");
    EXPECT_TRUE(fs::exists(dir / "showcase-project.json")); // never moved

    Json withNulls = Json(SortedJson(minimalProject(1)));
    // An explicit null is read like a missing key.
    withNulls["showcasePhoto"] = nullptr;
    test::writeFile(dir / "showcase-project.json", withNulls.dump());
    EXPECT_EQ(readShowcaseProject(dir.path()).project->showcasePhoto, std::nullopt);
}

TEST(ShowcaseProjectFile, PhotoPathsMustStayInsideTheProjectFolder) {
    test::ScratchDir dir;
    const fs::path project = dir / "project";
    test::writeFile(project / "originals/beach.jpg", "x");
    test::writeFile(dir / "secret.jpg", "x");
    // This link lies inside the project but leads out of it. Comparing the path text alone would
    // accept originals/outside/secret.jpg, so links have to be resolved first.
    fs::create_directory_symlink(dir.path(), project / "originals/outside");
    EXPECT_EQ(containedProjectPath(project, "originals/beach.jpg"), fs::weakly_canonical(project / "originals/beach.jpg"));
    // secret.jpg really exists, so it is refused for where it lies and not for being absent.
    for (const char* refused : {"../secret.jpg", "originals/../../secret.jpg", "/etc/passwd", "originals/outside/secret.jpg", ""})
        EXPECT_EQ(containedProjectPath(project, refused), std::nullopt) << refused;
}

TEST(OriginalCopies, CopiesOnlyWhatChanged) {
    test::ScratchDir dir;
    test::writeFile(dir / "photo.jpg", "pixels");
    const fs::path copy = dir / "project/originals/photo.jpg";
    EXPECT_TRUE(copyIfChanged(dir / "photo.jpg", copy));
    EXPECT_EQ(test::readFile(copy), "pixels");

    // The link and its target are the same file. Copying would mean writing over the source, so
    // nothing is done.
    fs::create_symlink(dir / "photo.jpg", dir / "link.jpg");
    EXPECT_FALSE(copyIfChanged(dir / "link.jpg", dir / "photo.jpg"));

    const auto written = fs::last_write_time(copy);
    // Moves the copy's time back an hour, so that a rewrite would show in the time. The times now
    // differ, yet the equal bytes must decide.
    fs::last_write_time(copy, written - std::chrono::hours(1));
    EXPECT_FALSE(copyIfChanged(dir / "photo.jpg", copy)); // same bytes: untouched
    EXPECT_EQ(fs::last_write_time(copy), written - std::chrono::hours(1));

    // Both texts are 6 bytes long, so comparing sizes alone would miss the change.
    test::writeFile(dir / "photo.jpg", "PIXELS"); // same size, other bytes
    EXPECT_TRUE(copyIfChanged(dir / "photo.jpg", copy));
    EXPECT_EQ(test::readFile(copy), "PIXELS");
    test::writeFile(dir / "photo.jpg", "a longer picture");
    EXPECT_TRUE(copyIfChanged(dir / "photo.jpg", copy));
    EXPECT_EQ(test::readFile(copy), "a longer picture");

    EXPECT_THROW(copyIfChanged(dir / "missing.jpg", dir / "project/originals/missing.jpg"), Error);
    // The existing copy must outlive a failed attempt, as the next check shows.
    EXPECT_THROW(copyIfChanged(dir / "missing.jpg", copy), Error); // a copy is tried and fails
    EXPECT_EQ(test::readFile(copy), "a longer picture");
    // No partial or temporary file may be left beside the copy, even after the failures.
    EXPECT_EQ(namesIn(dir / "project/originals"), std::vector<std::string>{"photo.jpg"});
}

} // namespace
} // namespace pluff
