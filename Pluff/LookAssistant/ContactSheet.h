#pragma once
// The contact sheet of the pack consistency pass: every finished look of a pack, one row each, on
// the same reference photos, so the AI service sees the whole set in one picture.
//
// Layout, with c the cell size: a 180-pixel label column, then one c × c cell per render with
// 6-pixel gutters around every row and cell, on grey of level 0.15. A row's label ("1. Dusk") is
// white bold 18-point text in a 168 × 48 box at x = 6 whose lower edge lies 12 + c/2 below the
// row's top; it wraps within the box and is cut below it. Renders are scaled down with Lanczos to
// at most c on the longer side (never enlarged) and drawn over the grey, centred in their cells; a
// render that cannot be drawn leaves its cell empty. Any thread; it renders the given images.

#include "PluffCore/Image/Image.h"

#include <optional>
#include <string>
#include <vector>

namespace pluff {

struct SheetRow {
    std::string name;
    std::vector<Image> renders;
};

inline constexpr int contactSheetLabelWidth = 180;
inline constexpr int contactSheetGutter = 6;

// The sheet, 8-bit RGBA in sRGB: columns × (c + 6) + 186 wide and rows × (c + 6) + 6 high, the
// columns being the most renders of any row. None without rows or renders.
std::optional<Image> makeContactSheet(const std::vector<SheetRow>& rows, int cellSize);

} // namespace pluff
