#include "Pluff/LookAssistant/ContactSheet.h"

#include "Pluff/MessagesAPI/AssistantImages.h"

#include "PluffCore/Encoding/ImageEncoders.h"

#include <vips/vips8>

#include <algorithm>

namespace pluff {

namespace {

constexpr double sheetGrey = 38; // 0.15
constexpr int labelBoxX = 6;
constexpr int labelBoxWidth = 168;
constexpr int labelBoxHeight = 48;

// A layer of the sheet and where its top-left corner goes.
struct Layer {
    vips::VImage image;
    int x = 0, y = 0;
};

// White text, wrapped to the label box's width and cut at its height, as an RGBA layer whose
// alpha is the text's coverage; none when it cannot be typeset.
std::optional<vips::VImage> labelLayer(const std::string& text) {
    try {
        gchar* escaped = g_markup_escape_text(text.c_str(), gssize(text.size()));
        const std::string plain(escaped);
        g_free(escaped);
        vips::VImage mask = vips::VImage::text(plain.c_str(), vips::VImage::option()
                                                                  ->set("font", "Sans Bold 18")
                                                                  ->set("width", labelBoxWidth)
                                                                  ->set("dpi", 72)
                                                                  ->set("wrap", VIPS_TEXT_WRAP_WORD_CHAR));
        const int width = std::min(mask.width(), labelBoxWidth);
        const int height = std::min(mask.height(), labelBoxHeight);
        if (width <= 0 || height <= 0) return std::nullopt;
        mask = mask.crop(0, 0, width, height).cast(VIPS_FORMAT_UCHAR);
        return uniformImage({width, height}, {255, 255, 255}).vips().bandjoin(mask).copy_memory();
    } catch (const vips::VError&) {
        // A label that cannot be typeset leaves its box empty; the renders still show.
        vips_error_clear();
        return std::nullopt;
    }
}

// A render at most `side` pixels on its longer side, as 8-bit RGBA in memory; none when it
// cannot be drawn.
std::optional<vips::VImage> renderLayer(const Image& render, int side) {
    if (render.isEmpty()) return std::nullopt;
    const auto pixels = renderRGBA8(downscaled(render, double(side)));
    if (!pixels || pixels->size.width <= 0 || pixels->size.height <= 0) return std::nullopt;
    return Image::fromPixels(pixels->bytes, pixels->size, pixels->stride).vips();
}

} // namespace

std::optional<Image> makeContactSheet(const std::vector<SheetRow>& rows, int cellSize) {
    std::size_t columns = 0;
    for (const auto& row : rows) columns = std::max(columns, row.renders.size());
    if (rows.empty() || columns == 0 || cellSize <= 0) return std::nullopt;
    const int c = cellSize, step = c + contactSheetGutter;
    const PixelSize size{std::int64_t(columns) * step + contactSheetLabelWidth + contactSheetGutter,
                         std::int64_t(rows.size()) * step + contactSheetGutter};
    std::vector<Layer> layers;
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const int top = contactSheetGutter + int(r) * step;
        if (auto label = labelLayer(std::to_string(r + 1) + ". " + rows[r].name))
            layers.push_back({*label, labelBoxX, top + 12 + c / 2 - labelBoxHeight});
        for (std::size_t i = 0; i < rows[r].renders.size(); ++i) {
            const auto render = renderLayer(rows[r].renders[i], c);
            if (!render) continue;
            const int left = contactSheetLabelWidth + int(i) * step;
            layers.push_back({*render, left + (c - render->width()) / 2, top + (c - render->height()) / 2});
        }
    }
    try {
        vips::VImage sheet = uniformImage(size, {sheetGrey, sheetGrey, sheetGrey, 255}).vips();
        if (!layers.empty()) {
            // Everything over the grey at once, each layer where it goes, clipped to the sheet.
            std::vector<vips::VImage> images{sheet};
            std::vector<int> modes, xs, ys;
            for (const auto& layer : layers) {
                images.push_back(layer.image);
                modes.push_back(VIPS_BLEND_MODE_OVER);
                xs.push_back(layer.x);
                ys.push_back(layer.y);
            }
            sheet = vips::VImage::composite(images, modes, vips::VImage::option()->set("x", xs)->set("y", ys))
                        .round(VIPS_OPERATION_ROUND_RINT)
                        .cast(VIPS_FORMAT_UCHAR);
        }
        return Image(sheet.copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB)));
    } catch (const vips::VError&) {
        vips_error_clear();
        return std::nullopt;
    }
}

} // namespace pluff
