/*
 * Exercises the folder that holds watermark images, one file per image, named by its UUID without
 * an extension. The tests go through the store directly and through the settings that own an
 * image, then look at the folder itself to see what was written, kept or deleted. They cover ids
 * that are no UUIDs, failed replacements, unreadable files, images held in memory after their file
 * is gone, and lookups from several threads.
 */
#include "PluffCore/Watermark/WatermarksParams.h"

#include "PluffCore/Base/Uuid.h"
#include "tests/Support/ImageFixtures.h"
#include "tests/PluffCore/Watermark/WatermarkTestSupport.h"
#include "tests/Support/TestSupport.h"

#include <gtest/gtest.h>

#include <thread>

using namespace pluff;
namespace fs = std::filesystem;

namespace {

// Members are built in the order declared, so root has to come before folder and folder before
// store. Each test gets a new fixture and with it an empty folder.
class WatermarkStore : public ::testing::Test {
protected:
    test::ScratchDir root;
    fs::path folder = root.path() / "Watermarks";
    Watermarks store{folder};
    std::vector<std::uint8_t> data = test::pngBytes(test::solidImage(6, 3, {1, 2, 3, 255}));
};

TEST_F(WatermarkStore, OnlyUuidIdsNameFiles) {
    test::writeFile(root.path() / "x", "keep");
    test::writeFile(root.path() / "victim.png", std::string(data.begin(), data.end()));
    // Joined to the folder, "../x" and the last id, a full UUID followed by "/../../x", would both
    // reach the file x in root, and an absolute path would replace the folder altogether. The UUID
    // before it is one digit short.
    for (const char* id : {"../x", "..", "", "victim.png", "../victim.png", "/etc/passwd", "E621E1F8-C36C-495A-93FC-0C247A3E6E5", 
                           "E621E1F8-C36C-495A-93FC-0C247A3E6E5F/../../x"}) {
        EXPECT_FALSE(store.fileFor(id)) << id;
        EXPECT_FALSE(store.image(id)) << id;
        EXPECT_NO_THROW(store.removeImage(id)) << id;
        EXPECT_FALSE(store.copyImage(id, newUuidString())) << id;
        EXPECT_FALSE(store.copyImage(newUuidString(), id)) << id;
        EXPECT_THROW(store.storeImage(id, data), Error) << id;
        WatermarkParams w(true, WatermarkKind::image, "");
        w.imageId = id;
        w.removeImage(store);
        w.copyImage(store);
        EXPECT_EQ(w.imageId, id) << "an id that names no image is kept as it is";
    }
    EXPECT_EQ(test::readFile(root.path() / "x"), "keep");
    EXPECT_TRUE(fs::exists(root.path() / "victim.png"));
    // is_empty throws for a missing path, so the folder must exist by now as well as hold nothing.
    EXPECT_TRUE(fs::is_empty(folder));
}

TEST_F(WatermarkStore, StoresReadsCopiesAndRemoves) {
    std::string id = newUuidString();
    Image stored = store.storeImage(id, data);
    EXPECT_EQ(stored.size(), (PixelSize{6, 3}));
    EXPECT_EQ(test::readFile(folder / id), std::string(data.begin(), data.end())) << "the data as given";
    EXPECT_THROW(store.storeImage(id, data), Error) << "never replaces a file";

    std::string copy = newUuidString();
    EXPECT_TRUE(store.copyImage(id, copy));
    EXPECT_FALSE(store.copyImage(id, copy)) << "an existing destination is left alone";
    // A second store on the same folder has looked nothing up yet, so the copy must come from the
    // disk.
    Watermarks fresh(folder);
    ASSERT_TRUE(fresh.image(copy));
    EXPECT_EQ(fresh.image(copy)->size(), (PixelSize{6, 3}));

    store.removeImage(id);
    EXPECT_FALSE(fs::exists(folder / id));
    EXPECT_FALSE(store.image(id));
    // A well-formed id without a file is an error here, unlike the malformed ids above, which
    // removeImage ignores.
    EXPECT_THROW(store.removeImage(id), Error);
    EXPECT_FALSE(store.copyImage(id, newUuidString())) << "missing source";
    // rfind with position 0 can match only at the start of the name, so npos means the prefix is
    // absent.
    for (const auto& entry : fs::directory_iterator(folder))
        EXPECT_EQ(entry.path().filename().string().rfind(".watermark-", 0), std::string::npos) << "no temporary left";
}

TEST_F(WatermarkStore, SetImageReplacesOnlyOnceTheNewFileIsSafe) {
    WatermarkParams w(true, WatermarkKind::image, "");
    w.setImage(data, store);
    std::string first = w.imageId;
    EXPECT_TRUE(fs::exists(folder / first));

    // A hundred equal bytes are no image, so setImage has to throw before it changes imageId or
    // deletes the old file.
    std::vector<std::uint8_t> junk(100, 7);
    EXPECT_THROW(w.setImage(junk, store), Error);
    EXPECT_EQ(w.imageId, first);
    EXPECT_TRUE(fs::exists(folder / first)) << "the old image stays when the new one fails";

    w.setImage(test::pngBytes(test::solidImage(2, 2, {0, 0, 0, 255})), store);
    EXPECT_NE(w.imageId, first);
    EXPECT_FALSE(fs::exists(folder / first));
    EXPECT_EQ(w.image(store)->size(), (PixelSize{2, 2}));
}

TEST_F(WatermarkStore, UnreadableFileIsNoImageAndIsTriedAgain) {
    std::string id = newUuidString();
    test::writeFile(folder / id, "garbage");
    // The failed lookup must not be remembered, or the readable file written next under the same
    // id would not be found.
    EXPECT_FALSE(store.image(id));
    fs::remove(folder / id);
    test::writeFile(folder / id, std::string(data.begin(), data.end()));
    EXPECT_TRUE(store.image(id));
}

TEST_F(WatermarkStore, PinnedImagesOutliveRemoval) {
    WatermarksParams p;
    std::string id = p.addImageWatermark(data, "logo", std::nullopt, store);
    // Pinning has to come before the removal, while the file can still be read; the map then keeps
    // the decoded image under its imageId.
    WatermarkImages pinned = p.pinnedImages(store);
    WatermarkParams w = *p.watermark(id);
    w.removeImage(store);
    EXPECT_FALSE(store.image(w.imageId));
    ASSERT_EQ(pinned.count(w.imageId), 1u);
    EXPECT_EQ(pinned.at(w.imageId).size(), (PixelSize{6, 3}));
}

TEST_F(WatermarkStore, ManyThreadsShareOneDecode) {
    std::string id = newUuidString();
    // Written straight to the folder, so the store first meets this id when the threads ask for it
    // together.
    test::writeFile(folder / id, std::string(data.begin(), data.end()));
    std::vector<std::thread> threads;
    std::vector<int> found(8, 0);
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            // Each thread adds only to its own element, so the tally needs no lock; t is captured
            // by value because the loop goes on changing it.
            for (int i = 0; i < 50; ++i) found[t] += store.image(id).has_value();
        });
    for (auto& t : threads) t.join();
    for (int f : found) EXPECT_EQ(f, 50);
}

} // namespace
