/*
 * Turns an item's original size and the state of its estimate into the caption's texts, colours,
 * opacity and spinner. A phase is chosen first from the estimate and three flags, and every other
 * function reads that phase. The percentage derived from it is positive for a smaller output and
 * negative for a larger one, and the delta text, the tooltip and the warning colours all rest on
 * that sign. Nothing is stored on the way, so the parts agree as long as the caption's fields stay
 * the same.
 */
#include "Pluff/ImageList/SizeCaption.h"

#include "Pluff/Preview/PreviewLayout.h"

#include "PluffCore/Base/Localized.h"
#include "PluffCore/Base/Values.h"

#include <limits>

namespace pluff {

namespace {

constexpr const char* minusSign = "\u2212";

// Fills "%1$@", "%2$@", "%3$@" (or a single "%@") of a localised format.
std::string fill(std::string format, std::initializer_list<std::string> values) {
    int position = 1;
    for (const std::string& value : values) {
        const std::string marker = "%" + std::to_string(position) + "$@";
        std::size_t at = format.find(marker);
        std::size_t length = marker.size();
        // A plain "%@" can take only the first value; later values need their numbered marker.
        if (at == std::string::npos && position == 1) {
            at = format.find("%@");
            length = 2;
        }
        // A value whose marker is absent is dropped, and the numbering still moves on. Numbered
        // markers let a translation put the values in another order.
        if (at != std::string::npos) format.replace(at, length, value);
        ++position;
    }
    return format;
}

// The phase's kind alone does not prove that an estimate is there, so both are tested before a
// caller reads its bytes.
bool hasEstimate(const SizeCaptionPhase& phase) {
    return (phase.kind == SizeCaptionPhase::Kind::stale || phase.kind == SizeCaptionPhase::Kind::done) &&
           phase.estimate.has_value();
}

// Sizes above the signed maximum are held at it, as a plain cast would make them negative.
std::int64_t clampedBytes(std::uint64_t bytes) {
    constexpr auto top = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    return static_cast<std::int64_t>(bytes > top ? top : bytes);
}

} // namespace

// The order of the tests sets the priority. A fresh estimate wins over both flags. Running work
// comes before a failure, so a retry shows progress rather than the old error. An outdated
// estimate stays visible as stale, busy while a new one is being made, but gives way to a failure
// once nothing is running.
SizeCaptionPhase SizeCaptionPhase::choose(const std::optional<SizeEstimate>& estimate, bool fresh, bool estimating,
                                          bool failed) {
    if (estimate && fresh) return done(*estimate);
    if (estimating) return estimate ? stale(*estimate, true) : pluffing();
    if (failed) return SizeCaptionPhase::failed();
    return estimate ? stale(*estimate, false) : notPluffed();
}

std::optional<std::int64_t> SizeCaption::percent() const {
    if (!hasEstimate(phase)) return std::nullopt;
    return sizeChangePercent(originalBytes, phase.estimate->bytes);
}

// False also when there is no percentage, so a caption without an estimate never gets the warning
// for growth.
bool SizeCaption::grew() const {
    const auto p = percent();
    return p && *p < 0;
}

bool SizeCaption::inProgress() const {
    return phase.kind == SizeCaptionPhase::Kind::pluffing || (phase.kind == SizeCaptionPhase::Kind::stale && phase.busy);
}

// Compact captions spin for all work in progress. The other style spins only over a stale
// estimate, since its first run is already announced by the secondary text.
bool SizeCaption::showsSpinner() const {
    if (style == Style::compact) return inProgress();
    return phase.kind == SizeCaptionPhase::Kind::stale && phase.busy;
}

std::string SizeCaption::originalText() const { return binaryString(clampedBytes(originalBytes)); }

std::string SizeCaption::primaryText() const {
    switch (phase.kind) {
    case SizeCaptionPhase::Kind::stale:
    case SizeCaptionPhase::Kind::done:
        // A stale or done phase that lacks its estimate falls back to the original size rather
        // than reading an empty optional.
        return phase.estimate ? phase.estimate->pretty : originalText();
    case SizeCaptionPhase::Kind::notPluffed:
    case SizeCaptionPhase::Kind::pluffing:
        return originalText();
    case SizeCaptionPhase::Kind::failed:
        return localized("Couldn’t pluff");
    }
    return {};
}

// None for an unchanged size as well as for a missing estimate. The number is passed on without
// its sign and the sign is put in front, so a percentage of −5 becomes "+" and the text for 5.
std::optional<std::string> SizeCaption::deltaText() const {
    const auto p = percent();
    if (!p || *p == 0) return std::nullopt;
    // −p ÷ 100 with its sign always shown: a smaller output reads "−12%".
    return std::string(*p > 0 ? minusSign : "+") + percentText(*p > 0 ? *p : -*p);
}

// None means there is no second text to show. Unlike the delta text, a zero change is not filtered
// out here; the wording is left to the function that compares the two byte counts.
std::optional<std::string> SizeCaption::secondaryText() const {
    switch (phase.kind) {
    case SizeCaptionPhase::Kind::pluffing:
        return localized("Pluffing…");
    case SizeCaptionPhase::Kind::stale:
    case SizeCaptionPhase::Kind::done:
        if (!phase.estimate) return std::nullopt;
        return sizeChangeText(originalBytes, phase.estimate->bytes);
    case SizeCaptionPhase::Kind::notPluffed:
    case SizeCaptionPhase::Kind::failed:
        return std::nullopt;
    }
    return std::nullopt;
}

// The byte counts only choose the sentence and the percentage; the sizes shown are the texts
// passed in. A percentage of zero and one that cannot be told share the last sentence, which
// leaves out the new size.
std::string sizeComparisonText(std::uint64_t originalBytes, std::uint64_t newBytes, const std::string& newText,
                               const std::string& originalText) {
    const auto p = sizeChangePercent(originalBytes, newBytes);
    if (p && *p > 0)
        return fill(localized("%1$@, %2$@ smaller than the original (%3$@)"), {newText, percentText(*p), originalText});
    if (p && *p < 0)
        return fill(localized("%1$@, %2$@ larger than the original (%3$@)"), {newText, percentText(-*p), originalText});
    return fill(localized("About the same size as the original (%@)"), {originalText});
}

std::string SizeCaption::tooltip() const {
    switch (phase.kind) {
    case SizeCaptionPhase::Kind::notPluffed:
        return fill(localized("Original size (%@). Not pluffed yet."), {originalText()});
    case SizeCaptionPhase::Kind::pluffing:
        return fill(localized("Pluffing, original size %@"), {originalText()});
    case SizeCaptionPhase::Kind::failed:
        // The reason goes on a line of its own, and only when one is known.
        return localized("Pluff couldn’t process this image.") + (failureReason ? "\n" + *failureReason : "");
    case SizeCaptionPhase::Kind::stale:
    case SizeCaptionPhase::Kind::done: {
        if (!phase.estimate) return {};
        std::string text = sizeComparisonText(originalBytes, phase.estimate->bytes, phase.estimate->pretty, originalText());
        // The advice follows the same test as the warning colour, so the two appear together.
        if (grew())
            text += "\n" + localized("The resulting image is larger than the original. Try adjusting your compression settings.");
        return text;
    }
    }
    return {};
}

// Joins the values whose change should be noticed, for example "1.2 MB|−12%|false". An estimate
// that turns stale without new work keeps its key, because opacity and colour are not part of it.
std::string SizeCaption::animationKey() const {
    return primaryText() + "|" + deltaText().value_or("") + "|" + (inProgress() ? "true" : "false");
}

// Stale values are dimmed to half, except under increased contrast, where they stay fully opaque.
double SizeCaption::opacity(bool increasedContrast) const {
    return phase.kind == SizeCaptionPhase::Kind::stale && !increasedContrast ? 0.5 : 1.0;
}

// An emphasised caption uses the white variants throughout, so orange appears only without
// emphasis. Failure is coloured before style is considered and looks the same in both.
CaptionColor SizeCaption::primaryColor() const {
    switch (phase.kind) {
    case SizeCaptionPhase::Kind::failed:
        return emphasized ? CaptionColor::white : CaptionColor::orange;
    case SizeCaptionPhase::Kind::notPluffed:
    case SizeCaptionPhase::Kind::pluffing:
        return emphasized ? CaptionColor::whiteTertiary : CaptionColor::tertiary;
    case SizeCaptionPhase::Kind::stale:
    case SizeCaptionPhase::Kind::done:
        // Compact returns before the test for growth, so its main text stays secondary even when
        // the output is larger.
        if (style == Style::compact) return emphasized ? CaptionColor::whiteSecondary : CaptionColor::secondary;
        if (grew()) return emphasized ? CaptionColor::white : CaptionColor::orange;
        return emphasized ? CaptionColor::white : CaptionColor::primary;
    }
    return CaptionColor::primary;
}

// Growth is marked here in either style, which makes this the place where a compact caption shows
// it.
CaptionColor SizeCaption::changeColor() const {
    if (grew()) return emphasized ? CaptionColor::white : CaptionColor::orange;
    return emphasized ? CaptionColor::whiteSecondary : CaptionColor::secondary;
}

} // namespace pluff
