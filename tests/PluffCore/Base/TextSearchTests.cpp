/*
 * Compares pairs of file names under the en_US locale, where digits count as whole numbers, letter
 * case makes no difference and accents do.
 */
#include "PluffCore/Base/TextSearch.h"

#include <gtest/gtest.h>

namespace pluff {
namespace {

struct OrderCase {
    const char* name;
    const char* a;
    const char* b;
    int sign; // of compareAsFileNames(a, b)
};
class FileNameOrder : public ::testing::TestWithParam<OrderCase> {};
TEST_P(FileNameOrder, ComparesAsTheFileManagerSorts) {
    const int result = compareAsFileNames(GetParam().a, GetParam().b, "en_US");
    // Reduces the result to −1, 0 or 1, since only its sign matters: 5 gives 1 − 0 = 1.
    EXPECT_EQ((result > 0) - (result < 0), GetParam().sign);
}
INSTANTIATE_TEST_SUITE_P(TextSearch, FileNameOrder, ::testing::Values(
    OrderCase{"numbers_by_value", "Font 2", "Font 10", -1},
    OrderCase{"letter_case_ignored", "font 9", "Font 10", -1},
    OrderCase{"same_but_case", "alpha", "Alpha", 0},
    OrderCase{"accents_count", "Cafe", "Café", -1},
    OrderCase{"letters", "Zapf", "apple", 1}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace pluff
