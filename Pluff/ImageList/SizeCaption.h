#pragma once
// What a row of the image list says about an image's size: the original size before anything is
// estimated, "Pluffing…" or a spinner while the first estimate is made, then the estimated output
// size and how much smaller or larger it is, "Couldn’t pluff" when estimating failed. A full
// sentence serves as tooltip and accessible name.
//
// - Byte counts are always `binaryString` (1 KB = 1,024 bytes), the original's as the estimate's,
//   so one sentence never mixes two units.
// - The saving p is sizeChangePercent (PreviewLayout.h): positive when smaller.
// - Colours are roles the painter resolves against the palette and the selection.
// Pure values; any thread.

#include "Pluff/Estimates/SizeEstimate.h"

#include <cstdint>
#include <optional>
#include <string>

namespace pluff {

struct SizeCaptionPhase {
    enum class Kind { stale, done, notPluffed, pluffing, failed };
    Kind kind = Kind::notPluffed;
    std::optional<SizeEstimate> estimate; // stale and done only
    bool busy = false;                    // stale only: a new estimate is being made

    static SizeCaptionPhase stale(SizeEstimate estimate, bool busy) { return {Kind::stale, std::move(estimate), busy}; }
    static SizeCaptionPhase done(SizeEstimate estimate) { return {Kind::done, std::move(estimate), false}; }
    static SizeCaptionPhase notPluffed() { return {Kind::notPluffed, std::nullopt, false}; }
    static SizeCaptionPhase pluffing() { return {Kind::pluffing, std::nullopt, false}; }
    static SizeCaptionPhase failed() { return {Kind::failed, std::nullopt, false}; }

    // A fresh estimate is done; then a running estimate, a failure, or nothing decide.
    static SizeCaptionPhase choose(const std::optional<SizeEstimate>& estimate, bool fresh, bool estimating, bool failed);

    bool operator==(const SizeCaptionPhase&) const = default;
};

// How a caption's text is coloured; the painter maps each role to a colour.
enum class CaptionColor {
    primary,          // the palette's text
    secondary,        // the palette's secondary text
    tertiary,         // the palette's tertiary text
    orange,
    white,
    whiteSecondary,   // white at opacity 0.85
    whiteTertiary,    // white at opacity 0.6
};

struct SizeCaption {
    enum class Style { compact, column };

    Style style = Style::compact;
    std::uint64_t originalBytes = 0;
    SizeCaptionPhase phase;
    bool emphasized = false; // drawn on the accent-coloured selection
    // Failed: why, when the image itself could say; the tooltip tells it below its first line.
    std::optional<std::string> failureReason;

    // The saving, when there is an estimate and an original size.
    std::optional<std::int64_t> percent() const;
    bool grew() const;
    bool inProgress() const;
    // Shows the spinner: compact while in progress; column only for a busy stale estimate.
    bool showsSpinner() const;

    std::string originalText() const;
    std::string primaryText() const;
    // Compact style: "−12%" or "+5%" (with U+2212 for the minus); none for 0 or without estimate.
    std::optional<std::string> deltaText() const;
    // Column style: "Pluffing…" or "12% smaller".
    std::optional<std::string> secondaryText() const;
    std::string tooltip() const;
    std::string animationKey() const;

    // Stale estimates are drawn at half opacity, unless the desktop asks for more contrast.
    double opacity(bool increasedContrast) const;
    CaptionColor primaryColor() const;
    CaptionColor changeColor() const;

    bool operator==(const SizeCaption&) const = default;
};

// "1.2 MB, 40% smaller than the original (2 MB)" and its kin.
std::string sizeComparisonText(std::uint64_t originalBytes, std::uint64_t newBytes, const std::string& newText,
                               const std::string& originalText);

} // namespace pluff
