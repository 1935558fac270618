// Text from outside as the windows show it: the characters that hide what it says dropped, names
// on one line and shortened in their middle, long words of messages breakable, and tooltips that
// never read markup into a name.

#include "Pluff/Interface/Widgets/ShownText.h"

#include "tests/Support/WindowTests.h"

#include <QKeySequence>
#include <QLabel>

#include <gtest/gtest.h>

namespace pluff {
namespace {

struct ShownCase {
    const char* name;
    QString (*shown)(const QString&);
    QString in;
    QString out;
};

class Shown : public ::testing::TestWithParam<ShownCase> {};

TEST_P(Shown, SaysWhatTheTextSays) { EXPECT_EQ(GetParam().shown(GetParam().in), GetParam().out); }

const QString rightToLeftOverride(QChar(0x202E));
const QString ellipsis(QChar(0x2026));
const QString breakOpportunity(QChar(0x200B));

INSTANTIATE_TEST_SUITE_P(
    ShownText, Shown,
    ::testing::Values(
        ShownCase{"bidi_controls_and_nul_dropped", shownText, "a" + rightToLeftOverride + QChar(0x2066) + "b" + QChar(0) + "c",
                  "abc"},
        ShownCase{"lines_and_markup_kept", shownText, "<b>1</b>\nline", "<b>1</b>\nline"},
        ShownCase{"a_line_is_one_line", shownLine, "  Film\n\tPack  ", "Film Pack"},
        ShownCase{"a_short_name_whole", shownName, "QA Pack <b>1</b>", "QA Pack <b>1</b>"},
        ShownCase{"a_long_name_keeps_start_and_end", shownName, QString(40, 'a') + QString(60, 'b'),
                  QString(40, 'a') + ellipsis + QString(39, 'b')},
        // An accent made of two code points is one character: never split from its letter.
        ShownCase{"a_name_counts_characters", shownName, QString(100, 'e').replace(0, 1, QStringLiteral("e\u0301")),
                  QStringLiteral("e\u0301") + QString(39, 'e') + ellipsis + QString(39, 'e')},
        ShownCase{"a_long_word_may_break", shownMessage, QString(70, 'x'),
                  QString(30, 'x') + breakOpportunity + QString(30, 'x') + breakOpportunity + QString(10, 'x')},
        ShownCase{"words_of_a_sentence_stay_whole", shownMessage, "The request was rejected: 400",
                  "The request was rejected: 400"},
        ShownCase{"a_huge_reply_is_cut", shownMessage, QString(2500, ' ').replace(0, 1, "A"),
                  "A" + ellipsis},
        ShownCase{"a_menu_shows_the_ampersand_of_a_name", shownMenuText, "Photos &\nVideos", "Photos && Videos"}),
    [](const auto& info) { return std::string(info.param.name); });

// regression: a preset, folder or file named "Photos & Videos" showed in its menu as "Photos
// Videos" with the V underlined, and Alt+V chose it.
TEST(ShownText, AMenuItemOfANameHasNoMnemonic) {
    test::widgetsApp();
    EXPECT_FALSE(QKeySequence::mnemonic("Photos & Videos").isEmpty()) << "as a menu takes a bare name";
    EXPECT_TRUE(QKeySequence::mnemonic(shownMenuText("Photos & Videos")).isEmpty());
    EXPECT_TRUE(QKeySequence::mnemonic(shownMenuText("&&&")).isEmpty());
}

TEST(ShownText, TooltipsShowMarkupAsTheLettersItIs) {
    test::widgetsApp();
    for (const QString& name : {QStringLiteral("Grace Hopper"), QStringLiteral("Chloé <b>Bold</b> & Sons"),
                                QStringLiteral("<i>x</i>"), QString(120, 'n'), QStringLiteral("one\ntwo")})
        EXPECT_EQ(test::toolTipShows(shownToolTip(name)), name) << name.toStdString();
    EXPECT_EQ(shownToolTip("Grace Hopper"), "Grace Hopper") << "a plain short name goes as it is";
    EXPECT_TRUE(shownToolTip({}).isEmpty());
}

TEST(ShownText, ALabelShowsAReplyAsPlainWrappingText) {
    test::widgetsApp();
    QLabel label;
    label.setWordWrap(true);
    setShownText(label, "<h1>400</h1>" + QString(300, 'x'));
    label.resize(300, label.heightForWidth(300));
    EXPECT_EQ(label.textFormat(), Qt::PlainText);
    EXPECT_LE(label.minimumSizeHint().width(), 300) << "the long word wraps";
}

} // namespace
} // namespace pluff
