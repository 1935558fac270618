/*
 * Checks how a recipe, an image's bytes together with the settings to apply to it, is written as
 * one block of bytes and read back. The bytes return through three readers: the full decode, the
 * header-only read and the open that reports where the image data lies, and the tests hold these
 * to matching answers and errors. Broken recipes are built by hand from `header` and `handMade`,
 * so that a single detail can be wrong. The later tests follow files on disk through loading,
 * input expansion and an edit run, and end with the temporary files an image is written to.
 */
#include "Pluff/Actions/ActionInputs.h"
#include "Pluff/Actions/ActionRunner.h"
#include "Pluff/Actions/RecipeDocument.h"

#include "tests/Support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

namespace pluff {
namespace {

// The path holds a space, a letter outside ASCII and a `#`, which a file URL has to escape, so the
// round trip fails if the escaping is not undone. The image data holds a zero byte and bytes above
// 0x7F, which would be cut short or altered if it were handled as text.
PluffRecipe sampleRecipe() {
    PluffRecipe recipe;
    recipe.originalURL = "/photos/Summer trip/ß photo #1.jpg";
    recipe.filename = "ß photo #1.jpg";
    recipe.type = "public.jpeg";
    recipe.imageData = {0xFF, 0xD8, 0x00, 0x01, 0x7F, 0xFF, 0xD9};
    recipe.params.resize.enabled = true;
    recipe.params.resize.size = 2048;
    recipe.params.rotate.enabled = true;
    recipe.params.rotate.degrees = 90;
    recipe.params.compression.quality = 0.37;
    recipe.params.bypassed = {"crop"};
    return recipe;
}

Bytes bytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

// A recipe file built by hand: the prefix, the given header text and `data`.
Bytes handMade(const std::string& header, const Bytes& data, std::uint32_t version = 1) {
    // The prefix takes 8 bytes, then come the version and the header length as 32-bit numbers,
    // lowest byte first, so the header text starts at byte 16. Version 1 gives 01 00 00 00 at byte
    // 8, and a header of 300 bytes gives 2C 01 00 00 at byte 12.
    Bytes out = bytesOf("PLUFFRCP");
    for (std::uint32_t value : {version, std::uint32_t(header.size())})
        for (int i = 0; i < 4; ++i) out.push_back(std::uint8_t(value >> (8 * i)));
    out.insert(out.end(), header.begin(), header.end());
    // The data carries no length of its own. Only `imageData` in the header text says how long it
    // should be, which lets a case make the two disagree.
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

// Gives the header text with the six keys a readable recipe needs. `params` is JSON text stored as
// a string inside JSON, so a reader parses twice, and broken settings still leave the outer JSON
// well formed. The default `length` of 3 fits the data {1, 2, 3} that the callers pass.
std::string header(const std::string& params, std::size_t length = 3, const std::string& url = "file:///a/b.png") {
    Json json;
    json["class"] = "PluffRecipe";
    json["originalURL"] = url;
    json["filename"] = "b.png";
    json["type"] = "public.png";
    json["imageData"] = length;
    json["params"] = params;
    return json.dump();
}

TEST(RecipeDocument, RoundTripKeepsAllFiveFields) {
    PluffRecipe recipe = sampleRecipe();
    PluffRecipe back = PluffRecipe::decode(recipe.encoded());
    EXPECT_EQ(back.originalURL, recipe.originalURL);
    EXPECT_EQ(back.filename, recipe.filename);
    EXPECT_EQ(back.type, recipe.type);
    EXPECT_EQ(back.imageData, recipe.imageData);
    // Compared in the JSON form the settings are stored in, so a setting has to be part of that
    // form to be covered here.
    EXPECT_EQ(Json(back.params), Json(recipe.params));
}

TEST(RecipeDocument, SettingsLackingKeysTakeTheirDefaults) {
    // A whole section missing, and a section missing most of its keys.
    Bytes data = handMade(header(R"({"resize":{"enabled":true,"size":640}})"), {1, 2, 3});
    PluffRecipe recipe = PluffRecipe::decode(data);
    EXPECT_TRUE(recipe.params.resize.enabled);
    EXPECT_EQ(recipe.params.resize.size, 640);
    EXPECT_EQ(recipe.params.resize.mode, ResizeParams().mode);
    EXPECT_EQ(recipe.params.compression, CompressionParams());
    EXPECT_EQ(recipe.params.rotate, RotateParams());
    EXPECT_EQ(recipe.originalURL, "/a/b.png");

    // An object with no sections at all is still valid settings text, unlike the list `[]`, which
    // is refused further down.
    EXPECT_EQ(PluffRecipe::decode(handMade(header("{}"), {1, 2, 3})).params.crop, CropParams());
}

// `name` becomes part of the test's name, where Google Test takes only letters, digits and
// underscores.
struct UnreadableCase {
    const char* name;
    Bytes data;
};

class UnreadableRecipe : public ::testing::TestWithParam<UnreadableCase> {};

// Puts the same bytes through all three readers. `FAIL()` returns from the test, so the first
// reader that accepts the bytes ends the case, and the readers after it are not tried.
TEST_P(UnreadableRecipe, FailsWithTheUnreadableMessage) {
    try {
        PluffRecipe::decode(GetParam().data);
        FAIL() << "decoded";
    } catch (const Error& error) {
        EXPECT_EQ(error.kind(), RecipeDocumentError::unreadableRecipe);
        EXPECT_EQ(error.message(), "Pluff couldn’t read the edits from an earlier Pluff action. They may have been "
                                   "made by a different version of Pluff.");
    }
    // The check a batch makes from the header alone refuses the same files.
    test::ScratchDir dir;
    // The recipe extension matters: under an image extension these bytes would be taken as image
    // data and mostly pass, as the text in `Photo.HEIC` does in later tests.
    test::writeFile(dir / "a.pluffRecipe", std::string(GetParam().data.begin(), GetParam().data.end()));
    try {
        recipeHeaderFromFile(dir / "a.pluffRecipe");
        FAIL() << "read the header";
    } catch (const Error& error) {
        EXPECT_EQ(error.kind(), RecipeDocumentError::unreadableRecipe);
    }
    // So does opening it to pass its data on (or it is left to be read whole).
    try {
        if (openRecipeFile(dir / "a.pluffRecipe")) FAIL() << "opened";
    } catch (const Error& error) {
        EXPECT_EQ(error.kind(), RecipeDocumentError::unreadableRecipe);
    }
}

// Starts from a readable header and sets one key, so that key is the only reason to refuse the
// result. `handMade` works out the header length anew from the changed text, so the length stays
// right whatever the value.
Bytes withKeyChanged(const char* key, const Json& value) {
    Json json = Json::parse(header("{}"));
    json[key] = value;
    return handMade(json.dump(), {1, 2, 3});
}

// The JPEG case is 17 bytes long, one more than the fixed part before the header, so it has to be
// refused for what it holds and not for being too short. The two data length cases keep the same 3
// bytes and let the header claim 4 or 2, so a surplus is as wrong as a lack.
INSTANTIATE_TEST_SUITE_P(
    RecipeDocument, UnreadableRecipe,
    ::testing::Values(
        UnreadableCase{"empty", {}}, UnreadableCase{"plain_jpeg_bytes", {0xFF, 0xD8, 0xFF, 0xE0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        UnreadableCase{"other_version", handMade(header("{}"), {1, 2, 3}, 2)},
        UnreadableCase{"other_class", withKeyChanged("class", "ImageRecipe")},
        UnreadableCase{"filename_a_number", withKeyChanged("filename", 7)},
        UnreadableCase{"params_an_object_not_text", withKeyChanged("params", Json::object())},
        UnreadableCase{"image_data_text", withKeyChanged("imageData", "abc")},
        UnreadableCase{"web_url", withKeyChanged("originalURL", "https://example.com/b.png")},
        UnreadableCase{"params_not_json", handMade(header("{resize"), {1, 2, 3})},
        UnreadableCase{"params_a_list", handMade(header("[]"), {1, 2, 3})},
        UnreadableCase{"params_wrong_type", handMade(header(R"({"resize":{"size":"big"}})"), {1, 2, 3})},
        // regression: settings nested a million deep exhausted the stack.
        UnreadableCase{"params_nested_deeply", handMade(header(std::string(1000000, '[') + std::string(1000000, ']')), {1, 2, 3})},
        UnreadableCase{"header_nested_deeply", [] {
                           // Here the brackets stand in the header itself, so the outer parse
                           // meets them. In the case above they sit inside a string, which that
                           // parse passes over, and only the parse of the settings opens them.
                           const std::string deep = std::string(200000, '[') + std::string(200000, ']');
                           return handMade(R"({"class":)" + deep + "}", {1, 2, 3});
                       }()},
        // regression: 1e308 reached int conversions, which is undefined.
        UnreadableCase{"turn_past_int", handMade(header(R"({"rotate":{"degrees":1e308}})"), {1, 2, 3})},
        UnreadableCase{"size_past_int", handMade(header(R"({"resize":{"enabled":true,"mode":"max","size":1e308,"width":1,"height":1,"percent":1}})"), {1, 2, 3})},
        UnreadableCase{"watermark_version_past_long", handMade(header(R"({"watermarks":{"enabled":false,"watermarks":[],"version":1e308}})"), {1, 2, 3})},
        UnreadableCase{"data_shorter_than_said", handMade(header("{}", 4), {1, 2, 3})},
        UnreadableCase{"data_longer_than_said", handMade(header("{}", 2), {1, 2, 3})},
        UnreadableCase{"header_length_past_end", [] {
                           // Bytes 12 and 13 are the low half of the header length. The real
                           // header is far below 65536 bytes, so the upper half is zero and the
                           // length now reads 0xFFFF, or 65535, well past the end of these bytes.
                           Bytes b = handMade(header("{}"), {1, 2, 3});
                           b[12] = 0xFF;
                           b[13] = 0xFF;
                           return b;
                       }()},
        UnreadableCase{"key_missing", [] {
                           Json json = Json::parse(header("{}"));
                           json.erase("type");
                           return handMade(json.dump(), {1, 2, 3});
                       }()},
        UnreadableCase{"key_added", [] {
                           // With the case before it, this fixes the set of keys exactly: a header
                           // with one more key is as unreadable as one that lacks a key. A new
                           // field therefore can't be added to version 1 without breaking this
                           // case.
                           Json json = Json::parse(header("{}"));
                           json["extra"] = 1;
                           return handMade(json.dump(), {1, 2, 3});
                       }()}),
    [](const auto& info) { return std::string(info.param.name); });

// JSON numbers have no NaN, so the settings can't be put into text. The error has to come out of
// `encoded()` itself, while the caller still has no bytes to write.
TEST(RecipeDocument, SettingsThatCannotBeWrittenFailBeforeAnythingIsMade) {
    PluffRecipe recipe = sampleRecipe();
    recipe.params.compression.quality = std::nan("");
    EXPECT_THROW(recipe.encoded(), Error);
}

TEST(RecipeDocument, RecipeFilesAreKnownByExtensionInAnyCase) {
    EXPECT_TRUE(isRecipeFile("a/photo.pluffRecipe"));
    EXPECT_TRUE(isRecipeFile("photo.PLUFFRECIPE"));
    EXPECT_TRUE(isRecipeFile("photo.PluffRecipe"));
    EXPECT_FALSE(isRecipeFile("photo.jpg"));
    // Without a dot this is a bare name with no extension, even though it spells the recipe one.
    EXPECT_FALSE(isRecipeFile("pluffRecipe"));
}

// Only the last extension is replaced, so `archive.tar.gz` keeps its `.tar`. An empty name would
// leave nothing before the dot, and `Image` takes its place.
TEST(RecipeDocument, RecipeFileNameReplacesTheExtension) {
    PluffRecipe recipe;
    recipe.filename = "photo.jpg";
    EXPECT_EQ(recipe.recipeFileName(), "photo.pluffRecipe");
    recipe.filename = "notes";
    EXPECT_EQ(recipe.recipeFileName(), "notes.pluffRecipe");
    recipe.filename = "archive.tar.gz";
    EXPECT_EQ(recipe.recipeFileName(), "archive.tar.pluffRecipe");
    recipe.filename = "";
    EXPECT_EQ(recipe.recipeFileName(), "Image.pluffRecipe");
}

// The type follows from the extension, whatever its case, and not from the content: plain text in
// `Photo.HEIC` still gives `public.heic`. An extension that isn't known gives the general
// `public.image`. An empty file is refused, even under a known extension.
TEST(RecipeDocument, PlainFilesBecomeRecipesWithDefaultSettings) {
    test::ScratchDir dir;
    test::writeFile(dir / "Photo.HEIC", "not really an image");
    PluffRecipe recipe = recipeFromFile(dir / "Photo.HEIC");
    EXPECT_EQ(recipe.type, "public.heic");
    EXPECT_EQ(recipe.filename, "Photo.HEIC");
    EXPECT_EQ(recipe.originalURL, dir / "Photo.HEIC");
    EXPECT_EQ(Json(recipe.params.resize), Json(ResizeParams()));

    test::writeFile(dir / "scan.xyz", "x");
    EXPECT_EQ(recipeFromFile(dir / "scan.xyz").type, "public.image");

    test::writeFile(dir / "empty.jpg", "");
    try {
        recipeFromFile(dir / "empty.jpg");
        FAIL() << "read an empty file";
    } catch (const Error& error) {
        EXPECT_EQ(error.kind(), RecipeDocumentError::noFileInformation);
        EXPECT_EQ(error.message(), "Pluff couldn’t read this file.");
    }
}

TEST(RecipeDocument, TheHeaderAloneGivesAllButTheImageData) {
    test::ScratchDir dir;
    PluffRecipe recipe = sampleRecipe();
    recipe.imageData.assign(100000, 0x5a);
    const Bytes encoded = recipe.encoded();
    test::writeFile(dir / "a.pluffRecipe", std::string(encoded.begin(), encoded.end()));
    PluffRecipe header = recipeHeaderFromFile(dir / "a.pluffRecipe");
    EXPECT_TRUE(header.imageData.empty());
    // Once the data is put back the two recipes must be equal, which shows that nothing else was
    // left out.
    header.imageData = recipe.imageData;
    EXPECT_EQ(header, recipe);

    // Opened to pass the data on: the same header, and where the data lies in the file.
    auto opened = openRecipeFile(dir / "a.pluffRecipe");
    ASSERT_TRUE(opened);
    opened->recipe.imageData = recipe.imageData;
    EXPECT_EQ(opened->recipe, recipe);
    EXPECT_EQ(opened->dataLength, recipe.imageData.size());
    // The data runs to the end of the file, so offset and length add up to the file's size.
    // `encodedHeader` gets only the length of the data and must still give exactly the bytes that
    // come before it, so that a caller can write a header and copy the data after it from another
    // file.
    EXPECT_EQ(opened->dataOffset + opened->dataLength, encoded.size());
    Bytes rebuilt = recipe.encodedHeader(opened->dataLength);
    EXPECT_EQ(rebuilt.size(), opened->dataOffset);
    rebuilt.insert(rebuilt.end(), recipe.imageData.begin(), recipe.imageData.end());
    EXPECT_EQ(rebuilt, encoded);

    test::writeFile(dir / "Photo.HEIC", "not really an image");
    auto openedImage = openRecipeFile(dir / "Photo.HEIC");
    ASSERT_TRUE(openedImage);
    // An image file has no recipe header, so its data starts at byte 0 and is the whole file: the
    // text written above is 19 bytes long.
    EXPECT_EQ(openedImage->dataOffset, 0u);
    EXPECT_EQ(openedImage->dataLength, 19u);
    PluffRecipe image = recipeHeaderFromFile(dir / "Photo.HEIC");
    EXPECT_TRUE(openedImage->recipe.imageData.empty());
    EXPECT_EQ(openedImage->recipe.type, image.type);
    EXPECT_EQ(openedImage->recipe.filename, image.filename);
    EXPECT_EQ(openedImage->recipe.originalURL, image.originalURL);
    EXPECT_TRUE(image.imageData.empty());
    const PluffRecipe whole = recipeFromFile(dir / "Photo.HEIC");
    EXPECT_EQ(image.type, whole.type);
    EXPECT_EQ(image.filename, whole.filename);
    EXPECT_EQ(image.originalURL, whole.originalURL);

    test::writeFile(dir / "empty.jpg", "");
    // Turns the outcome into text, so a call that wrongly succeeds shows up as "no error" in the
    // comparison.
    const auto kindOf = [](const std::filesystem::path& file) {
        try {
            recipeHeaderFromFile(file);
        } catch (const Error& error) {
            return std::string(error.kind());
        }
        return std::string("no error");
    };
    EXPECT_EQ(kindOf(dir / "empty.jpg"), RecipeDocumentError::noFileInformation);
    EXPECT_EQ(kindOf(dir / "missing.jpg"), "fileReadFailed");
    EXPECT_EQ(kindOf(dir / "missing.pluffRecipe"), "fileReadFailed");
    // These are left to be read whole, which says what is wrong.
    EXPECT_FALSE(openRecipeFile(dir / "empty.jpg"));
    EXPECT_FALSE(openRecipeFile(dir / "missing.jpg"));
    EXPECT_FALSE(openRecipeFile(dir.path()));
}

// The bytes this process has read through read() and its kin so far.
std::uint64_t bytesReadSoFar() {
    // Each line holds a label and a number, such as `rchar: 5120`, so pairs are read until the
    // label turns up. `rchar` also counts reads served from the page cache, so having just written
    // the inputs doesn't hide them. The result is 0 when the file or the label isn't there.
    std::ifstream io("/proc/self/io");
    std::string key;
    std::uint64_t value = 0;
    while (io >> key >> value)
        if (key == "rchar:") return value;
    return 0;
}

TEST(ActionRun, EachInputIsReadWholeOnlyOnce) {
    test::ScratchDir dir;
    std::filesystem::create_directories(dir / "out");
    PluffRecipe recipe = sampleRecipe();
    recipe.imageData.assign(4 << 20, 0x5a);
    const Bytes encoded = recipe.encoded();
    test::writeFile(dir / "a.pluffRecipe", std::string(encoded.begin(), encoded.end()));
    test::writeFile(dir / "b.jpg", std::string(4 << 20, 'b'));
    // Without accounting both readings would be 0 and the lower bound below would fail, so this
    // has to come before the run.
    if (bytesReadSoFar() == 0) GTEST_SKIP() << "no read accounting here";

    ActionRun run;
    run.files = {dir / "a.pluffRecipe", dir / "b.jpg"};
    run.outputFolder = dir / "out";
    const std::uint64_t before = bytesReadSoFar();
    EXPECT_EQ(runEditAction(run, [](PluffRecipe& r) { r.params.resize.size = 640; }).size(), 2u);
    // Two inputs of 4 MiB have to give at least 8 MiB, which also proves that the reads are
    // counted. The limit of 10 MiB leaves 2 MiB for small reads, such as that of the counter
    // itself. Reading either input a second time would add 4 MiB and reach 12.
    const std::uint64_t read = bytesReadSoFar() - before;
    EXPECT_GE(read, std::uint64_t(8 << 20));
    EXPECT_LT(read, std::uint64_t(10 << 20)) << "an input was read whole more than once";
}

TEST(RecipeDocument, LoadingStopsAtTheFirstBadInput) {
    test::ScratchDir dir;
    test::writeFile(dir / "a.jpg", "a");
    test::writeFile(dir / "b.jpg", "");
    test::writeFile(dir / "c.jpg", "c");
    // The empty file stands between two good ones, and the call throws instead of returning the
    // inputs that could be loaded. An empty list is no error.
    EXPECT_THROW(loadInputs({dir / "a.jpg", dir / "b.jpg", dir / "c.jpg"}), Error);
    EXPECT_TRUE(loadInputs({}).empty());
}

// A folder gives only its images and recipes, without hidden files, so `notes.txt` and
// `.hidden.jpg` drop out. A file named directly is kept whatever its extension, as `single.txt`
// shows. The files are written out of order, with `b.png` first, so the expected order has to come
// from sorting.
TEST(RecipeDocument, FoldersStandForTheirImagesInNameOrder) {
    test::ScratchDir dir;
    test::writeFile(dir / "in" / "b.png", "b");
    test::writeFile(dir / "in" / "a.JPG", "a");
    test::writeFile(dir / "in" / "notes.txt", "n");
    test::writeFile(dir / "in" / ".hidden.jpg", "h");
    test::writeFile(dir / "in" / "c.pluffRecipe", "c");
    test::writeFile(dir / "single.txt", "s");
    auto files = expandInputs({dir / "in", dir / "single.txt"});
    ASSERT_EQ(files.size(), 4u);
    EXPECT_EQ(files[0].filename(), "a.JPG");
    EXPECT_EQ(files[1].filename(), "b.png");
    EXPECT_EQ(files[2].filename(), "c.pluffRecipe");
    EXPECT_EQ(files[3].filename(), "single.txt");
    EXPECT_THROW(expandInputs({dir / "missing.jpg"}), Error);
}

TEST(RecipeDocument, TemporaryImageNamesFallBackToImageWithTheTypesExtension) {
    PluffRecipe recipe;
    recipe.imageData = {1, 2, 3};
    recipe.type = "public.png";
    // An empty name, `.` and `..` can't name a file inside a folder: joined to its path they would
    // mean the folder itself or its parent.
    for (const char* name : {"", "..", "."}) {
        recipe.filename = name;
        // The object returned here is gone at the end of this line, yet the file is still read
        // below. It outlives that object, so the test removes its folder itself.
        auto path = writeImageToTemporaryFile(recipe).file();
        EXPECT_EQ(path.filename(), "Image.png") << name;
        EXPECT_EQ(test::readFile(path), std::string("\x01\x02\x03"));
        std::filesystem::remove_all(path.parent_path());
    }
    recipe.filename = "photo.jpg"; // an extension of its own is kept, even when it differs
    auto path = writeImageToTemporaryFile(recipe).file();
    EXPECT_EQ(path.filename(), "photo.jpg");
    std::filesystem::remove_all(path.parent_path());
}

} // namespace
} // namespace pluff
