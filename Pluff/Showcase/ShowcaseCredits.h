#pragma once
// Photo credits: "CREDITS.md" in the reference photo folder, a hand-written Markdown table whose
// rows give a photo's file name, any second column, the photographer and the source address.
// Read only, never written.
//
// - Rows are lines that start with "|"; cells are split at every "|", empty cells (nothing between
//   two bars) dropped, each trimmed of white space. A row is a credit when it has at least four
//   cells and the fourth starts with "http" (which skips the header and the separator row).
// - The photographer "[Ana Ruiz](https://…)" reads as "Ana Ruiz"; a later row for a name wins.
// - Pure; any thread.

#include <map>
#include <string>
#include <string_view>

namespace pluff {

struct ShowcaseCredit {
    std::string photographer;
    std::string source;
    bool operator==(const ShowcaseCredit&) const = default;
};

std::map<std::string, ShowcaseCredit> parseShowcaseCredits(std::string_view text);

} // namespace pluff
