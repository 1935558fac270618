#pragma once
// What the Rotate and Adjustments sections show of the settings and how their controls change
// them. Plain functions on values; any thread.
//
// Rotate keeps one rule: `enabled` is on exactly while automatic turning, straightening or a
// quarter turn is on. Switching one control on while rotation is off first clears the other two,
// so stale values never come back. With rotation off every control shows its off state.
//
// Adjustments: six rows, each a value with its slider range and neutral value. Setting a value
// switches the section on exactly while some value is away from neutral (AdjustmentsParams).

#include "PluffCore/Adjust/AdjustmentsParams.h"
#include "PluffCore/Rotate/RotateParams.h"

#include <QString>

#include <array>
#include <cstdint>
#include <optional>

namespace pluff {

namespace RotateEdits {

// What the controls show.
int shownTurn(const RotateParams& rotate); // 0, 90, 180 or 270
bool shownAutoRotate(const RotateParams& rotate);
bool shownStraighten(const RotateParams& rotate);

RotateParams withTurn(RotateParams rotate, int degrees);
RotateParams withAutoRotate(RotateParams rotate, bool on);
RotateParams withStraighten(RotateParams rotate, bool on);

} // namespace RotateEdits

namespace AdjustmentEdits {

enum class Value { brightness, contrast, sepia, monochrome, sharpen, vibrance };

struct Row {
    Value value;
    const char* title; // untranslated
    double minimum;
    double maximum;
    double neutral;
};

// The rows in the section's order.
const std::array<Row, 6>& rows();
double valueOf(const AdjustmentsParams& adjustments, Value value);
AdjustmentsParams with(AdjustmentsParams adjustments, Value value, double amount);

// The hundredfold of the value truncated toward zero; none when the value is not finite or the
// hundredfold does not fit a 64-bit integer (values from files are not trusted).
std::optional<std::int64_t> wholeHundredfold(double value);
// The value as a whole percentage (the hundredfold truncated toward zero) in the locale's
// percent style; "—" when there is no whole hundredfold.
QString percentText(double value);

} // namespace AdjustmentEdits
} // namespace pluff
