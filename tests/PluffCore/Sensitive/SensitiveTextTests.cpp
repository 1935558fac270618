/*
 * Checks the search for sensitive text: codes such as passwords, card numbers, IBANs and long
 * tokens, and e-mail addresses. Results are byte ranges into the given line, which most tests turn
 * back into text before comparing. Further tests cover the card and IBAN checks on their own, the
 * merging of ranges, and that calls from several threads give the same answer.
 */
#include "PluffCore/Sensitive/SensitiveText.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

using namespace pluff;

namespace {

// The ranges must come from this same text, as their offsets mean nothing in another string.
std::vector<std::string> parts(std::string_view text, const std::vector<TextRange>& ranges) {
    std::vector<std::string> out;
    for (const TextRange& r : ranges) out.emplace_back(r.of(text));
    return out;
}

using Parts = std::vector<std::string>;

// A line of recognised text and the codes it should give, as the texts they cover.
struct CodesCase {
    const char* name;
    std::string line;
    Parts codes;
};

class Codes : public ::testing::TestWithParam<CodesCase> {};

// Compares the full list, so a missing code, an extra one, a wrong edge or a different order fails
// the row.
TEST_P(Codes, FindsExactlyTheseParts) {
    const auto& c = GetParam();
    EXPECT_EQ(parts(c.line, SensitiveText::codes(c.line)), c.codes) << c.line;
}

// The label decides how strict the value test is: after "password" no digit is needed, while after
// "Order" one digit is enough at six characters ("abcde1") but not at five ("abcd1"). Unlabelled
// tokens need more: ten characters pass in capitals with digits, but the same token in lower case
// fails and passes at twenty. Tokens inside an e-mail or web address are left out. All zeros would
// pass the card checksum, since 0 divides by 10, so repeated digits are refused separately.
INSTANTIATE_TEST_SUITE_P(Sensitive, Codes, ::testing::Values(
    CodesCase{"empty", "", {}},
    CodesCase{"plain_words", "See you at the station tomorrow", {}},
    CodesCase{"order_number_value_only", "Order number: 12345", {"12345"}},
    CodesCase{"order_number_two_letters_too_short", "Order number: AB", {}},
    CodesCase{"password_without_digits", "Password: sunflower", {"sunflower"}},
    CodesCase{"wifi_password_without_digits", "Wi-Fi password: meadowlark", {"meadowlark"}},
    CodesCase{"order_without_digits_is_no_code", "Order: sunflower", {}},
    CodesCase{"order_one_digit_six_characters", "Order: abcde1", {"abcde1"}},
    CodesCase{"order_one_digit_five_characters", "Order: abcd1", {}},
    CodesCase{"labelled_value_with_digit_groups", "Tracking number is 1Z 999 AA1", {"1Z 999 AA1"}},
    CodesCase{"card_in_four_groups", "Card 4111 1111 1111 1111 exp 12/29", {"4111 1111 1111 1111"}},
    CodesCase{"card_with_hyphens", "4111-1111-1111-1111", {"4111-1111-1111-1111"}},
    CodesCase{"card_with_one_digit_changed", "Card 4111 1111 1111 1112 exp", {}},
    CodesCase{"card_all_same_digit", "Card 0000 0000 0000 0000 exp", {}},
    CodesCase{"iban_drops_trailing_group", "IBAN GB82 WEST 1234 5698 7654 32 BARC", {"GB82 WEST 1234 5698 7654 32"}},
    CodesCase{"iban_compact", "DE89370400440532013000", {"DE89370400440532013000"}},
    CodesCase{"iban_wrong_check_digits", "IBAN GB83 WEST 1234 5698 7654 32", {}},
    CodesCase{"iban_lower_case_not_found", "iban gb82 west 1234 5698 7654 32", {}},
    CodesCase{"three_letter_groups_no_code", "ABCD-EFGH-IJKL", {}},
    CodesCase{"four_letter_groups_code", "key ABCD-EFGH-IJKL-MNOP here", {"ABCD-EFGH-IJKL-MNOP"}},
    CodesCase{"three_groups_with_digit", "key ABCD-EF1H-IJKL here", {"ABCD-EF1H-IJKL"}},
    CodesCase{"long_token_capitals", "ref AB12CD34EF ok", {"AB12CD34EF"}},
    CodesCase{"long_token_lower_case_short", "tok ab12cd34ef ok", {}},
    CodesCase{"long_token_lower_case_twenty", "tok ab12cd34ef56gh78ij90 ok", {"ab12cd34ef56gh78ij90"}},
    CodesCase{"eight_digits_alone_no_token", "call 12345678 now", {}},
    CodesCase{"token_inside_email_excluded", "Write to AB12CD34EF@example.com", {}},
    CodesCase{"token_inside_web_address_excluded", "See https://example.com/AB12CD34EF", {}},
    CodesCase{"token_after_www_excluded", "www.example.com/AB12CD34EF", {}},
    CodesCase{"labelled_long_token_one_range", "Order ID: AB12CD34EF", {"AB12CD34EF"}},
    CodesCase{"two_codes_apart", "PIN 4821 and ref AB12CD34EF", {"4821", "AB12CD34EF"}},
    CodesCase{"after_emoji", "🔑 Password: hunter22", {"hunter22"}},
    CodesCase{"after_accents_and_cjk", "注文 für Anna — order no. 98765", {"98765"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SensitiveText, RangesAreBytesOfTheTextAfterAnEmoji) {
    // The emoji is four bytes in UTF-8 and two units in UTF-16: ranges are bytes of the text given.
    std::string line = "🔑 Password: hunter22";
    auto codes = SensitiveText::codes(line);
    ASSERT_EQ(codes.size(), 1u);
    // Four bytes of emoji, a space, nine for "Password:" and another space put the value at 15;
    // eight characters end it at 23. Counted in UTF-16 units it would start at 13.
    EXPECT_EQ(codes[0], (TextRange{15, 23}));
    std::string mail = "😀😀 mail a.b@example.com";
    auto emails = SensitiveText::emails(mail);
    ASSERT_EQ(emails.size(), 1u);
    // Two emoji take 8 bytes and " mail " six more, so the address starts at 14 and its 15
    // characters end at 29.
    EXPECT_EQ(emails[0], (TextRange{14, 29}));
}

TEST(SensitiveText, EmailsAreWholeAddressesInOrder) {
    std::string line = "a.b@example.com, Z_9+tag@mail.example.org and nobody@home";
    // The comma after the first address stays outside its range, and "nobody@home" is no address
    // because its host has no dot.
    EXPECT_EQ(parts(line, SensitiveText::emails(line)), (Parts{"a.b@example.com", "Z_9+tag@mail.example.org"}));
    EXPECT_TRUE(SensitiveText::emails("").empty());
}

struct CheckCase {
    const char* name;
    std::string text;
    bool card;
    bool iban;
};

class Checks : public ::testing::TestWithParam<CheckCase> {};

TEST_P(Checks, CardAndIbanTests) {
    const auto& c = GetParam();
    EXPECT_EQ(SensitiveText::isCardNumber(c.text), c.card);
    EXPECT_EQ(SensitiveText::isIBAN(c.text), c.iban);
}

// The card sum for 4111 1111 1111 1111 is 30, a multiple of ten; ending in 2 it is 31 and fails.
// Without its A the letter row would be that same valid number, so the letter alone causes the
// refusal. Digits of other scripts count. The IBAN check accepts lower case, although the search
// through a line above does not, and it removes spaces but not tabs.
INSTANTIATE_TEST_SUITE_P(Sensitive, Checks, ::testing::Values(
    CheckCase{"luhn_valid", "4111111111111111", true, false},
    CheckCase{"luhn_valid_grouped", "4111 1111 1111 1111", true, false},
    CheckCase{"luhn_one_digit_changed", "4111111111111112", false, false},
    CheckCase{"twelve_digits_too_few", "411111111113", false, false},
    CheckCase{"twenty_digits_too_many", "41111111111111111113", false, false},
    CheckCase{"letter_among_digits", "4111 1111 1111 111A 1", false, false},
    CheckCase{"other_script_digits", "٤١١١١١١١١١١١١١١١", true, false},
    CheckCase{"iban_valid", "GB82 WEST 1234 5698 7654 32", false, true},
    CheckCase{"iban_lower_case_accepted", "gb82 west 1234 5698 7654 32", false, true},
    CheckCase{"iban_check_digits_changed", "GB28 WEST 1234 5698 7654 32", false, false},
    CheckCase{"iban_too_short", "GB82 WEST 1234", false, false},
    CheckCase{"iban_tab_is_not_removed", "GB82\tWEST 1234 5698 7654 32", false, false},
    CheckCase{"iban_no_country", "1282 WEST 1234 5698 7654 32", false, false}),
    [](const auto& info) { return std::string(info.param.name); });

struct MergeCase {
    const char* name;
    std::vector<TextRange> in;
    std::vector<TextRange> out;
};

class Merge : public ::testing::TestWithParam<MergeCase> {};

TEST_P(Merge, SortsAndJoins) { EXPECT_EQ(mergedRanges(GetParam().in), GetParam().out); }

// Ranges are half-open, so {0, 5} and {5, 9} touch and join, while a start at 6 leaves a gap. In
// the last row the inner {2, 4} must not pull the end back from 10 to 4, or {10, 11} would no
// longer touch.
INSTANTIATE_TEST_SUITE_P(Sensitive, Merge, ::testing::Values(
    MergeCase{"empty", {}, {}},
    MergeCase{"touching_become_one", {{0, 5}, {5, 9}}, {{0, 9}}},
    MergeCase{"one_apart_stay_two", {{0, 5}, {6, 9}}, {{0, 5}, {6, 9}}},
    MergeCase{"unsorted_overlapping", {{6, 12}, {0, 7}, {20, 22}}, {{0, 12}, {20, 22}}},
    MergeCase{"contained_keeps_outer_end", {{0, 10}, {2, 4}, {10, 11}}, {{0, 11}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SensitiveText, ConcurrentCallsAgree) {
    const std::string line = "Order no. 12345, card 4111 1111 1111 1111, write a.b@example.com";
    const auto expected = SensitiveText::codes(line);
    std::vector<std::thread> threads;
    // One slot per thread, sized before any thread starts: each thread writes just its own
    // element, so no lock is needed and the storage never moves.
    std::vector<int> mismatches(4);
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            // The index t is captured by value because the loop changes it while threads are
            // running; by reference, two threads could use the same slot.
            for (int i = 0; i < 200; ++i) mismatches[t] += SensitiveText::codes(line) != expected;
        });
    // Joining comes before the counts are read, so all writes are finished and visible. Destroying
    // a thread that is still joinable would also end the program.
    for (auto& thread : threads) thread.join();
    for (int m : mismatches) EXPECT_EQ(m, 0);
}

} // namespace
