#pragma once
// Finds people's names in the lines of text recognised in an image, by rules that catch what
// screenshots, forms and e-mails show: a name just before an e-mail address ("Ann Lee <ann@…>"),
// a name after a label ("Cardholder: Ann Lee"), a name on the line to the right of a label line,
// and a name whose letters spell the user part of an e-mail address in the same image.
//
// Texts are UTF-8; ranges are half-open byte ranges into a line's text (see SensitiveText.h).
// Line boxes are normalised to the image; only their left edge, centre and height are used.
// The word pattern and the word lists are built once per process and shared read-only, so every
// function here may run on any thread. Nothing reports an error: no name gives no match.

#include "PluffCore/Base/Geometry.h"
#include "PluffCore/Sensitive/SensitiveText.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pluff {

// One recognised line: the recogniser's best reading and the line's box.
struct NameLine {
    std::string text;
    Rect rect;
    bool operator==(const NameLine&) const = default;
};

namespace NameHeuristics {

// One name: the index of its line in the list given to `names` and its range in that line's text.
struct Match {
    std::size_t line = 0;
    TextRange range;
    bool operator==(const Match&) const = default;
};

// Every name the four rules find (before an address, after a label, right of a label line,
// spelling an address's user part), in that order, line by line; repeats dropped.
std::vector<Match> names(const std::vector<NameLine>& lines);

// A name range reported by a name tagger widened to whole words and the name words beside them
// (at most four words); none when no word overlaps the range or all that is left is one stop word.
std::optional<TextRange> expanded(TextRange range, std::string_view text);

// Whether a word, lower-cased and with full stops trimmed from both ends, is a common word that is
// never taken for a name ("Inbox", "Monday.", "Hello").
bool isStopWord(std::string_view word);

} // namespace NameHeuristics

} // namespace pluff
