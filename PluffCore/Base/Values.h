#pragma once
// Small value helpers shared by the whole system: the colour text form every stored colour uses,
// fixed-format number texts, byte-count and percent texts for the interface, clamping, and
// path-string helpers.
//
// - Colour components are doubles in the sRGB space, usually 0–1; they are never clamped.
// - `dp1` and `formatted` never depend on the locale (the decimal separator is always ".").
// - `binaryString` and `percentText` follow the user's locale (ICU's default locale; the plain
//   C/POSIX locale reads as US English) unless one is passed, e.g. "de_DE".
// - Nothing here throws except where a comment says so; everything is safe on any thread.

#include <cstdint>
#include <string>
#include <string_view>

namespace pluff {

struct Color {
    double red = 0;
    double green = 0;
    double blue = 0;
    double alpha = 1;
    bool operator==(const Color&) const = default;

    static constexpr Color rgba(double r, double g, double b, double a = 1) { return {r, g, b, a}; }

    // "r g b a": the four components as shortest round-trip decimals separated by single spaces,
    // e.g. "1 0 0 1" for opaque red. A non-finite component is written as 0.
    std::string stringRepresentation() const;

    // The reverse. Never fails: surrounding "[" "]" and extra white space are accepted; reading
    // stops at the first text that is not a number; a missing red, green or blue is 0, a missing
    // alpha is 1; a non-finite number reads as 0. Empty or unreadable text gives opaque black.
    static Color fromString(std::string_view text);
};

// Degrees to radians, in double precision.
double radians(double degrees);

// "%0.1f" and "%0.2f" in the C locale: dp1(1.26) == "1.3", formatted(3) == "3.00".
std::string dp1(double value);
std::string formatted(double value);
// "%.<decimals>f" in the C locale: fixedText(1.126, 2) == "1.13", fixedText(3.6, 0) == "4".
std::string fixedText(double value, int decimals);

// A byte count in binary units (1 KB = 1,024 bytes): "Zero KB", "1 byte", "1,023 bytes", "1 KB",
// "2 KB" (kilobytes show no decimals), "1.5 MB" (one decimal), "1.25 GB" (two decimals from
// gigabytes up); trailing zeros are dropped and halves round to even. A value that would round up
// to 1,024 of a unit is shown in the next unit ("1 MB", never "1,024 KB").
std::string binaryString(std::int64_t bytes, std::string_view locale = {});

// A whole percentage in the locale's percent style: 80 gives "80%" in English, "80 %" in German.
std::string percentText(std::int64_t percent, std::string_view locale = {});

// The lower bound if the value is below it, the upper bound if above, else the value.
template <class T>
constexpr T clamped(const T& value, const T& lower, const T& upper) {
    return value < lower ? lower : (upper < value ? upper : value);
}

// Path texts. Trailing slashes are ignored (except for the root "/", which stays as it is).
// lastPathComponent("/tmp/scratch.tiff") == "scratch.tiff", lastPathComponent("/tmp/") == "tmp".
std::string lastPathComponent(std::string_view path);
// "/tmp/scratch.tiff" → "/tmp/scratch"; a leading dot (".hidden") is not an extension.
std::string deletingPathExtension(std::string_view path);
// "/tmp/scratch" + "tiff" → "/tmp/scratch.tiff". An empty path, the root, or an extension that
// is empty or holds a "/" gives the path unchanged.
std::string appendingPathExtension(std::string_view path, std::string_view extension);
// The extension of the last component without its dot, or empty.
std::string pathExtension(std::string_view path);

} // namespace pluff
