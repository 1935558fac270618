/*
 * Replaces date and variable tags in free texts in two steps: textValues scans a set of texts and
 * fills a table with the tags' values, and expand later puts them into a text. Both find tags
 * through textTagMatches and use lower-cased keys, so "{{Year}}" and "{{year}}" share one entry. A
 * second, looser pattern serves the functions that list and rename variable references.
 */
#include "PluffCore/Naming/ExportTextValues.h"

#include "PluffCore/Naming/NameTemplate.h"
#include "PluffCore/Naming/NamingText.h"

#include <algorithm>

namespace pluff {

using namespace naming;

namespace {

// Group 0 holds a date word, group 1 a variable name of 1 to 40 characters. The name is matched
// lazily so that white space before the closing braces falls to the \s* after it and stays out of
// the name.
const icu::RegexPattern& textTagPattern() {
    static const icu::RegexPattern& pattern = compilePattern(
        uR"re(\{\{\s*(?:(year|month|day|time|date)|var:\s*([^{}:/\n]{1,40}?))\s*\}\})re", UREGEX_CASE_INSENSITIVE);
    return pattern;
}

// The second brace is optional on each side independently, which is what admits the mixed forms.
const icu::RegexPattern& variablePattern() {
    static const icu::RegexPattern& pattern =
        compilePattern(uR"re(\{\{?\s*var:\s*([^{}:/\n]{1,40}?)\s*\}?\})re", UREGEX_CASE_INSENSITIVE);
    return pattern;
}

std::string dateValue(const DateParts& parts, std::string_view word) {
    if (word == "year") return parts.year;
    if (word == "month") return parts.month;
    if (word == "day") return parts.day;
    if (word == "time") return parts.time;
    // The pattern leaves only "date" for this case. Words must arrive in lower case, or "Year"
    // would end here too.
    return parts.date();
}

} // namespace

// An exact match wins over one that differs in letter case; among several of the latter, the first
// in the map's order is taken. None means no such variable, which differs from a variable whose
// value is empty.
std::optional<std::string> lookupVariable(const Variables& variables, std::string_view name) {
    if (auto it = variables.find(std::string(name)); it != variables.end()) return it->second;
    const std::string lower = lowercased(name);
    for (const auto& [key, value] : variables) {
        if (lowercased(key) == lower) return value;
    }
    return std::nullopt;
}

std::string ExportTextValues::expand(std::string_view text) const {
    if (!contains(text, "{{")) return std::string(text);
    std::string result(text);
    const auto matches = NameTemplate::textTagMatches(text);
    // Offsets refer to the original text, so replacing from the end keeps the earlier ones valid.
    // In "{{year}}-{{month}}" the month at offset 9 becomes "03" first, then the year at offset 0
    // becomes "2024".
    for (auto it = matches.rbegin(); it != matches.rend(); ++it) {
        if (it->dateWord) {
            auto found = tags_.find(lowercased(*it->dateWord));
            if (found != tags_.end()) result.replace(it->offset, it->length, found->second);
        } else if (it->variableName) {
            auto found = tags_.find("var:" + lowercased(*it->variableName));
            result.replace(it->offset, it->length, found != tags_.end() ? found->second : std::string());
        }
    }
    return result;
}

namespace NameTemplate {

std::vector<TextTagMatch> textTagMatches(std::string_view text) {
    std::vector<TextTagMatch> result;
    for (const RegexMatch& match : findAll(textTagPattern(), text)) {
        TextTagMatch tag;
        tag.offset = match.range.begin;
        tag.length = match.range.size();
        if (match.groups[0]) tag.dateWord = std::string(match.groups[0]->of(text));
        if (match.groups[1]) tag.variableName = std::string(match.groups[1]->of(text));
        result.push_back(std::move(tag));
    }
    return result;
}

// Only the first tag survives: "{{ var: Client }} {{YEAR}}" gives "{{var:Client}}". Date words are
// lower-cased, while a variable keeps its spelling.
std::string canonicalTextTag(std::string_view text) {
    const auto matches = textTagMatches(text);
    if (matches.empty()) return std::string(text);
    const TextTagMatch& first = matches.front();
    if (first.dateWord) return "{{" + lowercased(*first.dateWord) + "}}";
    return "{{var:" + first.variableName.value_or("") + "}}";
}

ExportTextValues textValues(const std::vector<std::string>& texts, Instant date, const TimeZone& timeZone,
                            const std::function<Variables()>& variables) {
    ExportTextValues values;
    // Pointers into `texts`, which outlive this call's use of them, so no text is copied.
    std::vector<const std::string*> tagged;
    for (const std::string& text : texts) {
        if (contains(text, "{{")) tagged.push_back(&text);
    }
    if (tagged.empty()) return values;

    const DateParts parts = DateParts::of(date, timeZone);
    std::optional<Variables> variableMap;
    for (const std::string* text : tagged) {
        for (const TextTagMatch& tag : textTagMatches(*text)) {
            if (tag.dateWord) {
                const std::string word = lowercased(*tag.dateWord);
                values.tags_[word] = dateValue(parts, word);
            } else if (tag.variableName) {
                // The map is fetched at the first variable tag and kept for the rest; an empty
                // function counts as no variables.
                if (!variableMap) variableMap = variables ? variables() : Variables{};
                // An unknown variable is stored as empty text, so the table has an entry for each
                // variable tag found.
                values.tags_["var:" + lowercased(*tag.variableName)] =
                    lookupVariable(*variableMap, *tag.variableName).value_or("");
            }
        }
    }
    return values;
}

std::string expandText(std::string_view text, Instant date, const TimeZone& timeZone,
                       const std::function<Variables()>& variables) {
    return textValues({std::string(text)}, date, timeZone, variables).expand(text);
}

std::string variableToken(std::string_view name) { return "{{var:" + std::string(name) + "}}"; }

// White space inside the braces is not skipped here: "{{ var: Client }}" gives none, because the
// name left after the braces starts with a space.
std::optional<std::string> variableName(std::string_view token) {
    const std::string name = tokenName(token);
    if (name.compare(0, 4, "var:") != 0) return std::nullopt;
    return name.substr(4);
}

std::vector<std::string> variableNames(std::string_view text) {
    std::vector<std::string> names;
    if (!contains(text, "var:")) return names;
    for (const RegexMatch& match : findAll(variablePattern(), text)) {
        if (match.groups[0]) names.emplace_back(match.groups[0]->of(text));
    }
    return names;
}

bool uses(std::string_view variable, std::string_view text) {
    const std::string wanted = lowercased(variable);
    const auto names = variableNames(text);
    return std::any_of(names.begin(), names.end(), [&](const std::string& n) { return lowercased(n) == wanted; });
}

// The result has double braces whatever form was matched: renaming "client" to "Studio" turns
// "{var:Client}/{{var:CLIENT}}" into "{{var:Studio}}/{{var:Studio}}". Other variables keep the
// braces they had.
std::string renamingVariable(std::string_view text, std::string_view from, std::string_view to) {
    if (!contains(text, "var:")) return std::string(text);
    const std::string wanted = lowercased(from);
    const std::string replacement = variableToken(to);
    std::string result(text);
    const auto matches = findAll(variablePattern(), text);
    // Backwards, since the new token may differ in length from the old and would shift later
    // offsets.
    for (auto it = matches.rbegin(); it != matches.rend(); ++it) {
        if (it->groups[0] && lowercased(it->groups[0]->of(text)) == wanted) {
            result.replace(it->range.begin, it->range.size(), replacement);
        }
    }
    return result;
}

} // namespace NameTemplate
} // namespace pluff
