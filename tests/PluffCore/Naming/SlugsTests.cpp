/*
 * Checks how free text becomes short ASCII names for folders and files. slug joins the words with
 * hyphens, while fileSlug drops the last extension and joins them with nothing. The list versions
 * number repeats, and the size limit holds with the number included. Two small helpers are covered
 * too: the path for an extra image size and the 64-bit FNV-1a hash.
 */
#include "PluffCore/Naming/Slugs.h"

#include <gtest/gtest.h>

namespace pluff {
namespace {

struct SlugCase {
    const char* name;
    const char* in;
    const char* slug;
    const char* fileSlug;
};

class Slugs : public ::testing::TestWithParam<SlugCase> {};

TEST_P(Slugs, FoldTransliterateAndJoinWords) {
    EXPECT_EQ(slug(GetParam().in), GetParam().slug);
    EXPECT_EQ(fileSlug(GetParam().in), GetParam().fileSlug);
}

// Text with no usable letter or digit becomes "untitled". Reserved device names get an x, and the
// check applies to the finished slug: "aux.jpg" gives "aux-jpg", which is harmless, but fileSlug
// drops the extension, arrives at "aux" and has to make it "auxx".
INSTANTIATE_TEST_SUITE_P(
    Naming, Slugs,
    ::testing::Values(SlugCase{"accents", "Crème Brûlée", "creme-brulee", "cremebrulee"},
                      SlugCase{"ligature_and_stroke", "ÆØ Über", "aeo-uber", "aeouber"},
                      SlugCase{"apostrophes", "Rock'n'Roll", "rocknroll", "rocknroll"},
                      SlugCase{"typographic_apostrophe", "Baker’s Dozen", "bakers-dozen", "bakersdozen"},
                      SlugCase{"separators_at_ends", "  Hello,   World!  ", "hello-world", "helloworld"},
                      SlugCase{"digits", "Vintage 70s", "vintage-70s", "vintage70s"},
                      SlugCase{"full_width", "ＦＩＬＭ ２", "film-2", "film2"},
                      SlugCase{"only_emoji", "📷🎞️", "untitled", "untitled"},
                      SlugCase{"only_han", "胶片", "untitled", "untitled"},
                      SlugCase{"last_extension_only", "My Photo.final.jpg", "my-photo-final-jpg", "myphotofinal"},
                      SlugCase{"upper_case_extension", "Golden Hour.JPG", "golden-hour-jpg", "goldenhour"},
                      // regression: device names of other systems were kept, so an export could
                      // not be copied there.
                      SlugCase{"reserved_name", "CON", "con-x", "conx"},
                      SlugCase{"reserved_name_with_digit", "Lpt1", "lpt1-x", "lpt1x"},
                      SlugCase{"reserved_file_name", "aux.jpg", "aux-jpg", "auxx"},
                      SlugCase{"not_reserved", "Console", "console", "console"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Slugs, RepeatsAreNumbered) {
    using Names = std::vector<std::string>;
    EXPECT_EQ(uniqueSlugs({"Film", "Film", "Film"}), (Names{"film", "film-2", "film-3"}));
    // The second "A" has already taken "a-2", so the third name, whose own slug is also "a-2", is
    // numbered once more.
    EXPECT_EQ(uniqueSlugs({"A", "A", "A-2"}), (Names{"a", "a-2", "a-2-2"}));
    EXPECT_EQ(uniqueSlugs({"", "!!"}), (Names{"untitled", "untitled-2"}));
    EXPECT_TRUE(uniqueSlugs({}).empty());
    EXPECT_EQ(uniqueFileSlugs({"a.jpg", "a.png"}), (Names{"a", "a2"}));
    // File slugs take the number without a hyphen, so "img2041" is followed by "img20412".
    EXPECT_EQ(uniqueFileSlugs({"IMG_2041.heic", "IMG_2041.heic"}), (Names{"img2041", "img20412"}));
    EXPECT_EQ(uniqueFileSlugs({"beach.jpg", "Beach.jpeg", "beach.png"}), (Names{"beach", "beach2", "beach3"}));
}

// regression: a 4000-character pack name gave a folder name of 4000 characters.
TEST(Slugs, LongNamesAreCutAfterAWholeWordAndStayCutWhenNumbered) {
    std::string words;
    for (int i = 0; i < 400; ++i) words += "Golden" + std::to_string(i) + " ";
    const std::string cut = slug(words);
    EXPECT_LE(cut.size(), maxSlugBytes);
    // The longest word is "golden" with three digits, ten bytes with its hyphen, so cutting at a
    // word boundary loses fewer than twelve.
    EXPECT_GT(cut.size(), maxSlugBytes - 12) << "cut at the last whole word that fits";
    EXPECT_NE(cut.back(), '-');
    EXPECT_EQ(cut.rfind("golden0-golden1-", 0), 0u) << cut;
    EXPECT_EQ(slug(std::string(4000, 'a')), std::string(maxSlugBytes, 'a')) << "one long word is cut where it must be";
    EXPECT_EQ(fileSlug(std::string(4000, 'b') + ".jpg").size(), maxSlugBytes);
    const auto numbered = uniqueSlugs({std::string(4000, 'a'), std::string(4000, 'a')});
    // The name gives up two bytes for "-2" and the whole stays at the limit. File slugs below give
    // up one, having no hyphen.
    EXPECT_EQ(numbered[1], std::string(maxSlugBytes - 2, 'a') + "-2");
    const auto files = uniqueFileSlugs({std::string(300, 'c'), std::string(300, 'c')});
    EXPECT_EQ(files[1], std::string(maxSlugBytes - 1, 'c') + "2");
}

TEST(Slugs, ExtraSizePathGoesBeforeTheExtension) {
    EXPECT_EQ(extraSizePath("pack/showcase/pack-before.webp", 800), "pack/showcase/pack-before@800.webp");
    EXPECT_EQ(extraSizePath("name", 800), "name@800.");
    // A dot in a folder name does not start an extension, so the size goes at the end of the path.
    EXPECT_EQ(extraSizePath("a.b/name", 800), "a.b/name@800.");
}

TEST(Slugs, Fnv1a64) {
    // With no input the hash is the FNV offset basis. The fixed values guard against a change of
    // constants or of the order of xor and multiply.
    EXPECT_EQ(fnv1a64(""), 0xCBF29CE484222325ULL);
    EXPECT_EQ(fnv1a64("a"), 0xAF63DC4C8601EC8CULL);
    EXPECT_EQ(fnv1a64("foobar"), 0x85944171F73967E8ULL);
}

} // namespace
} // namespace pluff
