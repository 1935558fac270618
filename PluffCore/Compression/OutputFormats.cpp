/*
 * Holds the constant table of output formats and the ways to look a row up: by enumeration value,
 * by name or extension, or as a whole. Lookup by value is plain indexing, so the table's order
 * matters, and checks at compile time stop the build if the order or the command line places are
 * wrong. Callers get references, pointers or a span into the table, which stay valid for the whole
 * run and are not theirs to free.
 */
#include "PluffCore/Compression/OutputFormats.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace pluff {

namespace {

using F = CompressionFormat;

// clang-format off
constexpr std::array<OutputFormat, outputFormatCount> rows{{
    //                 id        title      extension other  type identifier    MIME type     alpha  16 bit anim.  quality effort lossless progr. optimisers cli forecast  longest readable
    {F::jpeg,   "jpeg",   "JPEG",    "jpg",  "jpeg", "public.jpeg",    "image/jpeg", false, false, false, true,  false, false, true,  false,     0,  0,   0, 65500, 0},
    {F::png,    "png",    "PNG",     "png",  "",     "public.png",     "image/png",  true,  true,  false, false, false, false, false, true,      1,  64,  8, 0,     1'000'000},
    {F::tiff,   "tiff",   "TIFF",    "tiff", "tif",  "public.tiff",    "image/tiff", true,  true,  false, false, false, false, false, false,     6,  0,   0, 0,     0},
    {F::heic,   "heic",   "HEIC",    "heic", "heif", "public.heic",    "image/heic", true,  false, false, true,  false, false, false, false,     4,  0,   0, 0,     16384},
    {F::webp,   "webp",   "WebP",    "webp", "",     "public.webp",    "image/webp", true,  false, false, true,  false, true,  false, false,     2,  128, 4, 16383, 0},
    {F::avif,   "avif",   "AVIF",    "avif", "",     "public.avif",    "image/avif", true,  false, false, true,  true,  false, false, false,     3,  0,   0, 0,     16384},
    {F::jpegXL, "jpegXL", "JPEG XL", "jxl",  "",     "public.jpeg-xl", "image/jxl",  true,  false, false, true,  false, false, false, false,     5,  0,   0, 0,     0},
}};
// clang-format on

constexpr bool rowsFollowTheFormats() {
    // Swapping two rows would make outputFormat return another format's facts. A row left out
    // after raising outputFormatCount is caught as well: it is zero-filled, so it claims to be
    // JPEG at a later index.
    for (std::size_t index = 0; index < rows.size(); ++index)
        if (static_cast<std::size_t>(rows[index].format) != index) return false;
    return true;
}
static_assert(rowsFollowTheFormats(), "each format's row stands at its place in CompressionFormat");

constexpr bool eachFormatHasItsOwnCommandLinePlace() {
    // Seven rows must fill the places 0 to 6 exactly once, which rules out gaps as well as
    // duplicates.
    for (std::size_t place = 0; place < rows.size(); ++place)
        if (std::count_if(rows.begin(), rows.end(), [&](const OutputFormat& row) {
                return row.commandLinePlace == int(place);
            }) != 1)
            return false;
    return true;
}
static_assert(eachFormatHasItsOwnCommandLinePlace(), "the command line lists every format once");

bool equalIgnoringCase(std::string_view a, std::string_view b) {
    // The lengths are compared first because std::equal reads as many characters of `b` as `a`
    // has. The casts matter since tolower is undefined for negative char values.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

} // namespace

std::span<const OutputFormat> outputFormats() { return rows; }

const OutputFormat& outputFormat(CompressionFormat format) {
    const auto index = static_cast<std::size_t>(format);
    // A negative value becomes a huge index in the unsigned cast, so this one comparison covers
    // both ends.
    return index < rows.size() ? rows[index] : rows.front();
}

const OutputFormat* findOutputFormat(std::string_view idOrExtension) {
    // Formats without a second extension store an empty text, so an empty name would otherwise
    // match PNG, the first of them.
    if (idOrExtension.empty()) return nullptr;
    for (const auto& row : rows) {
        if (equalIgnoringCase(row.id, idOrExtension) || equalIgnoringCase(row.extension, idOrExtension) ||
            equalIgnoringCase(row.otherExtension, idOrExtension))
            return &row;
    }
    return nullptr;
}

} // namespace pluff
