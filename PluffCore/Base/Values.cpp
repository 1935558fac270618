/*
 * Turns plain values into text and back, keeping no state but a cache of number formatters in each
 * thread. Numbers reach text by two routes: std::to_chars for the texts that must not change with
 * the locale, and ICU for the byte counts and percentages shown to users. Byte counts are scaled
 * and rounded before ICU sees them, so the choice of unit and the digits shown agree. The path
 * functions look only at the string, never at the disk; they trim trailing slashes first, and
 * those that read or remove an extension share one rule for where it begins.
 */
#include "PluffCore/Base/Values.h"

#include <unicode/locid.h>
#include <unicode/numberformatter.h>

#include <array>
#include <charconv>
#include <cmath>
#include <numbers>
#include <unordered_map>

namespace pluff {

namespace {

// The buffer holds the longest double (a sign, 309 whole digits and the point) with room for 89
// decimals. NaN and the infinities need no branch before the call, since std::to_chars spells them
// out itself.
std::string fixed(double value, int precision) {
    // std::to_chars with a precision formats exactly as printf does in the C locale.
    std::array<char, 400> buffer{};
    auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed,
                                   precision);
    if (ec != std::errc()) return std::isnan(value) ? "nan" : (value < 0 ? "-inf" : "inf");
    return std::string(buffer.data(), end);
}

std::string shortest(double value) {
    if (!std::isfinite(value)) value = 0;
    // Minus zero compares equal to zero, so this assignment replaces it, and two colours that
    // compare equal here get the same text.
    if (value == 0) value = 0; // no "-0"
    // A shortest round-trip double takes at most 24 characters, as in -2.2250738585072014e-308, so
    // `ec` needs no check.
    std::array<char, 64> buffer{};
    auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    return std::string(buffer.data(), end);
}

icu::Locale formattingLocale(std::string_view locale) {
    // A string_view need not end in a zero byte, so it is copied into a string before ICU reads it
    // as a C string.
    icu::Locale result = locale.empty() ? icu::Locale::getDefault() : icu::Locale(std::string(locale).c_str());
    std::string_view language = result.getLanguage();
    std::string_view variant = result.getVariant();
    // A machine with no locale set (C or POSIX) shows US English rather than ungrouped numbers.
    if (language.empty() || result.isBogus() || (language == "en" && variant == "POSIX")) return icu::Locale::getUS();
    return result;
}

// The number styles of the interface texts: up to 0, 1 or 2 decimals, or a whole percentage.
constexpr int percentStyle = -1;

// Formats `value` in the locale's style. Formatters are costly to make, so each thread keeps the
// ones it used, by locale and style (a change of the default locale simply picks new ones).
std::string formatNumber(std::string_view locale, int style, double value) {
    using namespace icu::number;
    icu::Locale loc = formattingLocale(locale);
    // The style is part of the key, as in "de_DE/2" or "de_DE/-1" for percentages, because it is
    // built into the formatter.
    std::string key = std::string(loc.getName()) + "/" + std::to_string(style);
    // One map per thread needs no lock; its entries stay until the thread ends.
    thread_local std::unordered_map<std::string, LocalizedNumberFormatter> formatters;
    auto it = formatters.find(key);
    if (it == formatters.end()) {
        // NoUnit::percent adds the sign without multiplying, so 80 is shown as 80 percent and not
        // 8,000.
        LocalizedNumberFormatter formatter =
            style == percentStyle
                ? NumberFormatter::withLocale(loc).unit(icu::NoUnit::percent()).precision(Precision::integer())
                : NumberFormatter::withLocale(loc).precision(Precision::maxFraction(style)).roundingMode(
                      UNUM_ROUND_HALFEVEN);
        it = formatters.emplace(std::move(key), std::move(formatter)).first;
    }
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString text = it->second.formatDouble(value, status).toString(status);
    // If ICU fails, the text is the whole number in C form, without grouping or a percent sign.
    if (U_FAILURE(status)) return fixed(value, 0);
    std::string utf8;
    text.toUTF8String(utf8);
    return utf8;
}

// Rounds to `digits` decimals, halves to even (the default rounding of number formatters).
double roundedTo(double value, int digits) {
    double scale = std::pow(10.0, digits);
    // nearbyint follows the current rounding mode, by default halves to even: 1.25 to one digit
    // becomes 12.5, then 12, and gives 1.2.
    return std::nearbyint(value * scale) / scale;
}

} // namespace

// MARK: Color

std::string Color::stringRepresentation() const {
    return shortest(red) + " " + shortest(green) + " " + shortest(blue) + " " + shortest(alpha);
}

Color Color::fromString(std::string_view text) {
    std::array<double, 4> components{0, 0, 0, 1};
    std::size_t count = 0;
    std::size_t i = 0;
    auto skipSeparators = [&] {
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r' ||
                                   text[i] == '[' || text[i] == ']'))
            ++i;
    };
    skipSeparators();
    while (count < components.size() && i < text.size()) {
        std::size_t start = i;
        if (text[i] == '+') ++start; // from_chars refuses a leading plus
        double value = 0;
        auto [end, ec] = std::from_chars(text.data() + start, text.data() + text.size(), value);
        // What was read so far is kept and the defaults fill the rest: "[1 0.5]" gives 1, 0.5, 0,
        // 1, while "1,0,0" stops at the first comma and gives 1, 0, 0, 1.
        if (ec != std::errc()) break;
        components[count++] = std::isfinite(value) ? value : 0;
        i = static_cast<std::size_t>(end - text.data());
        skipSeparators();
    }
    return {components[0], components[1], components[2], components[3]};
}

// MARK: Numbers

double radians(double degrees) { return degrees * std::numbers::pi / 180.0; }

std::string dp1(double value) { return fixed(value, 1); }

std::string formatted(double value) { return fixed(value, 2); }

std::string fixedText(double value, int decimals) { return fixed(value, decimals); }

std::string binaryString(std::int64_t bytes, std::string_view locale) {
    if (bytes == 0) return "Zero KB";
    // Converted to double before abs, because the lowest int64 has no positive counterpart.
    double magnitude = std::abs(static_cast<double>(bytes));
    double sign = bytes < 0 ? -1 : 1;
    if (magnitude < 1024) {
        return formatNumber(locale, 0, sign * magnitude) + (magnitude == 1 ? " byte" : " bytes");
    }
    static constexpr std::array<const char*, 6> units{" KB", " MB", " GB", " TB", " PB", " EB"};
    static constexpr std::array<int, 6> digits{0, 1, 2, 2, 2, 2};
    std::size_t unit = 0;
    double value = magnitude / 1024;
    while (value >= 1024 && unit + 1 < units.size()) {
        value /= 1024;
        ++unit;
    }
    double rounded = roundedTo(value, digits[unit]);
    // Rounding can reach 1,024 after the loop has settled on a unit. 1,048,575 bytes are 1,023.999
    // KB, which rounds to 1,024; dividing the unrounded value once more and rounding to one
    // decimal gives "1 MB".
    if (rounded >= 1024 && unit + 1 < units.size()) {
        ++unit;
        rounded = roundedTo(value / 1024, digits[unit]);
    }
    return formatNumber(locale, digits[unit], sign * rounded) + units[unit];
}

std::string percentText(std::int64_t percent, std::string_view locale) {
    return formatNumber(locale, percentStyle, static_cast<double>(percent));
}

// MARK: Paths

namespace {

// The path without trailing slashes; the root stays "/".
std::string_view trimmedPath(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    return path;
}

// Index of the extension's dot within `path`, or npos.
std::size_t extensionDot(std::string_view path) {
    std::size_t slash = path.rfind('/');
    std::size_t componentStart = slash == std::string_view::npos ? 0 : slash + 1;
    std::size_t dot = path.rfind('.');
    // Comparing with the component's start rules out both a leading dot and a dot in a folder
    // name: in "/a.b/c" the dot is at 2 and the component starts at 5. The last test rejects a
    // closing dot, as in "name.".
    if (dot == std::string_view::npos || dot <= componentStart || dot + 1 == path.size()) return std::string_view::npos;
    return dot;
}

} // namespace

std::string lastPathComponent(std::string_view path) {
    path = trimmedPath(path);
    // Without this case the root would give an empty text, as nothing follows its slash.
    if (path == "/") return "/";
    std::size_t slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string deletingPathExtension(std::string_view path) {
    path = trimmedPath(path);
    std::size_t dot = extensionDot(path);
    return std::string(dot == std::string_view::npos ? path : path.substr(0, dot));
}

std::string appendingPathExtension(std::string_view path, std::string_view extension) {
    std::string_view trimmed = trimmedPath(path);
    // A refusal returns the path as passed, trailing slashes included, whereas a success builds on
    // the trimmed one: "/tmp/a/" with "png" gives "/tmp/a.png".
    if (trimmed.empty() || trimmed == "/" || extension.empty() || extension.find('/') != std::string_view::npos) {
        return std::string(path);
    }
    return std::string(trimmed) + "." + std::string(extension);
}

std::string pathExtension(std::string_view path) {
    path = trimmedPath(path);
    std::size_t dot = extensionDot(path);
    return dot == std::string_view::npos ? std::string() : std::string(path.substr(dot + 1));
}

} // namespace pluff
