// The loader of the analysis module: the module beside PluffCore is the one the analyses run
// through, and one that cannot be used gives a reason instead of a crash.

#include "PluffCore/Analysis/DetectorLibrary.h"

#include "tests/Support/TestSupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>

namespace pluff::analysis {
namespace {

namespace fs = std::filesystem;

TEST(DetectorLibrary, TheModuleBesidePluffCoreRunsTheAnalyses) {
    const DetectorModule module = loadDetectorModule(coreLibraryFolder());
    ASSERT_NE(module.entryPoints, nullptr) << module.error;
    EXPECT_EQ(module.entryPoints, detectorEntryPoints());
    // A quarter turn clockwise is one of the module's.
    const GreyPixels grey{{3, 2}, {1, 2, 3, 4, 5, 6}};
    const GreyPixels turned = turnedGrey(grey, 90);
    EXPECT_EQ(turned.size, (PixelSize{2, 3}));
    EXPECT_EQ(turned.samples, (std::vector<std::uint8_t>{4, 1, 5, 2, 6, 3}));
}

struct UnusableCase {
    const char* name;
    std::function<void(const fs::path& module)> plant;
    const char* says;
};

class UnusableModule : public ::testing::TestWithParam<UnusableCase> {};

TEST_P(UnusableModule, GivesTheLoadersReason) {
    test::ScratchDir folder;
    GetParam().plant(folder / detectorModuleFileName);
    const DetectorModule module = loadDetectorModule(folder.path());
    EXPECT_EQ(module.entryPoints, nullptr);
    EXPECT_NE(module.error.find(GetParam().says), std::string::npos) << module.error;
}

INSTANTIATE_TEST_SUITE_P(DetectorLibrary, UnusableModule, ::testing::Values(
    UnusableCase{"missing", [](const fs::path&) {}, "cannot open shared object file"},
    UnusableCase{"no_library", [](const fs::path& p) { std::ofstream(p) << std::string(256, 'x'); }, "invalid ELF header"},
    UnusableCase{"without_the_table",
                 [](const fs::path& p) { fs::create_symlink(coreLibraryFolder() / "libPluffCore.so.0", p); },
                 detectorEntryPointsSymbol}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace pluff::analysis
