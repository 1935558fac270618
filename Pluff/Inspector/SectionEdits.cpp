/*
 * Reads rotation and adjustment values for display and computes changed copies of them. The
 * parameters come in by value, so an edit alters a copy that the caller has to keep. For rotation,
 * an edit made while `enabled` is off first drops the values left over from before, and then
 * `enabled` is derived again from what remains. For adjustments, a table fixes the range of a row,
 * and two switches lead from a row to its getter and setter.
 */
#include "Pluff/Inspector/SectionEdits.h"

#include "PluffCore/Base/Values.h"

#include <cmath>
#include <limits>

namespace pluff {

namespace RotateEdits {

int shownTurn(const RotateParams& rotate) { return rotate.enabled ? RotateParams::normalized(rotate.degrees) : 0; }
bool shownAutoRotate(const RotateParams& rotate) { return rotate.enabled && rotate.automatic; }
bool shownStraighten(const RotateParams& rotate) { return rotate.enabled && rotate.straighten; }

RotateParams withTurn(RotateParams rotate, int degrees) {
    // Both switches are cleared before `enabled` is derived below; a leftover `straighten` would
    // otherwise turn rotation on even for a turn of 0.
    if (!rotate.enabled) {
        rotate.automatic = false;
        rotate.straighten = false;
    }
    rotate.degrees = degrees;
    rotate.enabled = rotate.automatic || rotate.straighten || degrees != 0;
    return rotate;
}

namespace {

// One of the two automatic switches set to `on`; switching on while rotation is off first clears
// the turn and the other switch.
RotateParams withSwitch(RotateParams rotate, bool on, bool RotateParams::*own, bool RotateParams::*other) {
    if (!rotate.enabled) {
        rotate.degrees = 0;
        rotate.*other = false;
    }
    rotate.*own = on;
    // Switching one control off keeps rotation on while the other switch or a turn remains: with a
    // turn of 90, setting `automatic` to false leaves `enabled` true.
    rotate.enabled = on || rotate.*other || RotateParams::normalized(rotate.degrees) != 0;
    return rotate;
}

} // namespace

RotateParams withAutoRotate(RotateParams rotate, bool on) {
    return withSwitch(rotate, on, &RotateParams::automatic, &RotateParams::straighten);
}

RotateParams withStraighten(RotateParams rotate, bool on) {
    return withSwitch(rotate, on, &RotateParams::straighten, &RotateParams::automatic);
}

} // namespace RotateEdits

namespace AdjustmentEdits {

const std::array<Row, 6>& rows() {
    static const std::array<Row, 6> table{{{Value::brightness, "Brightness", -0.5, 0.5, 0},
                                           {Value::contrast, "Contrast", 0.01, 2, 1},
                                           {Value::sepia, "Sepia", 0, 1, 0},
                                           {Value::monochrome, "Monochrome", 0, 1, 0},
                                           {Value::sharpen, "Sharpen", 0, 1, 0},
                                           {Value::vibrance, "Vibrance", 0, 1, 0}}};
    return table;
}

double valueOf(const AdjustmentsParams& adjustments, Value value) {
    switch (value) {
    case Value::brightness: return adjustments.brightness();
    case Value::contrast: return adjustments.contrast();
    case Value::sepia: return adjustments.sepia();
    case Value::monochrome: return adjustments.monochrome();
    case Value::sharpen: return adjustments.sharpen();
    case Value::vibrance: return adjustments.vibrance();
    }
    return 0;
}

AdjustmentsParams with(AdjustmentsParams adjustments, Value value, double amount) {
    switch (value) {
    case Value::brightness: adjustments.setBrightness(amount); break;
    case Value::contrast: adjustments.setContrast(amount); break;
    case Value::sepia: adjustments.setSepia(amount); break;
    case Value::monochrome: adjustments.setMonochrome(amount); break;
    case Value::sharpen: adjustments.setSharpen(amount); break;
    case Value::vibrance: adjustments.setVibrance(amount); break;
    }
    return adjustments;
}

std::optional<std::int64_t> wholeHundredfold(double value) {
    // 0.456 gives 45.6 and so 45; -0.256 gives -25.
    const double hundredfold = std::trunc(value * 100);
    // 2^63 is exactly representable; anything at or beyond it does not fit.
    constexpr double limit = 9223372036854775808.0;
    // The range is tested on the double before the cast, because converting a value that does not
    // fit is undefined. -2^63 itself fits, hence `<` on that side and `>=` on the other.
    if (!std::isfinite(hundredfold) || hundredfold >= limit || hundredfold < -limit) return std::nullopt;
    return static_cast<std::int64_t>(hundredfold);
}

QString percentText(double value) {
    const auto hundredfold = wholeHundredfold(value);
    if (!hundredfold) return QStringLiteral("\u2014");
    // The qualified name is needed: a plain percentText would pick this function again, with the
    // whole number converted back to a double.
    return QString::fromStdString(pluff::percentText(*hundredfold));
}

} // namespace AdjustmentEdits
} // namespace pluff
