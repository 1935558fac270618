#pragma once
// The name-template language of output file names and output subfolders.
//
// A template is plain text with three things of meaning in it:
// - tokens, "{{NAME}}" or "{NAME}", found by one fixed pattern: "name", "original", "describe",
//   "content", "index", "dimension", "aspect", "width", "height", "date", "folder", "preset",
//   "format", "year", "month", "day", "time", "number" and "counter" (optionally ":" and a width
//   1–99), and "var:" with a variable name (1–40 characters, no "{", "}", ":", "/", line feed).
//   Names are case-sensitive; a brace group the pattern refuses ("{{{name}}}", "{{Name}}",
//   "{{number:05}}") is literal text.
// - "###", the image index padded to three digits, replaced before tokens are looked at.
// - U+FFFC, which the token editor leaves where it draws a token; normalisation removes it.
// The canonical (normalised) form writes every token as "{{NAME}}" and "content" as "describe".
//
// Path safety: every value that comes from outside (original and folder names, description
// slugs, preset names, variables) is made safe as one path component before it is inserted: a
// "/" becomes "-", NUL is removed and leading dots go, so a value is never "." or "..". Preset
// names and variables are also put in path-safe form ("/", ":", "\" and line breaks → "-").
// Folder templates are split at "/" before expansion, so a value never adds a folder level.
//
// Texts are UTF-8; match ranges are byte offsets. Nothing here fails; everything is pure and
// may run on any thread.

#include "PluffCore/Naming/DateParts.h"
#include "PluffCore/Naming/ExportTextValues.h"
#include "PluffCore/Naming/NameTemplateContext.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace pluff::NameTemplate {

using DateParts = pluff::DateParts;

// The most path components a folder template yields.
inline constexpr int maxFolderDepth = 5;
// The most bytes of one file or folder name.
inline constexpr std::size_t maxComponentBytes = 255;

struct TokenMatch {
    std::size_t offset = 0;   // byte range of the token, braces included
    std::size_t length = 0;
    std::string text;
};

// Every token in text order.
std::vector<TokenMatch> tokenMatches(std::string_view text);
// The token with every "{" and "}" trimmed from both ends ("{{number:3}}" → "number:3").
std::string tokenName(std::string_view token);
// What the token editor shows: a variable's name, "padded number" for "number:3" and
// "counter:3", "number" for "counter", otherwise the name.
std::string tokenLabel(std::string_view token);

std::string normalizedTemplate(std::string_view templateText);
// The template filled in for one image, trimmed of white space and line breaks at both ends.
// "{{describe}}" without a slug gives the original name, except beside "{{original}}" or
// "{{name}}" with only separators between: there it and those separators give nothing.
std::string expand(std::string_view templateText, const NameTemplateContext& context);

// Subfolder components for one image, outermost first, at most `maxFolderDepth`.
std::vector<std::string> relativeFolder(std::string_view folderTemplate, const NameTemplateContext& context);
// One expanded folder name made safe; none when nothing usable is left (empty, "." or "..").
std::optional<std::string> sanitizedFolderComponent(std::string_view name);
// A folder template cleaned for storing, tokens kept; none when nothing is left.
std::optional<std::string> sanitizedFolderTemplate(std::string_view folderTemplate);
// The folder template with each token replaced by `label(token)` (the token text, braces included).
std::string displayName(std::string_view folderTemplate, const std::function<std::string(std::string_view)>& label);

// Whether a token whose name (braces trimmed, compared exactly) is in `names` occurs.
bool usesToken(std::string_view templateText, const std::set<std::string, std::less<>>& names);
bool usesExportDimensions(std::string_view templateText);   // "width", "height", "aspect"
bool usesPixelSize(std::string_view templateText);          // also "dimension"
// Whether the expansion can differ between the images of one batch.
bool usesPerImageTags(std::string_view templateText);

// The index padded to three digits ("007", "1234").
std::string paddedIndex(int64_t index);
// Path-safe form: every "/", ":", "\" and line break becomes one "-" ("a:/b" → "a--b").
std::string pathSafe(std::string_view value);
// A value from outside made safe as (part of) one path component: "/" → "-", no NUL, no
// leading dots.
std::string componentSafe(std::string_view value);

} // namespace pluff::NameTemplate
