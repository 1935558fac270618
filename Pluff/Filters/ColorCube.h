#pragma once
// A three-dimensional colour look-up table: for every point of an n × n × n grid over input red,
// green and blue it holds the output colour. The colour-grade compiler samples grades into cubes;
// ".cube" files are read into cubes; effect packs store them in the compact `Encoded` form.
//
// - Colour: a cube maps gamma-encoded sRGB components; grid index i stands for the input level
//   i × (1 / (size − 1)), that step computed once in single precision. Output values are not
//   limited to 0…1.
// - Value order: grid point e has red index e mod size, green (e div size) mod size and blue
//   e div size²; its outputs are values[3e], [3e + 1], [3e + 2]. Red varies fastest.
// - A cube is an immutable, cheap handle: copies share one table, so rendering threads read it
//   without locks. Equality is by size and values; the hash looks at no more than 64 values.
// - Sizes above `maxRenderedSize` are never rendered and never count as an identity.
// - Errors: reading a ".cube" file or a stored cube throws pluff::Error whose kind is a case of
//   CubeFileError and whose message is the user-facing text.

#include "Pluff/Filters/FilterImage.h"

#include "PluffCore/Base/Json.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pluff {

namespace CubeFileError {
inline constexpr const char* unsupportedSize = "unsupportedSize";
inline constexpr const char* badLine = "badLine";
inline constexpr const char* wrongCount = "wrongCount";
inline constexpr const char* notText = "notText";
inline constexpr const char* noSize = "noSize";
inline constexpr const char* bothSizes = "bothSizes";
inline constexpr const char* badDomain = "badDomain";

// "A table size of 257 isn’t supported."
[[noreturn]] void raiseUnsupportedSize(std::int64_t size);
// "Line 5 isn’t three numbers: “0.1 0.2”"
[[noreturn]] void raiseBadLine(std::int64_t number, std::string_view text);
// "The table should have 35937 entries but has 35936." (entries, not numbers)
[[noreturn]] void raiseWrongCount(std::int64_t expected, std::int64_t found);
// notText, noSize, bothSizes and badDomain, which carry no payload.
[[noreturn]] void raise(const char* kind);
} // namespace CubeFileError

class ColorCube {
public:
    static constexpr std::int64_t maxRenderedSize = 128;

    // The stored form inside effect packs: the values quantised to 16 bits between `minimum` and
    // `maximum`, little-endian, in value order, compressed as raw DEFLATE (or stored as they are
    // when they could not be compressed). JSON {"size", "minimum", "maximum", "data"}, "data" as
    // padded Base64; all four keys required.
    struct Encoded {
        std::int64_t size = 0;
        float minimum = 0;
        float maximum = 1;
        std::vector<std::uint8_t> data;
        bool operator==(const Encoded&) const = default;
    };

    // What a ".cube" file holds: its title (absent without a TITLE line) and its table.
    struct FileContents;

    // The identity cube of size 2.
    ColorCube();
    // Requires size ≥ 2 and exactly 3 × size³ values (callers check; a violation aborts).
    ColorCube(std::int64_t size, std::vector<float> values);
    // The stored form; throws unsupportedSize (size outside 2…128) or wrongCount.
    explicit ColorCube(const Encoded& encoded);

    static ColorCube identity(std::int64_t size);
    // A cube of `size` points per side whose entry at each grid point is `output(r, g, b)` of the
    // point's input levels (i × (1 / (size − 1)) in single precision), filled in value order.
    template <class Output>
    static ColorCube sampled(std::int64_t size, Output&& output);

    std::int64_t size() const;
    const std::vector<float>& values() const;
    // Every grid point maps to itself within 0.00001 (sizes up to 128).
    bool isIdentity() const;
    // Whether both handles share one table.
    bool isSameObject(const ColorCube& other) const { return storage_ == other.storage_; }
    std::size_t hashValue() const;
    bool operator==(const ColorCube& other) const;

    // The output at a normalised input (trilinear). Coordinates outside 0…1 extrapolate linearly
    // from the outermost cell; a NaN coordinate gives NaN outputs.
    std::array<float, 3> lookup(float red, float green, float blue) const;
    // A cube of `count` points per side sampled by trilinear lookup; the same table when the size
    // already matches.
    ColorCube resampled(std::int64_t count) const;

    Encoded encoded() const;

    // The cube drawn on a working image: each pixel's colour is encoded to sRGB (the curve
    // extended beyond 0…1), looked up with extrapolation and decoded back to linear light; alpha
    // passes through. A lazy per-pixel step in the libvips pipeline, the same size as the input.
    // The input itself comes back for an identity, a cube above `maxRenderedSize`, or when libvips
    // refuses the step.
    FilterImage apply(const FilterImage& image) const;

    // The reader of ".cube" look-up-table files. `read` decodes the bytes as UTF-8, else as
    // Latin-1, and hands the text to `parse`. Both throw the CubeFileError cases.
    static FileContents read(std::span<const std::uint8_t> cubeData);
    static FileContents parse(std::string_view cubeText);

private:
    struct Storage;
    explicit ColorCube(std::shared_ptr<const Storage> storage) : storage_(std::move(storage)) {}
    std::shared_ptr<const Storage> storage_;
};

template <class Output>
ColorCube ColorCube::sampled(std::int64_t size, Output&& output) {
    std::vector<float> values;
    values.reserve(std::size_t(3 * size * size * size));
    const float step = 1.0f / float(size - 1);
    for (std::int64_t b = 0; b < size; ++b)
        for (std::int64_t g = 0; g < size; ++g)
            for (std::int64_t r = 0; r < size; ++r) {
                const std::array<float, 3> out = output(float(r) * step, float(g) * step, float(b) * step);
                values.insert(values.end(), out.begin(), out.end());
            }
    return ColorCube(size, std::move(values));
}

struct ColorCube::FileContents {
    std::optional<std::string> title;
    ColorCube cube;
};

// A ".cube" file imported by the user, without any window: the cube and the title to show, which
// is the file's TITLE with surrounding white space removed or, when that is missing or empty,
// the file's name without its extension. On failure nothing is imported and `failure` holds the
// alert's texts: "Couldn’t import “name.cube”" and the reason (a CubeFileError message, or the
// system's text when the file cannot be read).
struct CubeImport {
    struct Failure {
        std::string message;
        std::string informativeText;
    };
    std::string title;
    ColorCube cube;
    std::optional<Failure> failure;
};
// Files that are no regular file, or larger than `maxCubeFileBytes`, are refused before they are
// read. Any thread: it reads the whole file.
CubeImport importCubeFile(const std::filesystem::path& path);
// The largest ".cube" file read: the largest table (256 × 256 × 256 lines) at 64 bytes a line,
// and a megabyte for its header and comments.
inline constexpr std::uint64_t maxCubeFileBytes = (std::uint64_t(256) * 256 * 256 * 64) + (std::uint64_t(1) << 20);

void to_json(Json& j, const ColorCube::Encoded& encoded);
// Throws pluff::Error("decodingFailed") for a missing key, a value of the wrong type, a bound
// that is no single-precision number, or "data" that is not strict padded Base64.
void from_json(const Json& j, ColorCube::Encoded& encoded);

} // namespace pluff

template <>
struct std::hash<pluff::ColorCube> {
    std::size_t operator()(const pluff::ColorCube& cube) const noexcept { return cube.hashValue(); }
};
