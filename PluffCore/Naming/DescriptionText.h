#pragma once
// The clean-up rules every AI file-name slug and caption passes through, whether it comes from the
// model or from a result an item stored.
//
// - Lengths count user-perceived characters (grapheme clusters): an emoji with a skin-tone
//   modifier is one character.
// - White space is the Unicode space separators and the tab; newline characters are U+000A to
//   U+000D, U+0085, U+2028 and U+2029.
// - Texts are UTF-8; pure and safe on any thread. Neither clean-up fails: a text that cleans to
//   nothing gives the empty text, and the caller decides what that means.

#include <string>
#include <string_view>

namespace pluff {

inline constexpr int filenameSlugMaxLength = 80;
inline constexpr int captionMaxLength = 300;
inline constexpr int lookNameMaxLength = 60;

// The characters no text from outside keeps where it is shown or stored: the C0 and C1 controls
// other than white space and newlines (NUL among them) and the bidirectional embeddings,
// overrides and isolates (U+202A–U+202E, U+2066–U+2069), which can make a text read differently
// from what it says.
bool isHiddenControl(char32_t c);

// «  Sunset_Over The  Bay.JPG» → «sunset-over-the-bay»: trimmed, lower case, a known image
// extension removed, path separators, the characters some file systems refuse in names
// (< > " | ? *), newlines and control or format characters (Cc, Cf), spaces and underscores made
// hyphens, runs of hyphens made one, hyphens and dots trimmed from the ends, at most 80
// characters. Letters with accents, digits and other punctuation pass through.
std::string normalizedFilenameSlug(std::string_view text);

// Control characters other than white space and newlines (NUL among them) and the bidirectional
// embeddings, overrides and isolates (U+202A–U+202E, U+2066–U+2069) removed, white space made
// single spaces, white space and straight or curly quote marks trimmed from the ends; a caption
// over 300 characters is cut at its last space within them (or at 300 when there is none),
// trimmed of spaces, commas, semicolons and colons, and ends in "…".
std::string normalizedCaption(std::string_view text);

// A look's name as a model gives it: the caption's rules, at most 60 characters with the "…" of a
// name that was cut.
std::string normalizedLookName(std::string_view text);

} // namespace pluff
