#pragma once
// Output file names: the last step from a rename result to a name that is safe to write inside
// the destination folder, and the numbering that makes a list of names unique.
//
// A name from outputFilename() is one path component: never empty, ".", "..", hidden, holding
// "/", ":", "\" or NUL, and short enough (in bytes) that "-N" and the extension still fit in a
// file name. Pure functions; any thread.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace pluff {

// Bytes kept free in every output name for the "-N" that uniqueNames may insert.
inline constexpr std::size_t uniqueSuffixReserve = 16;

// `name` (the rename result, or the original base name when renaming is off) with "." and
// `fileExtension` appended, reduced to its last path component, trimmed of white space and line
// breaks, with each "/", ":" and "\" replaced by "-", control characters (withoutControlCharacters)
// and leading dots removed.
// When no stem is left, the name is "image." followed by the extension.
std::string outputFilename(std::string_view name, std::string_view fileExtension);

// `text` without control characters (U+0000–U+001F, U+007F–U+009F) and bidirectional controls
// (U+202A–U+202E, U+2066–U+2069): a name from outside (a file, a recipe, a template) loses them
// before any other rule, so a NUL can never cut a path short and a name never reads otherwise
// than it is.
std::string withoutControlCharacters(std::string_view text);

// The form in which two names or paths are compared: the canonical precomposed Unicode form
// (NFC), lower-cased the same in every locale. Names that differ only in letter case or in how an
// accented letter is composed have the same key.
std::string nameComparisonKey(std::string_view text);

// Numbers repeated names, compared by nameComparisonKey: the first keeps its name, later ones get
// "-2", "-3" … (the lowest number whose result is unused) before the extension (when
// `splitExtension` and the name has one) or at the end. a.jpg, A.JPG, a.jpg → a.jpg, A-2.JPG,
// a-3.jpg.
std::vector<std::string> uniqueNames(const std::vector<std::string>& names, bool splitExtension);

// uniqueNames within each folder: names whose folder lists (joined with "/") have the same
// comparison key form one group. Same order and length as `names`; `folders` has one entry per name.
std::vector<std::string> uniquedFilenames(const std::vector<std::string>& names,
                                          const std::vector<std::vector<std::string>>& folders,
                                          bool splitExtension);

} // namespace pluff
