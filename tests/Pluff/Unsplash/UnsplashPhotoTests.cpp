// Photo records in the service's JSON form: strict where the service promises a value, absent
// where it may send none, and the same form written back for drags.

#include "Pluff/Unsplash/UnsplashPhoto.h"

#include "PluffCore/Base/Log.h"

#include "tests/Pluff/Unsplash/UnsplashTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace pluff {
namespace {

// Nested objects and snake case keys are mapped to fields, and keys the record does not know must
// not make the decoding fail.
TEST(UnsplashPhoto, DecodesTheServiceFormIgnoringUnknownKeys) {
    const UnsplashPhoto photo = decodeUnsplashPhoto(dumpJson(test::unsplashPhotoJson("Xy-12_ab")));
    EXPECT_EQ(photo.id, "Xy-12_ab");
    EXPECT_EQ(photo.width, 4000);
    EXPECT_EQ(photo.height, 3000);
    EXPECT_EQ(photo.color, "#0c2640");
    EXPECT_EQ(photo.altDescription, "a photo called Xy-12_ab");
    EXPECT_EQ(photo.urls.full, QUrl("https://images.unsplash.com/photo-Xy-12_ab?ixid=full&fm=jpg"));
    EXPECT_EQ(photo.urls.thumb, QUrl("https://images.unsplash.com/photo-Xy-12_ab?w=200"));
    EXPECT_EQ(photo.links.downloadLocation, QUrl("https://api.unsplash.com/photos/Xy-12_ab/download?ixid=x"));
    EXPECT_EQ(photo.user.name, "Ada Lovelace");
    EXPECT_EQ(photo.user.links.html, QUrl("https://unsplash.com/@ada"));

    // What is written back reads as the same photo, and only the known keys are written.
    const std::string encoded = encodeUnsplashPhoto(photo);
    // Equality compares more than the id, as a later test checks, so this also catches a field
    // lost in writing.
    EXPECT_EQ(decodeUnsplashPhoto(encoded), photo);
    EXPECT_EQ(encoded.find("slug"), std::string::npos);
    EXPECT_EQ(encoded.find("small_s3"), std::string::npos);
    EXPECT_EQ(encoded.find("profile_image"), std::string::npos);
}

// The first pass removes the three keys and the second sets them to null; both must read as unset
// optionals.
TEST(UnsplashPhoto, OptionalTextsMissingOrNullAreAbsentAndNotWritten) {
    for (const bool asNull : {false, true}) {
        Json json = test::unsplashPhotoJson("a");
        for (const char* key : {"color", "blur_hash", "alt_description"}) {
            if (asNull)
                json[key] = nullptr;
            else
                json.erase(key);
        }
        const UnsplashPhoto photo = decodeUnsplashPhoto(dumpJson(json));
        EXPECT_FALSE(photo.color || photo.blurHash || photo.altDescription);
        // The output is looked at as raw JSON because decoding would hide the difference: a
        // written null would read back as absent too.
        const Json written = parseJson(encodeUnsplashPhoto(photo));
        for (const char* key : {"color", "blur_hash", "alt_description"}) EXPECT_FALSE(written.contains(key)) << key;
    }
}

// Each case starts from a good photo, and breakIt spoils one thing in it, so a failure points at
// that one rule.
struct BrokenPhoto {
    const char* name;
    std::function<void(Json&)> breakIt;
};

class UnsplashBrokenPhoto : public ::testing::TestWithParam<BrokenPhoto> {};

// regression: one unreadable photo failed its whole page, so the search showed nothing.
TEST_P(UnsplashBrokenPhoto, IsLeftOutOfItsPageAndSaysSo) {
    // Decoded by itself the broken photo throws; inside a page the same error is caught for that
    // photo alone and logged.
    Json broken = test::unsplashPhotoJson("b");
    GetParam().breakIt(broken);
    EXPECT_THROW(decodeUnsplashPhoto(dumpJson(broken)), Error);
    // The broken photo sits in the middle, so the test shows that reading goes on after it as well
    // as keeping what came before.
    const Json page = test::unsplashPageJson({test::unsplashPhotoJson("a"), broken, test::unsplashPhotoJson("c")});
    std::vector<std::string> logged;
    // The sink writes to a local vector by reference, so it may not stay installed beyond this
    // test.
    setLogSink([&](LogLevel level, std::string_view, std::string_view category, std::string_view message) {
        if (level == LogLevel::error) logged.push_back(std::string(category) + ": " + std::string(message));
    });
    const UnsplashSearchResults read = decodeUnsplashSearchResults(dumpJson(page));
    // This comes before the ASSERT lines because a failing one returns at once and would leave the
    // sink pointing at a dead vector.
    setLogSink({});
    ASSERT_EQ(read.results.size(), 2u);
    EXPECT_EQ(read.results[0].id, "a");
    EXPECT_EQ(read.results[1].id, "c");
    ASSERT_EQ(logged.size(), 1u);
    // Searching backwards from position 0 can match only at the start, so this is a test for the
    // prefix; the reason after it is left open.
    EXPECT_EQ(logged[0].rfind("Unsplash: Search result skipped: ", 0), 0u) << logged[0];
}

// Values are not converted: a width sent as text or a height of 2.5 is an error, not 4000 or 2.
// The colour may be missing or null, but a colour of the wrong type still spoils the photo.
INSTANTIATE_TEST_SUITE_P(
    Unsplash, UnsplashBrokenPhoto,
    ::testing::Values(BrokenPhoto{"no_thumb", [](Json& j) { j["urls"].erase("thumb"); }},
                      BrokenPhoto{"null_id", [](Json& j) { j["id"] = nullptr; }},
                      BrokenPhoto{"width_as_text", [](Json& j) { j["width"] = "4000"; }},
                      BrokenPhoto{"fractional_height", [](Json& j) { j["height"] = 2.5; }},
                      BrokenPhoto{"link_not_a_url", [](Json& j) { j["links"]["html"] = "http://exa mple.com/a b"; }},
                      BrokenPhoto{"empty_link", [](Json& j) { j["user"]["links"]["html"] = ""; }},
                      BrokenPhoto{"no_user_name", [](Json& j) { j["user"].erase("name"); }},
                      BrokenPhoto{"urls_not_an_object", [](Json& j) { j["urls"] = "x"; }},
                      BrokenPhoto{"color_as_number", [](Json& j) { j["color"] = 3; }}),
    [](const auto& info) { return std::string(info.param.name); });

// The totals are the service's own figures, not counts of what arrived: 57 is read although the
// page holds two photos.
TEST(UnsplashSearchResults, ReadsTotalsAndPhotosInOrder) {
    const auto page = decodeUnsplashSearchResults(
        dumpJson(test::unsplashPageJson({test::unsplashPhotoJson("a"), test::unsplashPhotoJson("b")}, 57, 2)));
    EXPECT_EQ(page.total, 57);
    EXPECT_EQ(page.totalPages, 2);
    ASSERT_EQ(page.results.size(), 2u);
    EXPECT_EQ(page.results[1].id, "b");

    // The page's own fields are stricter than its photos: without total_pages, or with an array at
    // the top, the whole page throws and nothing is skipped.
    Json noPages = test::unsplashPageJson({});
    noPages.erase("total_pages");
    EXPECT_THROW(decodeUnsplashSearchResults(dumpJson(noPages)), Error);
    EXPECT_THROW(decodeUnsplashSearchResults("[]"), Error);
}

// A changed description makes two photos unequal even with the same id, so code that means the
// same photo has to compare ids.
TEST(UnsplashPhoto, EqualityTakesEveryFieldNotJustTheIdentity) {
    UnsplashPhoto a = decodeUnsplashPhoto(dumpJson(test::unsplashPhotoJson("same")));
    UnsplashPhoto b = a;
    EXPECT_EQ(a, b);
    b.altDescription = "another description";
    EXPECT_NE(a, b);
    EXPECT_EQ(a.id, b.id);
}

TEST(UnsplashOptions, CasesValuesAndTitles) {
    // This stops the test before the loop could read past the twelve names below.
    ASSERT_EQ(allUnsplashColors.size(), 12u);
    const char* colours[] = {"any", "black_and_white", "black", "white", "yellow", "orange",
                             "red", "purple", "magenta", "green", "teal", "blue"};
    // The names are matched by index, so the order of the colours is fixed here too. A new colour
    // has to go into both lists at the same place.
    for (std::size_t i = 0; i < allUnsplashColors.size(); ++i) {
        EXPECT_EQ(apiValue(allUnsplashColors[i]), colours[i]);
        EXPECT_EQ(unsplashColor(colours[i]), allUnsplashColors[i]);
    }
    // Titles are for people and differ from the values sent: squarish shows as Square, and latest
    // as Newest.
    EXPECT_EQ(title(UnsplashColor::blackAndWhite), QStringLiteral("Black and White"));
    EXPECT_EQ(title(UnsplashColor::any), QStringLiteral("Any Color"));
    EXPECT_EQ(title(UnsplashOrientation::squarish), QStringLiteral("Square"));
    EXPECT_EQ(apiValue(UnsplashOrientation::squarish), "squarish");
    EXPECT_EQ(title(UnsplashSort::latest), QStringLiteral("Newest"));
    EXPECT_EQ(apiValue(UnsplashSort::relevant), "relevant");
    // The way back from text takes the exact value sent to the service, so neither a capital
    // letter nor a title such as square is accepted.
    EXPECT_FALSE(unsplashColor("Black"));
    EXPECT_FALSE(unsplashOrientation("square"));
    EXPECT_FALSE(unsplashSort(""));
    EXPECT_EQ(message(UnsplashError::offline), QStringLiteral("Couldn’t reach Unsplash. Check your internet connection."));
    EXPECT_EQ(message(UnsplashError::unavailable), QStringLiteral("Unsplash isn’t available right now."));
    EXPECT_EQ(message(UnsplashError::busy), QStringLiteral("Unsplash is busy. Try again in a few minutes."));
}

} // namespace
} // namespace pluff
