#include "Pluff/Inspector/TagTitles.h"

#include <gtest/gtest.h>

namespace pluff {
namespace {

TEST(TagTitle, TableVariablesAndTheGeneralLabel) {
    const struct {
        const char* tag;
        const char* title;
    } cases[] = {
        {"{{number:3}}", "padded number"}, {"{{counter:3}}", "padded number"}, {"{{counter}}", "number"},
        {"year", "year"},                  {"{year}", "year"},                 {"{{date}}", "date"},
        {"{{describe}}", "describe"},      {"{{var:Client}}", "Client"},       {"{var:Client}", "Client"},
        // Not in the table: the naming language's own label of the whole tag.
        {"{{content}}", "content"},        {"{{Year}}", "Year"},               {"{{number:5}}", "number:5"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(tagTitle(c.tag), QString::fromUtf8(c.title)) << c.tag;
}

} // namespace
} // namespace pluff
