// The reader of ".cube" look-up-table text: 3D tables (LUT_3D_SIZE) and 1D tables (LUT_1D_SIZE),
// with TITLE, DOMAIN_MIN / DOMAIN_MAX and the LUT_1D / LUT_3D_INPUT_RANGE forms of the domain.
//
// The text is walked in place as UTF-8, line by line, so even the largest table (256 per side,
// hundreds of megabytes) is never copied whole; numbers beyond the most any table can hold are
// counted, not kept.

#include "Pluff/Filters/ColorCube.h"

#include "PluffCore/Base/Error.h"
#include "PluffCore/Base/Values.h"
#include "PluffCore/EncoderGlue/GlueFiles.h"
#include "PluffCore/Naming/NamingText.h"

#include <QChar>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace pluff {

namespace {

// --- UTF-8 text

// The code point at `i` and its length in bytes; a byte that begins no valid sequence reads as
// U+FFFD of length 1.
char32_t codePointAt(std::string_view text, std::size_t i, std::size_t& length) {
    const auto byte = [&](std::size_t k) { return std::uint8_t(text[k]); };
    const std::uint8_t b0 = byte(i);
    length = 1;
    if (b0 < 0x80) return b0;
    std::size_t n = b0 >= 0xF0 ? 4 : b0 >= 0xE0 ? 3 : b0 >= 0xC2 ? 2 : 0;
    if (n == 0 || b0 > 0xF4 || i + n > text.size()) return 0xFFFD;
    char32_t c = b0 & (0xFF >> (n + 1));
    for (std::size_t k = 1; k < n; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) return 0xFFFD;
        c = (c << 6) | (byte(i + k) & 0x3F);
    }
    const bool overlong = (n == 3 && c < 0x800) || (n == 4 && c < 0x10000);
    if (overlong || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0xFFFD;
    length = n;
    return c;
}

bool isValidUtf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        std::size_t length = 0;
        if (codePointAt(text, i, length) == 0xFFFD && !(length == 3 && text.substr(i, 3) == "\xEF\xBF\xBD"))
            return false;
        i += length;
    }
    return true;
}

std::string latin1ToUtf8(std::span<const std::uint8_t> bytes) {
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 8);
    for (std::uint8_t b : bytes) {
        if (b < 0x80) {
            out.push_back(char(b));
        } else {
            out.push_back(char(0xC0 | (b >> 6)));
            out.push_back(char(0x80 | (b & 0x3F)));
        }
    }
    return out;
}

std::string_view beforeHash(std::string_view text) { return text.substr(0, text.find('#')); }

// Calls `visit(line)` for every line; a carriage return followed by a line feed is one break,
// and empty lines count.
template <class Visit>
void forEachLine(std::string_view text, Visit&& visit) {
    std::size_t start = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        const auto b = std::uint8_t(text[i]);
        // Only these bytes can begin a line break: LF, VT, FF, CR, and the lead bytes of U+0085,
        // U+2028 and U+2029.
        if ((b < 0x0A || b > 0x0D) && b != 0xC2 && b != 0xE2) {
            ++i;
            continue;
        }
        std::size_t length = 0;
        const char32_t c = codePointAt(text, i, length);
        i += length;
        if (!naming::isLineBreak(c)) continue;
        visit(text.substr(start, i - length - start));
        if (c == 0x0D && i < text.size() && text[i] == '\n') ++i;
        start = i;
    }
    visit(text.substr(start));
}

// The first few tokens of a line, split at spaces and tabs (runs count as one), and how many
// there are in all.
struct Tokens {
    static constexpr std::size_t kept = 4;
    std::array<std::string_view, kept> items;
    std::size_t count = 0;
    std::string_view operator[](std::size_t i) const { return items[i]; }
};

Tokens tokens(std::string_view line) {
    Tokens out;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        const std::size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
        if (i == start) continue;
        if (out.count < Tokens::kept) out.items[out.count] = line.substr(start, i - start);
        ++out.count;
    }
    return out;
}

bool beginsWithLetter(std::string_view token) {
    const auto b = std::uint8_t(token[0]);
    if (b < 0x80) return (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z');
    std::size_t length = 0;
    return QChar::isLetter(codePointAt(token, 0, length));
}

// --- numbers

// A decimal number in single precision: optional sign, digits with an optional fraction, an
// optional exponent. Overflow gives an infinity, underflow zero or a subnormal, as strtof does.
std::optional<float> parseNumber(std::string_view token) {
    std::size_t i = 0;
    const auto digitsAt = [&](std::size_t& k) {
        const std::size_t start = k;
        while (k < token.size() && token[k] >= '0' && token[k] <= '9') ++k;
        return k - start;
    };
    if (i < token.size() && (token[i] == '+' || token[i] == '-')) ++i;
    std::size_t mantissaDigits = digitsAt(i);
    if (i < token.size() && token[i] == '.') {
        ++i;
        mantissaDigits += digitsAt(i);
    }
    if (mantissaDigits == 0) return std::nullopt;
    bool negativeExponent = false;
    if (i < token.size() && (token[i] == 'e' || token[i] == 'E')) {
        ++i;
        if (i < token.size() && (token[i] == '+' || token[i] == '-')) negativeExponent = token[i++] == '-';
        if (digitsAt(i) == 0) return std::nullopt;
    }
    if (i != token.size()) return std::nullopt;

    const std::string_view digits = token.front() == '+' ? token.substr(1) : token;
    const bool negative = token.front() == '-';
    float value = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (ec == std::errc()) return value;
    double wide = 0;
    auto [wideEnd, wideEc] = std::from_chars(digits.data(), digits.data() + digits.size(), wide);
    constexpr float infinity = std::numeric_limits<float>::infinity();
    if (wideEc == std::errc() && std::abs(wide) <= double(std::numeric_limits<float>::max())) return float(wide);
    if (wideEc == std::errc() || !negativeExponent) return negative ? -infinity : infinity;
    return negative ? -0.0f : 0.0f;
}

// A decimal integer with an optional sign; none when it does not fit 64 bits.
std::optional<std::int64_t> parseInteger(std::string_view token) {
    std::string_view digits = token;
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    if (digits.empty() || digits.front() == '+') return std::nullopt;
    std::int64_t value = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return value;
}

// --- the tables

constexpr std::int64_t largest3DSize = 256;
constexpr std::int64_t largest1DSize = 65536;
constexpr std::int64_t largest1DCube = 33;
constexpr std::int64_t oversizedCube = 64;
// No table holds more numbers than this; the reader keeps no more.
constexpr std::size_t mostNumbers = std::size_t(3 * largest3DSize * largest3DSize * largest3DSize);

using Triple = std::array<float, 3>;

struct Domain {
    Triple minimum{0, 0, 0};
    Triple maximum{1, 1, 1};
    bool isDefault() const { return minimum == Triple{0, 0, 0} && maximum == Triple{1, 1, 1}; }
    float normalised(float x, int c) const { return (x - minimum[c]) / (maximum[c] - minimum[c]); }
};

// A 3D table laid over its domain: a cube of min(n, 128) per side whose grid levels are looked up
// in the table at their place within the domain, extrapolating outside it.
ColorCube remapped(const ColorCube& table, const Domain& domain) {
    return ColorCube::sampled(std::min(table.size(), ColorCube::maxRenderedSize), [&](float r, float g, float b) {
        return table.lookup(domain.normalised(r, 0), domain.normalised(g, 1), domain.normalised(b, 2));
    });
}

// A 1D table as a cube of min(n, 33) per side: each output channel follows its own input channel
// through the table, inputs outside the domain held at its ends.
ColorCube cubeFrom1D(const std::vector<float>& table, std::int64_t n, const Domain& domain) {
    auto channel = [&](float x, int c) {
        const float u = domain.normalised(x, c);
        const float t = u > 0 ? std::min(u, 1.0f) : 0.0f;
        const float p = t * float(n - 1);
        const std::int64_t k = std::min(std::int64_t(p), n - 2);
        const float f = p - float(k);
        return (1 - f) * table[std::size_t(3 * k + c)] + f * table[std::size_t(3 * (k + 1) + c)];
    };
    return ColorCube::sampled(std::min(n, largest1DCube), [&](float r, float g, float b) {
        return std::array<float, 3>{channel(r, 0), channel(g, 1), channel(b, 2)};
    });
}

} // namespace

ColorCube::FileContents ColorCube::read(std::span<const std::uint8_t> cubeData) {
    // A NUL byte never stands in a text file: such a file is binary, or text in an encoding we
    // do not read (UTF-16).
    if (std::memchr(cubeData.data(), 0, cubeData.size())) CubeFileError::raise(CubeFileError::notText);
    std::string_view text(reinterpret_cast<const char*>(cubeData.data()), cubeData.size());
    if (isValidUtf8(text)) return parse(text);
    return parse(latin1ToUtf8(cubeData));
}

ColorCube::FileContents ColorCube::parse(std::string_view cubeText) {
    if (cubeText.starts_with("\xEF\xBB\xBF")) cubeText.remove_prefix(3); // a byte-order mark

    std::optional<std::string> title;
    std::optional<std::int64_t> size3D, size1D;
    Domain domain;
    std::vector<float> numbers;
    std::int64_t numberCount = 0;
    std::int64_t lineNumber = 0;

    forEachLine(cubeText, [&](std::string_view rawLine) {
        ++lineNumber;
        const std::string_view line = naming::trimmed(rawLine);
        if (line.starts_with("TITLE")) {
            const std::string_view rest = naming::trimmed(line.substr(5));
            const std::size_t close = rest.starts_with('"') ? rest.find('"', 1) : std::string_view::npos;
            title = std::string(close != std::string_view::npos ? rest.substr(1, close - 1)
                                                                : naming::trimmed(beforeHash(rest)));
            return;
        }
        const std::string_view content = naming::trimmed(beforeHash(line));
        if (content.empty()) return;
        const auto bad = [&] { CubeFileError::raiseBadLine(lineNumber, content); };
        const Tokens parts = tokens(content);

        if (beginsWithLetter(parts[0])) {
            const std::string_view keyword = parts[0];
            const std::size_t argumentCount = parts.count - 1;
            // Domain bounds must be finite: an infinite one would turn every lookup into NaN.
            const auto numbersOf = [&](std::size_t expected) {
                if (argumentCount != expected) bad();
                std::array<float, 3> out{};
                for (std::size_t k = 0; k < expected; ++k) {
                    auto value = parseNumber(parts[k + 1]);
                    if (!value || !std::isfinite(*value)) bad();
                    out[k] = *value;
                }
                return out;
            };
            if (keyword == "LUT_3D_SIZE" || keyword == "LUT_1D_SIZE") {
                if (argumentCount != 1) bad();
                const auto n = parseInteger(parts[1]);
                if (!n) bad();
                const bool is3D = keyword == "LUT_3D_SIZE";
                if (*n < 2 || *n > (is3D ? largest3DSize : largest1DSize)) CubeFileError::raiseUnsupportedSize(*n);
                (is3D ? size3D : size1D) = *n;
            } else if (keyword == "DOMAIN_MIN") {
                domain.minimum = numbersOf(3);
            } else if (keyword == "DOMAIN_MAX") {
                domain.maximum = numbersOf(3);
            } else if (keyword == "LUT_1D_INPUT_RANGE" || keyword == "LUT_3D_INPUT_RANGE") {
                const auto range = numbersOf(2);
                domain.minimum = {range[0], range[0], range[0]};
                domain.maximum = {range[1], range[1], range[1]};
            }
            return;
        }

        if (parts.count != 3) bad();
        for (std::size_t k = 0; k < 3; ++k) {
            auto value = parseNumber(parts[k]);
            if (!value || !std::isfinite(*value)) bad();
            if (numbers.size() < mostNumbers) numbers.push_back(*value);
        }
        numberCount += 3;
    });

    if (size3D && size1D) CubeFileError::raise(CubeFileError::bothSizes);
    for (int c = 0; c < 3; ++c)
        if (!(domain.minimum[c] < domain.maximum[c])) CubeFileError::raise(CubeFileError::badDomain);
    if (!size3D && !size1D) CubeFileError::raise(CubeFileError::noSize);
    const std::int64_t entries = numberCount / 3;

    if (size3D) {
        const std::int64_t n = *size3D;
        if (entries != n * n * n) CubeFileError::raiseWrongCount(n * n * n, entries);
        ColorCube cube(n, std::move(numbers));
        if (!domain.isDefault()) cube = remapped(cube, domain);
        if (cube.size() > maxRenderedSize) cube = cube.resampled(oversizedCube);
        return {std::move(title), std::move(cube)};
    }
    const std::int64_t n = *size1D;
    if (entries != n) CubeFileError::raiseWrongCount(n, entries);
    return {std::move(title), cubeFrom1D(numbers, n, domain)};
}

CubeImport importCubeFile(const std::filesystem::path& path) {
    CubeImport result;
    try {
        const Bytes bytes = readRegularFile(path, maxCubeFileBytes);
        ColorCube::FileContents contents = ColorCube::read(bytes);
        const std::string_view title = contents.title ? naming::trimmed(*contents.title) : std::string_view();
        result.title = title.empty() ? deletingPathExtension(path.filename().string()) : std::string(title);
        result.cube = std::move(contents.cube);
    } catch (const Error& e) {
        result.failure = CubeImport::Failure{"Couldn’t import “" + path.filename().string() + "”", e.message()};
    }
    return result;
}

} // namespace pluff
