// Credits and their referral links.

#include "Pluff/Unsplash/UnsplashAttribution.h"

#include "tests/Support/TestSupport.h"

#include <QUrlQuery>

#include <gtest/gtest.h>

namespace pluff {
namespace {

// `in` is parsed from UTF-8 and `out` is compared with the fully encoded result, so percent
// escapes are part of the expectation.
struct DecorationCase {
    const char* name;
    const char* in;
    const char* out;
};

class UnsplashDecoration : public ::testing::TestWithParam<DecorationCase> {};

TEST_P(UnsplashDecoration, AddsTheReferralItemsOnce) {
    const QUrl once = unsplashAttributionURL(QUrl(QString::fromUtf8(GetParam().in)));
    EXPECT_EQ(once.toString(QUrl::FullyEncoded).toStdString(), GetParam().out);
    // A second pass gives the same link: the items of the first pass are replaced, not added
    // again.
    EXPECT_EQ(unsplashAttributionURL(once), once);
}

// Existing utm_source and utm_medium items are removed wherever they stand, the other items keep
// their order, and the new pair is appended. With utm_medium=x&a=1&utm_source=y only a=1 remains
// in front of the pair. Names match by case, so UTM_SOURCE stays. An empty path becomes a slash,
// and %26 stays escaped, since a bare & would split the value of q in two.
INSTANTIATE_TEST_SUITE_P(
    Unsplash, UnsplashDecoration,
    ::testing::Values(
        DecorationCase{"bare_profile", "https://unsplash.com/@ada",
                       "https://unsplash.com/@ada?utm_source=pluff&utm_medium=referral"},
        DecorationCase{"old_source_moves_to_the_end", "https://unsplash.com/@ada?utm_source=other&lang=en",
                       "https://unsplash.com/@ada?lang=en&utm_source=pluff&utm_medium=referral"},
        DecorationCase{"old_medium_too", "https://unsplash.com/p?utm_medium=x&a=1&utm_source=y",
                       "https://unsplash.com/p?a=1&utm_source=pluff&utm_medium=referral"},
        DecorationCase{"names_compared_with_case", "https://unsplash.com/p?UTM_SOURCE=x",
                       "https://unsplash.com/p?UTM_SOURCE=x&utm_source=pluff&utm_medium=referral"},
        DecorationCase{"empty_path", "https://unsplash.com", "https://unsplash.com/?utm_source=pluff&utm_medium=referral"},
        DecorationCase{"encoded_values_kept", "https://unsplash.com/s?q=a%26b%20c",
                       "https://unsplash.com/s?q=a%26b%20c&utm_source=pluff&utm_medium=referral"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(UnsplashAttribution, AnInvalidLinkComesBackUnchanged) {
    // StrictMode keeps QUrl from correcting the text; the assertion makes sure that the link
    // really is invalid before it is passed on.
    const QUrl invalid(QStringLiteral("http://exa mple.com"), QUrl::StrictMode);
    ASSERT_FALSE(invalid.isValid());
    EXPECT_EQ(unsplashAttributionURL(invalid), invalid);
}

TEST(UnsplashAttribution, HomeIsTheWebSitesRootWithTheItems) {
    test::ScratchDir dir;
    QSettings settings(QString::fromStdString((dir / "s.ini").string()), QSettings::IniFormat);
    EXPECT_EQ(unsplashHomeURL(settings), QUrl("https://unsplash.com/?utm_source=pluff&utm_medium=referral"));
    // Scheme, host and port of the stored address are used and its path is dropped. Plain http
    // passes here because the host is this machine; the named host below gives an empty URL.
    settings.setValue("unsplashWebBaseURL", "http://127.0.0.1:8123/ignored/path");
    EXPECT_EQ(unsplashHomeURL(settings), QUrl("http://127.0.0.1:8123/?utm_source=pluff&utm_medium=referral"));
    settings.setValue("unsplashWebBaseURL", "http://unsplash.example.com");
    EXPECT_TRUE(unsplashHomeURL(settings).isEmpty()) << "plain http off this machine is refused";
}

TEST(UnsplashAttribution, SentenceAndShortCreditsLinkTheNameAndTheService) {
    const QUrl home("https://unsplash.com/?utm_source=pluff&utm_medium=referral");
    const QUrl profile("https://unsplash.com/@ada");
    const QUrl decorated("https://unsplash.com/@ada?utm_source=pluff&utm_medium=referral");

    // The profile goes in without the referral items and comes out with them; home already carries
    // them and comes back equal.
    const CreditText sentence = unsplashCreditText(QStringLiteral("Ada"), profile, home);
    // nullopt marks a run of text without a link.
    const CreditText expected{{QStringLiteral("Photo by "), std::nullopt},
                              {QStringLiteral("Ada"), decorated},
                              {QStringLiteral(" on "), std::nullopt},
                              {QStringLiteral("Unsplash"), home}};
    EXPECT_EQ(sentence, expected);

    // A name holding the word never takes the service's link.
    const CreditText tricky = unsplashCreditText(QStringLiteral("Unsplash Fan"), profile, home);
    // Stops before the index below when the number of runs is wrong.
    ASSERT_EQ(tricky.size(), 4u);
    EXPECT_EQ(tricky[1], (CreditRun{QStringLiteral("Unsplash Fan"), decorated}));
    EXPECT_EQ(plainText(tricky), QStringLiteral("Photo by Unsplash Fan on Unsplash"));

    const CreditText shortCredit = unsplashShortCreditText(QStringLiteral("Ada"), profile, home);
    const CreditText expectedShort{{QStringLiteral("Ada"), decorated},
                                   {QStringLiteral(" / "), std::nullopt},
                                   {QStringLiteral("Unsplash"), home}};
    EXPECT_EQ(shortCredit, expectedShort);
}

} // namespace
} // namespace pluff
