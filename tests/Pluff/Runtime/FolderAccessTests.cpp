/*
 * Exercises two stores kept in QSettings: grants that open folders the program can't write by
 * itself, and the short list of recent export folders. Each fixture test gets its own scratch
 * folder with an INI file in it, builds a store on that file, and then opens a second QSettings on
 * the same path to see what was really stored. Both stores read their settings when they are
 * built, so stored values a test prepares must be set before that. Bookmarks tie the two together:
 * one that no longer resolves to an existing folder is dropped.
 */
#include "Pluff/Runtime/FolderAccess.h"

#include "tests/Support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <set>

using namespace pluff;
namespace fs = std::filesystem;

namespace {

// A QSettings file in a scratch folder: the user's own settings are never touched.
class ScratchSettings : public ::testing::Test {
protected:
    test::ScratchDir dir;
    // The path comes from `dir`, so this member has to stay below it: members are initialised in
    // the order of declaration.
    std::unique_ptr<QSettings> settings = newSettings();

    std::unique_ptr<QSettings> newSettings() {
        return std::make_unique<QSettings>(QString::fromStdString((dir / "settings.ini").string()),
                                           QSettings::IniFormat);
    }
    // Creates missing parents too, so folder("A/B") works without an earlier folder("A").
    fs::path folder(const std::string& relative) {
        fs::path path = dir / relative;
        fs::create_directories(path);
        return path;
    }
};

using FolderAccess = ScratchSettings;
using RecentFolders = ScratchSettings;

} // namespace

TEST(FolderPaths, AncestorsEndAtTheRoot) {
    // The "." and the final slash go first; then each parent follows, nearest first, with "/"
    // itself as the last entry.
    EXPECT_EQ(folderAndAncestors("/Users/ann/./Pictures/"),
              (std::vector<fs::path>{"/Users/ann/Pictures", "/Users/ann", "/Users", "/"}));
    EXPECT_EQ(standardizedPath("/a//b/../c/"), fs::path("/a/c"));
}

TEST(FolderPaths, BookmarksResolveOnlyWhileTheFolderExists) {
    test::ScratchDir dir;
    EXPECT_FALSE(resolveBookmark({}));
    EXPECT_FALSE(resolveBookmark("relative/path"));
    // Making a bookmark of a missing folder is allowed; it is the resolving that fails.
    EXPECT_FALSE(resolveBookmark(makeBookmark(dir / "missing")));
    auto resolved = resolveBookmark(makeBookmark(dir.path()));
    ASSERT_TRUE(resolved);
    EXPECT_EQ(resolved->url, standardizedPath(dir.path()));
    EXPECT_EQ(resolved->bookmark, makeBookmark(dir.path()));
}

TEST_F(FolderAccess, NearestGrantCoversInnerFoldersWithOneScope) {
    // The callback tells whether a folder is writable without help. False forces every lookup
    // through the grants.
    FolderAccessStore store(*settings, [](const fs::path&) { return false; });
    const fs::path a = folder("A"), ab = folder("A/B"), abc = folder("A/B/C");
    store.recordGrant(makeBookmark(a), a);
    store.recordGrant(makeBookmark(ab), ab);
    // Walking up from A/B/C meets A/B before A, so the inner grant wins although both cover the
    // folder.
    ASSERT_TRUE(store.grant(abc));
    EXPECT_EQ(store.grant(abc)->first, standardizedPath(ab));

    // The answer is the folder asked for, while the scope is started on the granted folder above
    // it, A/B.
    EXPECT_EQ(store.accessibleURL(abc), standardizedPath(abc));
    EXPECT_TRUE(store.isScopeActive(ab));
    EXPECT_FALSE(store.isScopeActive(a));
    // "A/B/." standardizes to A/B, whose scope is already active, so the count below stays at 1.
    EXPECT_EQ(store.accessibleURL(ab / "."), standardizedPath(ab));
    EXPECT_EQ(store.scopesStarted(), 1);

    // The grants survive in the settings.
    auto reread = newSettings();
    FolderAccessStore again(*reread, [](const fs::path&) { return false; });
    EXPECT_EQ(again.bookmarks().size(), 2u);
}

TEST_F(FolderAccess, WritableFolderNeverUsesGrants) {
    FolderAccessStore store(*settings, [](const fs::path&) { return true; });
    const fs::path a = folder("A");
    store.recordGrant(makeBookmark(a), a);
    // "inner" is never created: a folder reported writable comes back standardized, with no check
    // that it exists and no scope started on A.
    EXPECT_EQ(store.accessibleURL(a / "inner"), standardizedPath(a / "inner"));
    EXPECT_FALSE(store.isScopeActive(a));
}

TEST_F(FolderAccess, MovedOrDeletedGrantIsForgotten) {
    FolderAccessStore store(*settings, [](const fs::path&) { return false; });
    const fs::path a = folder("A");
    store.recordGrant(makeBookmark(a), a);
    // The bookmark doesn't follow the rename. The failed lookup below is also what removes the
    // grant, from memory and from the settings.
    fs::rename(a, dir / "Renamed");
    EXPECT_FALSE(store.accessibleURL(a));
    EXPECT_TRUE(store.bookmarks().empty());
    auto reread = newSettings();
    EXPECT_TRUE(FolderAccessStore(*reread).bookmarks().empty());
    EXPECT_FALSE(store.accessibleURL(dir / "Elsewhere"));
}

TEST_F(FolderAccess, GrantResolvingElsewhereIsForgotten) {
    FolderAccessStore store(*settings, [](const fs::path&) { return false; });
    const fs::path a = folder("A"), b = folder("B");
    // The bookmark is filed under A but resolves to B. B exists, yet a grant that leads to another
    // folder than its key is dropped.
    store.recordGrant(makeBookmark(b), a);
    EXPECT_FALSE(store.accessibleURL(a));
    EXPECT_TRUE(store.bookmarks().empty());
}

TEST_F(FolderAccess, CorruptStoredGrantsStartEmpty) {
    // Only "/b" has the wrong type, but the entry for "/a" isn't kept either.
    QVariantMap map{{"/a", QByteArray("/a")}, {"/b", 5}};
    settings->setValue(FolderAccessStore::settingsKey, map);
    EXPECT_TRUE(FolderAccessStore(*settings).bookmarks().empty());
}

TEST_F(RecentFolders, RecordingMovesToFrontAndKeepsFive) {
    ExportFolderHistory history(*settings);
    std::vector<fs::path> made;
    for (int i = 0; i < 6; ++i) made.push_back(folder("F" + std::to_string(i)));
    // Newest first, this leaves F4 F3 F2 F1 F0. Recording F2 again moves it, giving F2 F4 F3 F1
    // F0, still five; F5 then pushes out F0.
    for (int i = 0; i < 5; ++i) history.record(makeBookmark(made[std::size_t(i)]));
    history.record(makeBookmark(made[2]));
    ASSERT_EQ(history.folders.size(), 5u);
    EXPECT_EQ(history.folders[0].url, made[2]);
    EXPECT_EQ(history.folders[1].url, made[4]);
    history.record(makeBookmark(made[5]));
    ASSERT_EQ(history.folders.size(), 5u);
    EXPECT_EQ(history.folders[0].url, made[5]);
    for (const auto& f : history.folders) EXPECT_NE(f.url, made[0]) << "the oldest drops";
    // A bookmark that doesn't resolve is ignored, so F5 stays in front.
    history.record(makeBookmark(dir / "missing"));
    EXPECT_EQ(history.folders[0].url, made[5]);

    auto reread = newSettings();
    EXPECT_EQ(ExportFolderHistory(*reread).folders, history.folders);
}

TEST_F(RecentFolders, LoadingMergesDuplicatesAndDropsDeadEntries) {
    const fs::path a = folder("A"), b = folder("B");
    // Of the five entries, the empty one and "gone" don't resolve, and "A/." is A again, which
    // leaves A and B in their stored order.
    QVariantList stored{makeBookmark(a), QByteArray(), makeBookmark(dir / "gone"),
                        QByteArray::fromStdString((a / ".").string()), makeBookmark(b)};
    settings->setValue(ExportFolderHistory::settingsKey, stored);
    ExportFolderHistory history(*settings);
    ASSERT_EQ(history.folders.size(), 2u);
    EXPECT_EQ(history.folders[0].url, a);
    EXPECT_EQ(history.folders[1].url, b);
    // Loading also writes the cleaned list back, with the bookmarks in their plain form.
    EXPECT_EQ(settings->value(ExportFolderHistory::settingsKey).toList(),
              (QVariantList{makeBookmark(a), makeBookmark(b)}));
}

TEST(RecentFolderNames, ParentAndName) {
    EXPECT_EQ((ExportFolderHistory::Folder{{}, "/Disk/Export"}).displayName(), "Disk / Export");
    // The parent is the root, which has no name to show, so the name stands alone.
    EXPECT_EQ((ExportFolderHistory::Folder{{}, "/Users"}).displayName(), "Users");
}

TEST(RecentFolderMenu, CurrentFolderAlwaysListed) {
    auto f = [](const std::string& name) {
        return ExportFolderHistory::Folder{QByteArray::fromStdString("/" + name), "/" + name};
    };
    std::vector<ExportFolderHistory::Folder> five{f("a"), f("b"), f("c"), f("d"), f("e")};
    // "x" isn't among the five, so it goes in front and "e" falls off to keep the limit of 5.
    auto menu = ExportFolderHistory::menuFolders(f("x"), five, 5);
    EXPECT_EQ(menu, (std::vector{f("x"), f("a"), f("b"), f("c"), f("d")}));

    auto six = five;
    six.push_back(f("x"));
    // Here "x" is listed but sixth, beyond the limit. It takes the last place instead of "e", and
    // the others keep their order.
    menu = ExportFolderHistory::menuFolders(f("x"), six, 5);
    EXPECT_EQ(menu, (std::vector{f("a"), f("b"), f("c"), f("d"), f("x")}));

    menu = ExportFolderHistory::menuFolders(f("x"), {f("a"), f("b"), f("c")}, 5);
    EXPECT_EQ(menu, (std::vector{f("x"), f("a"), f("b"), f("c")}));

    // With no current folder the menu is just the first five; a current folder already among them,
    // as "c" below, changes nothing.
    menu = ExportFolderHistory::menuFolders(std::nullopt, six, 5);
    EXPECT_EQ(menu, five);
    menu = ExportFolderHistory::menuFolders(f("c"), five, 5);
    EXPECT_EQ(menu, five);
}
