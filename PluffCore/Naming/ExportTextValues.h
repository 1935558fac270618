#pragma once
// Text tags: the tags of free texts that end up inside an image or its metadata (watermark texts;
// keywords, creator, copyright and website texts). The date tags "{{year}}", "{{month}}",
// "{{day}}", "{{time}}" and "{{date}}" and the variable tags "{{var:NAME}}", any letter case,
// white space allowed inside the braces ("{{ var: Client }}" names "Client"). Only the
// double-brace form is a tag. Unlike file names, values are inserted exactly as they are.
//
// Also here: finding and rewriting variable references in file-name templates and texts alike,
// in every brace form ("{var:x}", "{{var:x}}", "{{var:x}", "{var:x}}").
//
// Texts are UTF-8; match ranges are byte offsets. Nothing here fails; everything may run on any
// thread.

#include "PluffCore/Naming/DateParts.h"
#include "PluffCore/Naming/NameTemplateContext.h"

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pluff {

class ExportTextValues;
namespace NameTemplate {
ExportTextValues textValues(const std::vector<std::string>& texts, Instant date, const TimeZone& timeZone,
                            const std::function<Variables()>& variables);
}

// The values of the tags found in a set of texts, for one image. Keys are "year", "month",
// "day", "time", "date" and "var:" + the lower-cased variable name.
class ExportTextValues {
public:
    ExportTextValues() = default;

    // `text` with its tags replaced, last match first; values are not scanned again. A date tag
    // without a value stays as written; a variable tag without a value becomes empty text.
    std::string expand(std::string_view text) const;

    const std::map<std::string, std::string>& tags() const { return tags_; }
    bool operator==(const ExportTextValues&) const = default;

private:
    friend ExportTextValues NameTemplate::textValues(const std::vector<std::string>&, Instant, const TimeZone&,
                                                     const std::function<Variables()>&);
    std::map<std::string, std::string> tags_;
};

namespace NameTemplate {

struct TextTagMatch {
    std::size_t offset = 0;   // byte range of the whole tag
    std::size_t length = 0;
    std::optional<std::string> dateWord;      // as written ("Year")
    std::optional<std::string> variableName;  // as written, surrounding white space dropped
};

// Every text tag in text order.
std::vector<TextTagMatch> textTagMatches(std::string_view text);
// The canonical form of the first tag in `text` ("{{month}}", "{{var:Client}}"), or `text`.
std::string canonicalTextTag(std::string_view text);

// The table for all tags in `texts`. `variables` is called at most once, and only when a
// variable tag occurs; texts without "{{" touch neither the date nor the variables.
ExportTextValues textValues(const std::vector<std::string>& texts, Instant date, const TimeZone& timeZone,
                            const std::function<Variables()>& variables);
// Builds the table for one text and expands it (previews in the settings screens).
std::string expandText(std::string_view text, Instant date, const TimeZone& timeZone,
                       const std::function<Variables()>& variables);

// "{{var:" + name + "}}".
std::string variableToken(std::string_view name);
// "{{var:Client}}" → "Client"; none unless the token (braces trimmed) starts with "var:".
std::optional<std::string> variableName(std::string_view token);
// Every variable referenced, in text order, repeats included.
std::vector<std::string> variableNames(std::string_view text);
// Whether `variable` is referenced, ignoring letter case.
bool uses(std::string_view variable, std::string_view text);
// Every reference to `from` (ignoring letter case) rewritten as "{{var:" + to + "}}".
std::string renamingVariable(std::string_view text, std::string_view from, std::string_view to);

} // namespace NameTemplate
} // namespace pluff
