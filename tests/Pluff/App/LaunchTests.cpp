// The links of the application's scheme and the window program's command line.

#include "Pluff/App/AppURLRoute.h"
#include "Pluff/App/LaunchArguments.h"

#include "tests/Support/TestSupport.h"

#include <gtest/gtest.h>

namespace pluff {
namespace {

// Checks how text from outside becomes something to open: a table of links goes through
// AppURLRoute::parse() and sceneForLink(), and a mixed argument list through
// LaunchArguments::parse(). Each row holds a link with the result expected from both functions,
// where an empty optional means the link is turned down. The two can differ: a link to the packs
// list has a scene but no preview path.
struct RouteCase {
    const char* name;
    const char* link;
    std::optional<QString> previewPath;
    std::optional<LinkScene> scene;
};
class Routes : public ::testing::TestWithParam<RouteCase> {};

// The assertion ends the test when only one side has a value, so the expected path is dereferenced
// only if it exists.
TEST_P(Routes, ParseExactly) {
    const QString url = QString::fromUtf8(GetParam().link);
    const auto route = AppURLRoute::parse(url);
    ASSERT_EQ(route.has_value(), GetParam().previewPath.has_value());
    if (route) {
        EXPECT_EQ(route->path, *GetParam().previewPath);
    }
    EXPECT_EQ(sceneForLink(url), GetParam().scene);
}

// An empty path is still a route, unlike nullopt. Scheme and host must match in case, and escapes
// are decoded: "Film%20Looks" becomes "Film Looks". The row names become test names, so they use
// only letters and underscores.
INSTANTIATE_TEST_SUITE_P(
    AppURLRoute, Routes,
    ::testing::Values(
        RouteCase{"preview", "zorizuze://effectsPreviewPack/x", QString("/x"), LinkScene::mainWindow},
        RouteCase{"preview_deeper_path", "zorizuze://effectsPreviewPack/packs/Film%20Looks",
                  QString("/packs/Film Looks"), LinkScene::mainWindow},
        RouteCase{"preview_without_path", "zorizuze://effectsPreviewPack", QString(""), LinkScene::mainWindow},
        RouteCase{"host_in_other_case", "zorizuze://effectspreviewpack/x", std::nullopt, std::nullopt},
        RouteCase{"no_host", "zorizuze:effectsPreviewPack/x", std::nullopt, std::nullopt},
        RouteCase{"empty_host", "zorizuze:///x", std::nullopt, std::nullopt},
        RouteCase{"other_scheme", "https://effectsPreviewPack/x", std::nullopt, std::nullopt},
        RouteCase{"scheme_in_other_case", "ZORIZUZE://effectsPreviewPack/x", std::nullopt, std::nullopt},
        RouteCase{"main_window", "zorizuze://pluff-main-window", std::nullopt, LinkScene::mainWindow},
        RouteCase{"packs_list", "zorizuze://effect-packs", std::nullopt, LinkScene::packsList},
        RouteCase{"pack_editor", "zorizuze://effect-pack-editor/ABC", std::nullopt, LinkScene::packEditor},
        RouteCase{"unknown_host", "zorizuze://settings", std::nullopt, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LaunchArguments, SortFilesLinksAndTheLoginFlag) {
    // The file exists because "ab:c.jpg" could also be read as a link with the scheme "ab"; it is
    // expected among the files.
    test::ScratchDir dir;
    test::writeFile(dir / "ab:c.jpg", "x");
    const QString work = QString::fromStdString(dir.path().string());
    const auto parsed = LaunchArguments::parse(
        {"--background", "photo.jpg", "../other/b.png", "/abs/c.jpg", "file:///home/u/Pictures/d%20e.jpg",
         "zorizuze://effectsPreviewPack/x", "ab:c.jpg", "--unknown", "--", "--background"},
        work);
    EXPECT_TRUE(parsed.background);
    // Files keep the order of the arguments, and relative ones are resolved against `work`. After
    // "--" nothing is an option, so the second "--background" is a file name.
    EXPECT_EQ(parsed.files, (QStringList{work + "/photo.jpg", QString::fromStdString(dir.path().parent_path().string()) + "/other/b.png",
                                         "/abs/c.jpg", "/home/u/Pictures/d e.jpg", work + "/ab:c.jpg",
                                         work + "/--background"}));
    EXPECT_EQ(parsed.links, QStringList{"zorizuze://effectsPreviewPack/x"});
    EXPECT_EQ(parsed.ignoredOptions, QStringList{"--unknown"});

    const auto plain = LaunchArguments::parse({}, work);
    EXPECT_FALSE(plain.background);
    EXPECT_TRUE(plain.files.isEmpty());
    EXPECT_TRUE(plain.links.isEmpty());
}

} // namespace
} // namespace pluff
