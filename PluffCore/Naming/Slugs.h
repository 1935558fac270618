#pragma once
// Slugs: short lower-case ASCII names for folders and files made from pack, filter and photo
// names, and the FNV-1a hash that seeds repeatable choices.
//
// - A slug's words are the runs of ASCII letters and digits of the name after diacritic and width
//   folding, the "Latin-ASCII" transliteration, lower-casing and the removal of apostrophes
//   ("Crème Brûlée" → "creme-brulee", "ÆØ Über" → "aeo-uber", "Baker's Dozen" → "bakers-dozen");
//   words are joined with "-", and a name without words gives "untitled".
// - A file slug is the slug of a file name without its last extension, with no hyphen at all
//   ("Golden Hour.JPG" → "goldenhour"), so hyphens can separate the parts of a file name.
// - Unique slugs number repeats: "film", "film-2", "film-3"; unique file slugs append the number
//   without a separator: "beach", "beach2".
// - Every slug fits `maxSlugBytes` (a long name is cut after a whole word where one fits), and
//   the names some systems keep for devices ("con", "aux", "nul", "prn", "com1"…"lpt9") get "-x"
//   ("con-x"), in a file slug "x" ("conx"), so an export can be copied anywhere.
// - Pure; any thread. Texts are UTF-8.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pluff {

inline constexpr std::uint64_t fnv1a64Basis = 0xCBF29CE484222325ULL;
inline constexpr std::size_t maxSlugBytes = 100;

// Any script spelt in Latin letters (Cyrillic, Greek, kana, Han through their usual romanization),
// accents dropped and the rest of Latin spelt in ASCII ("Иван Петров" → "Ivan Petrov", "Zoë" →
// "Zoe"); characters without a spelling are kept.
std::string latinASCII(std::string_view text);
// The runs of ASCII letters and digits, in order; every other character separates.
std::vector<std::string> slugWords(std::string_view text);
std::string slug(std::string_view name);
std::string fileSlug(std::string_view fileName);
std::vector<std::string> uniqueSlugs(const std::vector<std::string>& names);
std::vector<std::string> uniqueFileSlugs(const std::vector<std::string>& fileNames);
// The path with "@" and the size before its extension ("a/b.webp", 800 → "a/b@800.webp"); a path
// without an extension gets a trailing "." ("name@800.").
std::string extraSizePath(std::string_view path, int size);
// FNV-1a over the text's UTF-8 bytes from `basis`, with the 64-bit FNV prime.
std::uint64_t fnv1a64(std::string_view text, std::uint64_t basis = fnv1a64Basis);

} // namespace pluff
