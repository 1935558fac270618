/*
 * Checks how export settings are written to JSON and read back, how their two subfolder texts join
 * into one, and how a folder name is cut down to a single level. Decoding cases run through
 * decode(), which parses the text and then converts it, so a missing or mistyped value surfaces as
 * an Error. The two case tables hold an empty optional where a refusal is expected: a throw when
 * decoding, no name when sanitizing.
 */
#include "Pluff/Params/ExportParams.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

using namespace pluff;

namespace {

ExportParams decode(const char* text) { return parseJson(text).get<ExportParams>(); }

} // namespace

TEST(ExportParams, RoundTripsAndWritesKeysInOrder) {
    ExportParams params;
    params.enabled = true;
    params.exportFolderBookmark = QByteArray("/home/ann/Exports");
    params.overwrite = true;
    params.subfolderTemplate = "{{date}}";
    const Json json = params;
    std::vector<std::string> keys;
    // Items come out in written order, and saveToOriginalFolder is expected before
    // originalSubfolder, so alphabetical keys would fail as surely as a missing one.
    for (const auto& item : json.items()) keys.push_back(item.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"enabled", "exportFolderBookmark", "overwrite",
                                              "saveToOriginalFolder", "originalSubfolder",
                                              "subfolderTemplate"}));
    // The bookmark is raw bytes, which JSON text cannot carry directly, so it is written as
    // base64.
    EXPECT_EQ(json["exportFolderBookmark"], "L2hvbWUvYW5uL0V4cG9ydHM=");
    // Equality holds because originalSubfolder is empty here: decoding folds a filled one into
    // subfolderTemplate and clears it.
    EXPECT_EQ(json.get<ExportParams>(), params);
    EXPECT_EQ(Json(ExportParams())["exportFolderBookmark"], "");
}

struct ExportDecodeCase {
    const char* name;
    const char* json;
    std::optional<std::string> subfolderTemplate; // nothing: decoding fails
    bool saveToOriginalFolder = false;
};

class ExportDecode : public ::testing::TestWithParam<ExportDecodeCase> {};

TEST_P(ExportDecode, FoldsTheOriginalSubfolder) {
    const auto& c = GetParam();
    // A case without an expected template must leave here, since the checks below dereference the
    // optional.
    if (!c.subfolderTemplate) {
        EXPECT_THROW(decode(c.json), Error);
        return;
    }
    const ExportParams params = decode(c.json);
    EXPECT_EQ(params.subfolderTemplate, *c.subfolderTemplate);
    // The folded part comes back empty, so writing "web/{{date}}" and reading it again cannot put
    // "web" in front twice.
    EXPECT_EQ(params.originalSubfolder, "");
    EXPECT_EQ(params.saveToOriginalFolder, c.saveToOriginalFolder);
    EXPECT_EQ(Json(params)["originalSubfolder"], "");
}

// With saveToOriginalFolder true, "web" and "{{date}}" fold to "web/{{date}}"; with it false,
// "web" is dropped and "{{date}}" stays alone. Rows that omit the last member expect the switch to
// be off.
INSTANTIATE_TEST_SUITE_P(ExportParams, ExportDecode, ::testing::Values(
    ExportDecodeCase{"required_only", R"({"enabled":false,"exportFolderBookmark":"","overwrite":false})", ""},
    ExportDecodeCase{"nulls_are_missing", R"({"enabled":true,"exportFolderBookmark":"","overwrite":false,"saveToOriginalFolder":null,"subfolderTemplate":null})", ""},
    ExportDecodeCase{"no_overwrite", R"({"enabled":false,"exportFolderBookmark":""})", std::nullopt},
    ExportDecodeCase{"no_bookmark", R"({"enabled":false,"overwrite":false})", std::nullopt},
    ExportDecodeCase{"bookmark_not_base64", R"({"enabled":false,"exportFolderBookmark":"%%","overwrite":false})", std::nullopt},
    ExportDecodeCase{"wrong_type", R"({"enabled":"yes","exportFolderBookmark":"","overwrite":false})", std::nullopt},
    ExportDecodeCase{"beside_originals_folds", R"({"enabled":true,"exportFolderBookmark":"","overwrite":false,"saveToOriginalFolder":true,"originalSubfolder":"web","subfolderTemplate":"{{date}}"})", "web/{{date}}", true},
    ExportDecodeCase{"chosen_folder_drops_original", R"({"enabled":true,"exportFolderBookmark":"","overwrite":false,"saveToOriginalFolder":false,"originalSubfolder":"web","subfolderTemplate":"{{date}}"})", "{{date}}"},
    ExportDecodeCase{"original_subfolder_alone", R"({"enabled":true,"exportFolderBookmark":"","overwrite":false,"saveToOriginalFolder":true,"originalSubfolder":"web"})", "web", true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ExportParams, OriginalFolderTemplateDropsOnlyEmptyParts) {
    ExportParams params;
    EXPECT_EQ(params.originalFolderTemplate(), "");
    params.originalSubfolder = " ";
    // Only an empty part is dropped, not a blank one, and the slash appears only when both parts
    // hold something.
    EXPECT_EQ(params.originalFolderTemplate(), " ");
    params.originalSubfolder = "web";
    EXPECT_EQ(params.originalFolderTemplate(), "web");
    params.subfolderTemplate = "{{date}}";
    EXPECT_EQ(params.originalFolderTemplate(), "web/{{date}}");
    params.originalSubfolder.clear();
    EXPECT_EQ(params.originalFolderTemplate(), "{{date}}");
}

TEST(ExportParams, BookmarkBytesTakePartInEquality) {
    ExportParams a, b;
    a.exportFolderBookmark = "/a/b";
    b.exportFolderBookmark = "/a/./b";
    // Both spellings lead to the same folder, yet they differ: equality compares the stored bytes
    // and normalizes no path.
    EXPECT_NE(a, b);
}

struct SanitizeCase {
    const char* name;
    const char* in;
    std::optional<std::string> out;
};

class SanitizedSubfolder : public ::testing::TestWithParam<SanitizeCase> {};

TEST_P(SanitizedSubfolder, IsOneSafeLevel) {
    // Separators are removed, not replaced, so " a/b " becomes "ab". What remains decides the
    // refusal: "../" loses its slash and the ".." left over is no name, while ". ." keeps its
    // inner space and passes.
    EXPECT_EQ(ExportParams::sanitizedSubfolder(GetParam().in), GetParam().out);
}

INSTANTIATE_TEST_SUITE_P(ExportParams, SanitizedSubfolder, ::testing::Values(
    SanitizeCase{"empty", "", std::nullopt}, SanitizeCase{"blank", "   ", std::nullopt},
    SanitizeCase{"dot", ".", std::nullopt}, SanitizeCase{"dot_dot", "..", std::nullopt},
    SanitizeCase{"slash", "/", std::nullopt}, SanitizeCase{"colon", ":", std::nullopt},
    SanitizeCase{"spaced_slash", " / ", std::nullopt}, SanitizeCase{"up_slash", "../", std::nullopt},
    SanitizeCase{"backslash", "a\\b", "ab"}, SanitizeCase{"inner_slash", " a/b ", "ab"},
    SanitizeCase{"plain", "web", "web"}, SanitizeCase{"colon_dot", "x:.y", "x.y"},
    SanitizeCase{"dot_space_dot", ". .", ". ."}, SanitizeCase{"line_breaks", "\nweb\n", "web"}),
    [](const auto& info) { return std::string(info.param.name); });
