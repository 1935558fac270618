/*
 * Finds likely personal names in lines of text by their shape and surroundings: before an address,
 * after a label, to the right of a label line, or spelling an address's user part. names() splits
 * each line into words once and runs these rules over the same ranges, then drops repeated
 * matches. isNameWord() is the shared test for a single word, and isStopWord() refuses common
 * interface and mail words. expanded() works on one string alone, growing a given range over
 * neighbouring name words. Ranges are offsets into the text they were found in.
 */
#include "PluffCore/Sensitive/NameHeuristics.h"

#include "PluffCore/Sensitive/TextChars.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>

namespace pluff::NameHeuristics {

namespace {

using naming::findAll;

// A letter, then letters, apostrophes or hyphens, then an optional full stop.
const icu::RegexPattern& wordPattern() {
    // The optional full stop keeps an initial such as "J." together as one word, which
    // isNameWord() and allInitials() rely on.
    static const icu::RegexPattern& p = naming::compilePattern(uR"(\p{L}[\p{L}'’\-]*\.?)", 0);
    return p;
}

// The start of an e-mail address, up to and a little past its "@".
const icu::RegexPattern& emailStartPattern() {
    // The part after the "@" may be empty, so an address cut off there still counts.
    static const icu::RegexPattern& p = naming::compilePattern(uR"([A-Z0-9._%+\-]+@[A-Z0-9.\-]*)", UREGEX_CASE_INSENSITIVE);
    return p;
}

// Entries must be lower-case and without outer full stops, because isStopWord() brings words to
// that form before the lookup. Names that are also listed words, such as May or April, are refused
// as name words.
const std::unordered_set<std::string>& stopWords() {
    static const std::unordered_set<std::string> words{
        "icloud", "gmail", "outlook", "yahoo", "settings", "preferences", "description", "account", "accounts",
        "inbox", "sent", "drafts", "trash", "junk", "archive", "email", "address", "mail", "name", "password",
        "server", "open", "close", "cancel", "done", "save", "edit", "delete", "general", "advanced", "options",
        "user", "username", "login", "sign", "in", "out", "new", "message", "subject", "reply", "forward", "today",
        "yesterday", "monday", "tuesday", "wednesday", "thursday", "friday", "saturday", "sunday", "january",
        "february", "march", "april", "may", "june", "july", "august", "september", "october", "november",
        "december", "home", "work", "mobile", "phone", "invoice", "total", "date", "the", "dear", "hi", "hello",
        "thanks", "regards", "from", "to", "apple", "google", "microsoft", "safari", "finder",
    };
    return words;
}

// Labels after which (or to the right of which) a name stands; compared whole, lower-cased.
const std::unordered_set<std::string>& nameLabels() {
    static const std::unordered_set<std::string> labels{
        "name", "full name", "first name", "last name", "surname", "given name", "display name", "from", "to",
        "cc", "bcc", "sender", "recipient", "signed by", "author", "contact", "account holder", "account name",
        "cardholder", "card holder", "name on card", "bill to", "ship to", "attn", "attention", "patient",
        "employee", "customer",
    };
    return labels;
}

// `text` is a view of the caller's line, so a Line must not outlive the input. `words` holds
// offsets into `text`, in reading order.
struct Line {
    std::string_view text;
    std::vector<TextRange> words;
};

std::vector<TextRange> wordsOf(std::string_view text) {
    std::vector<TextRange> words;
    for (const auto& match : findAll(wordPattern(), text)) words.push_back(match.range);
    return words;
}

// Lengths are compared in code points, so an accented letter stored in several bytes counts as one
// character.
std::vector<char32_t> codePoints(std::string_view text) {
    std::vector<char32_t> out;
    naming::forEachCodePoint(text, [&](char32_t c, std::size_t, std::size_t) { out.push_back(c); });
    return out;
}

bool isNameWord(std::string_view word) {
    std::vector<char32_t> chars = codePoints(word);
    if (chars.empty() || !text::isLetter(chars.front()) || !text::isUppercase(chars.front())) return false;
    if (isStopWord(word)) return false;
    // With a full stop at the end only a single initial passes: "J." has two code points and is
    // accepted, "Smith." has six and is refused.
    if (chars.back() == U'.') return chars.size() == 2;
    return std::all_of(chars.begin(), chars.end(),
                       [](char32_t c) { return text::isLetter(c) || c == U'\'' || c == U'’' || c == U'-'; });
}

// Stricter than onlyWhitespace(): a tab or line break between two words keeps them from being
// neighbours.
bool onlySpaces(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c == ' '; });
}

bool onlyWhitespace(std::string_view text) {
    bool all = true;
    naming::forEachCodePoint(text, [&](char32_t c, std::size_t, std::size_t) { all = all && naming::isWhitespaceOrNewline(c); });
    return all;
}

// Whether `before` ends where `after` starts or earlier, with nothing but spaces between.
bool adjacent(std::string_view text, const TextRange& before, const TextRange& after) {
    // The order test must come first: the offsets are unsigned, so with overlapping ranges the
    // subtraction would wrap to a huge length.
    return before.end <= after.begin && onlySpaces(text.substr(before.end, after.begin - before.end));
}

// `last` is inclusive and both pointers must lie in the same array. Callers use this to refuse
// results such as "J. R.", which hold no full name word.
bool allInitials(std::string_view text, const TextRange* first, const TextRange* last) {
    return std::all_of(first, last + 1, [&](const TextRange& w) { return w.of(text).ends_with('.'); });
}

std::vector<TextRange> wordsInside(const Line& line, std::size_t start, std::size_t end) {
    std::vector<TextRange> inside;
    for (const TextRange& w : line.words) {
        // A word that crosses either bound is left out whole, not shortened.
        if (w.begin >= start && w.end <= end) inside.push_back(w);
    }
    return inside;
}

// The name of at most four words that ends where the segment ends.
std::optional<TextRange> trailingName(const Line& line, std::size_t start, std::size_t end) {
    std::vector<TextRange> words = wordsInside(line, start, end);
    if (words.empty()) return std::nullopt;
    // Anything but whitespace after the last word, such as a comma, quote or digit, means that the
    // name does not reach the end of the segment.
    if (!onlyWhitespace(line.text.substr(words.back().end, end - words.back().end))) return std::nullopt;
    if (!isNameWord(words.back().of(line.text))) return std::nullopt;
    std::size_t first = words.size() - 1;
    // Walks back while fewer than four words are taken. In "Meeting with Ann Lee <" it starts at
    // "Lee", takes "Ann" and stops at "with", which has no capital.
    while (words.size() - first < 4 && first > 0 && isNameWord(words[first - 1].of(line.text)) &&
           adjacent(line.text, words[first - 1], words[first]))
        --first;
    if (allInitials(line.text, &words[first], &words.back())) return std::nullopt;
    return TextRange{words[first].begin, words.back().end};
}

// The segment's name when the segment holds one to four name words and nothing else.
std::optional<TextRange> wholeName(const Line& line, std::size_t start, std::size_t end) {
    // Unlike trailingName(), one unsuitable word rejects the whole segment.
    std::vector<TextRange> words = wordsInside(line, start, end);
    if (words.empty() || words.size() > 4) return std::nullopt;
    std::size_t wordCharacters = 0;
    for (const TextRange& w : words) {
        if (!isNameWord(w.of(line.text))) return std::nullopt;
        wordCharacters += codePoints(w.of(line.text)).size();
    }
    std::size_t segmentCharacters = 0;
    naming::forEachCodePoint(line.text.substr(start, end - start), [&](char32_t c, std::size_t, std::size_t) {
        if (!naming::isWhitespaceOrNewline(c)) ++segmentCharacters;
    });
    // Equal counts prove that nothing but whitespace stands outside the words. "Ann Lee" has 6 of
    // 6 characters, while "Ann Lee 42" has 8 against 6 and is refused.
    if (segmentCharacters != wordCharacters) return std::nullopt;
    if (allInitials(line.text, &words.front(), &words.back())) return std::nullopt;
    return TextRange{words.front().begin, words.back().end};
}

bool isNameLabel(std::string_view text) { return nameLabels().contains(naming::lowercased(text)); }

// Rule A: the name just before "<" or an e-mail address, after any label and colon.
std::optional<TextRange> nameBeforeAddress(const Line& line) {
    // The first "<" marks the end even when no address follows it; an address is searched for only
    // when the line has none.
    std::size_t end = line.text.find('<');
    if (end == std::string_view::npos) {
        auto starts = findAll(emailStartPattern(), line.text);
        if (starts.empty()) return std::nullopt;
        end = starts.front().range.begin;
    }
    // The last colon before the end counts, so in "Re: From: Ann Lee <" the search begins after
    // "From:".
    std::size_t colon = line.text.substr(0, end).rfind(':');
    std::size_t start = colon == std::string_view::npos ? 0 : colon + 1;
    return trailingName(line, start, end);
}

// Rule B: "Label: Name" with a name label and nothing but the name after the colon.
std::optional<TextRange> labelledName(const Line& line) {
    // The first colon splits the line here. A second one stays in the value, where wholeName()
    // refuses it as an extra character.
    std::size_t colon = line.text.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    if (!isNameLabel(naming::trimmed(line.text.substr(0, colon)))) return std::nullopt;
    return wholeName(line, colon + 1, line.text.size());
}

// Whether a whole line is a name label, with colons and spaces around it.
bool isLabelLine(std::string_view text) {
    // Colons and spaces are stripped in any mix from both ends, so "From :" is compared as "from".
    std::size_t first = text.find_first_not_of(": ");
    if (first == std::string_view::npos) return isNameLabel("");
    std::size_t last = text.find_last_not_of(": ");
    return isNameLabel(naming::trimmed(text.substr(first, last - first + 1)));
}

// Rule D: the letters before the "@" of every address, lower-cased, when there are at least four.
std::unordered_set<std::string> handles(const std::vector<Line>& lines) {
    std::unordered_set<std::string> found;
    for (const Line& line : lines) {
        for (const auto& match : findAll(emailStartPattern(), line.text)) {
            std::string_view address = match.range.of(line.text);
            std::string letters;
            std::size_t count = 0;
            // Digits, dots and other signs are skipped, so "ann.lee42@" is stored as "annlee". The
            // pattern requires an "@", so the find succeeds.
            naming::forEachCodePoint(address.substr(0, address.find('@')), [&](char32_t c, std::size_t b, std::size_t e) {
                if (!text::isLetter(c)) return;
                letters.append(address.substr(b, e - b));
                ++count;
            });
            if (count >= 4) found.insert(naming::lowercased(letters));
        }
    }
    return found;
}

// Reduces a name word to the same form as the stored handles: "O'Neil" becomes "oneil". Both sides
// must keep the same rule or they stop matching.
std::string lettersOf(std::string_view word) {
    std::string letters;
    naming::forEachCodePoint(word, [&](char32_t c, std::size_t b, std::size_t e) {
        if (text::isLetter(c)) letters.append(word.substr(b, e - b));
    });
    return naming::lowercased(letters);
}

// Takes a whole code point, since cutting after one byte would split an accented initial.
std::string firstCharacter(const std::string& text) {
    std::string out;
    naming::forEachCodePoint(text, [&](char32_t, std::size_t b, std::size_t e) {
        if (out.empty()) out = text.substr(b, e - b);
    });
    return out;
}

// Whether two or three neighbouring name words spell an address's user part: joined ("annlee"),
// initial and the rest ("alee"), or in reverse order ("leeann").
bool spellsHandle(const Line& line, std::size_t first, std::size_t count, const std::unordered_set<std::string>& found) {
    std::vector<std::string> parts;
    for (std::size_t i = first; i < first + count; ++i) {
        const TextRange& w = line.words[i];
        if (!isNameWord(w.of(line.text))) return false;
        if (i > first && !adjacent(line.text, line.words[i - 1], w)) return false;
        parts.push_back(lettersOf(w.of(line.text)));
    }
    std::string joined;
    std::string rest;
    std::string reversed;
    // For "Ann Marie Lee" this builds "annmarielee", the tail "marielee" and "leemarieann"; adding
    // the initial to the tail gives "amarielee".
    for (std::size_t i = 0; i < parts.size(); ++i) {
        joined += parts[i];
        if (i > 0) rest += parts[i];
        reversed += parts[parts.size() - 1 - i];
    }
    std::string initialled = firstCharacter(parts.front()) + rest;
    return found.contains(joined) || found.contains(initialled) || found.contains(reversed);
}

} // namespace

std::vector<Match> names(const std::vector<NameLine>& input) {
    std::vector<Line> lines;
    // Splitting happens once, before any rule. `lines` keeps the order of `input`, so one index
    // serves both the words here and the rectangles there.
    for (const NameLine& l : input) lines.push_back({l.text, wordsOf(l.text)});

    std::vector<Match> matches;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (auto range = nameBeforeAddress(lines[i])) matches.push_back({i, *range});
        if (auto range = labelledName(lines[i])) matches.push_back({i, *range});
    }

    // Handles forms and tables, where the label is one line and the name is a separate line to its
    // right.
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (!isLabelLine(lines[i].text)) continue;
        const Rect& label = input[i].rect;
        std::optional<std::size_t> best;
        for (std::size_t j = 0; j < lines.size(); ++j) {
            // Lines equal to the label line are skipped as well, so a repeated copy of the label
            // is not taken for its value.
            if (j == i || input[j] == input[i]) continue;
            const Rect& r = input[j].rect;
            // The candidate may begin anywhere from the label's middle onwards, so slightly
            // overlapping boxes still pair up.
            if (r.minX() < label.midX()) continue;
            // Both count as one row when their vertical centres are close relative to the taller
            // box: with heights 20 and 10 the centres must be less than 12 apart.
            if (!(std::abs(r.midY() - label.midY()) < 0.6 * std::max(label.height(), r.height()))) continue;
            // The smallest left edge wins, and of equals the first in the input.
            if (!best || r.minX() < input[*best].rect.minX()) best = j;
        }
        if (!best) continue;
        // Only the nearest line is tried. If it is not wholly a name, the label yields nothing and
        // lines further right are not considered.
        if (auto range = wholeName(lines[*best], 0, lines[*best].text.size())) matches.push_back({*best, *range});
    }

    // Handles are gathered from all lines before any is tested, so an address on one line can
    // confirm a name on another, above or below it.
    std::unordered_set<std::string> found = handles(lines);
    if (!found.empty()) {
        for (std::size_t i = 0; i < lines.size(); ++i) {
            const Line& line = lines[i];
            for (std::size_t w = 0; w < line.words.size(); ++w) {
                // Both lengths are tried from each word, and one success does not stop the other,
                // so overlapping matches are possible.
                for (std::size_t count : {2u, 3u}) {
                    if (w + count > line.words.size()) continue;
                    if (spellsHandle(line, w, count, found))
                        matches.push_back({i, {line.words[w].begin, line.words[w + count - 1].end}});
                }
            }
        }
    }

    std::vector<Match> unique;
    for (const Match& m : matches) {
        // Only exact repeats are dropped, keeping the first. In "Ann Lee <ann.lee@" the address
        // rule and the handle rule find the same range, which is reported once; ranges that merely
        // overlap both stay.
        if (std::find(unique.begin(), unique.end(), m) == unique.end()) unique.push_back(m);
    }
    return unique;
}

std::optional<TextRange> expanded(TextRange range, std::string_view text) {
    std::vector<TextRange> words = wordsOf(text);
    auto overlaps = [&](const TextRange& w) {
        // An empty range overlaps no word, so it leads to no result.
        return w.size() > 0 && range.size() > 0 && w.begin < range.end && range.begin < w.end;
    };
    auto firstHit = std::find_if(words.begin(), words.end(), overlaps);
    if (firstHit == words.end()) return std::nullopt;
    std::size_t first = std::size_t(firstHit - words.begin());
    // The base of a reverse iterator points one past the word it found, hence the −1 to get the
    // index of the last word hit.
    std::size_t last = std::size_t(std::find_if(words.rbegin(), words.rend(), overlaps).base() - words.begin()) - 1;
    auto count = [&] { return last - first + 1; };

    // Growth goes left first, so earlier words claim the places up to four. The touched words
    // themselves are not tested as name words, and a range already over four or more words is not
    // grown.
    if (first > 0 && count() <= 3) {
        while (isNameWord(words[first - 1].of(text)) && adjacent(text, words[first - 1], words[first])) {
            std::size_t before = count();
            --first;
            // Leaving at index 0 keeps `first - 1` from wrapping in the loop condition. A count of
            // 3 before the step means four words now.
            if (first == 0 || before >= 3) break;
        }
    }
    // The right side gets what is left: from "Lee" in "Ann Marie Lee Smith", the left pass reaches
    // three words and this one adds "Smith".
    if (count() <= 3 && last + 1 < words.size()) {
        while (isNameWord(words[last + 1].of(text)) && adjacent(text, words[last], words[last + 1])) {
            ++last;
            if (count() >= 4 || last + 1 == words.size()) break;
        }
    }
    // Two or more words are returned as one span, including the text between them. The stop-word
    // test below applies only to a word standing alone.
    if (count() >= 2) return TextRange{words[first].begin, words[last].end};
    if (isStopWord(words[first].of(text))) return std::nullopt;
    return words[first];
}

bool isStopWord(std::string_view word) {
    std::string lower = naming::lowercased(word);
    // Outer full stops are ignored, so "Sent." is looked up as "sent", while inner ones stay.
    std::size_t first = lower.find_first_not_of('.');
    if (first == std::string::npos) return stopWords().contains("");
    std::size_t last = lower.find_last_not_of('.');
    return stopWords().contains(lower.substr(first, last - first + 1));
}

} // namespace pluff::NameHeuristics
