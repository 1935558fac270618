#pragma once
// The rename section of a preset: the file-name template, lower-casing and what becomes of
// spaces. `rename()` gives the new base name of one output file; the caller adds the extension
// and makes the name unique.
//
// `enabled` follows the other fields: whenever the text, lower-casing or white-space setting is
// set (and after construction, decoding and setDescribeEnabled) it becomes !keepsOriginalName().
// It can still be assigned directly, and rename() obeys the stored value.
//
// JSON: {"enabled", "text", "textPlacement", "number", "adjustFilename", "lowercase",
// "textWhitespace"}, all written; the first five are required when read, the last two default to
// false and "leave". Settings of the older plain-text form (no "{{" in the text) are converted
// when read. A missing key, a wrong type or an unknown enumeration text throws pluff::Error.

#include "PluffCore/Base/Json.h"
#include "PluffCore/Naming/NameTemplate.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pluff {

// What becomes of the space characters (U+0020) of an expanded name.
enum class ExportTextWhitespace { leave, remove, replaceHyphen, replaceUnderscore };
// Where the plain text of the older settings form stood relative to the original name.
enum class ExportTextPlacement { none, prefix, suffix, replace };

// The stored texts: the case names ("leave", "replaceHyphen", …).
std::string_view textValue(ExportTextWhitespace value);
std::string_view textValue(ExportTextPlacement value);
void to_json(Json& j, ExportTextWhitespace value);
void from_json(const Json& j, ExportTextWhitespace& value);
void to_json(Json& j, ExportTextPlacement value);
void from_json(const Json& j, ExportTextPlacement& value);

class RenameParams {
public:
    static constexpr std::string_view nameToken = "{{name}}";
    static constexpr std::string_view indexToken = "{{index}}";
    static constexpr std::string_view dimensionToken = "{{dimension}}";
    static constexpr std::string_view describeToken = "{{describe}}";
    static constexpr std::string_view originalToken = "{{original}}";
    static constexpr std::string_view aspectToken = "{{aspect}}";
    static constexpr std::string_view widthToken = "{{width}}";
    static constexpr std::string_view heightToken = "{{height}}";
    static constexpr std::string_view dateToken = "{{date}}";
    static constexpr std::string_view numberToken = "{{number}}";
    static constexpr std::string_view paddedNumberToken = "{{number:3}}";
    static constexpr std::string_view folderToken = "{{folder}}";
    static constexpr std::string_view presetToken = "{{preset}}";
    static constexpr std::string_view formatToken = "{{format}}";
    static constexpr std::string_view yearToken = "{{year}}";
    static constexpr std::string_view monthToken = "{{month}}";
    static constexpr std::string_view dayToken = "{{day}}";
    static constexpr std::string_view timeToken = "{{time}}";
    static constexpr std::string_view contentToken = "{{content}}";
    static constexpr std::string_view indexPlaceholder = "###";

    RenameParams();

    bool enabled = false;
    ExportTextPlacement textPlacement = ExportTextPlacement::replace;
    bool number = false;           // stored and compared; no naming reads it
    bool adjustFilename = false;   // stored and compared; no naming reads it

    const std::string& text() const { return text_; }
    bool lowercase() const { return lowercase_; }
    ExportTextWhitespace textWhitespace() const { return textWhitespace_; }
    void setText(std::string text);
    void setLowercase(bool lowercase);
    void setTextWhitespace(ExportTextWhitespace whitespace);

    // The normalised text is "{{original}}" or "{{name}}", no lower-casing, spaces left.
    bool keepsOriginalName() const;
    // The normalised text holds "{{describe}}", whatever `enabled` says.
    bool usesDescribe() const;
    bool usesExportDimensions() const { return NameTemplate::usesExportDimensions(text_); }
    bool usesPixelSize() const { return NameTemplate::usesPixelSize(text_); }

    // Adds the describe token in place of the name (or after the text), or removes it again.
    void setDescribeEnabled(bool on);
    // The describe token as it is put after `before` (the template text in front of it): with a
    // hyphen first unless `before` is empty or ends in a separator ("-", "_", ".", a space), so
    // the description never runs into a name.
    static std::string describeTokenAfter(std::string_view before);

    // The new base name; may be empty (choosing a fallback is the caller's task). Off: the
    // original name made safe as one path component.
    std::string rename(const NameTemplateContext& context) const;
    std::string rename(std::string originalName, int64_t nextIndex, std::string dimension,
                       std::optional<std::string> content, std::optional<int64_t> exportWidth,
                       std::optional<int64_t> exportHeight, Instant exportDate, TimeZone timeZone,
                       std::string originalFolderName, std::string presetName, std::string formatExtension,
                       Variables variables) const;

    static std::string dimensionLabel(int64_t width, int64_t height);
    static std::string paddedIndex(int64_t index) { return NameTemplate::paddedIndex(index); }
    static std::vector<NameTemplate::TokenMatch> tokenMatches(std::string_view text) {
        return NameTemplate::tokenMatches(text);
    }
    static std::string tokenName(std::string_view token) { return NameTemplate::tokenName(token); }
    static std::string tokenLabel(std::string_view token) { return NameTemplate::tokenLabel(token); }
    static std::string normalizedTemplate(std::string_view text) { return NameTemplate::normalizedTemplate(text); }

    bool operator==(const RenameParams&) const = default;

private:
    void followKeepsOriginalName() { enabled = !keepsOriginalName(); }

    std::string text_{originalToken};
    bool lowercase_ = false;
    ExportTextWhitespace textWhitespace_ = ExportTextWhitespace::leave;
};

void to_json(Json& j, const RenameParams& p);
void from_json(const Json& j, RenameParams& p);

} // namespace pluff
