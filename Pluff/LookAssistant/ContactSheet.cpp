#include "Pluff/LookAssistant/ContactSheet.h"

#include "Pluff/MessagesAPI/AssistantImages.h"

#include "PluffCore/Encoding/ImageEncoders.h"

#include <vips/vips8>

#include <algorithm>
#include <cstring>

namespace pluff {

namespace {

constexpr std::uint8_t sheetGrey = 38; // 0.15
constexpr int labelBoxX = 6;
constexpr int labelBoxWidth = 168;
constexpr int labelBoxHeight = 48;

struct Canvas {
    std::int64_t width;
    std::int64_t height;
    Bytes pixels;

    std::uint8_t* at(std::int64_t x, std::int64_t y) { return pixels.data() + (y * width + x) * 4; }
};

// Copies the packed RGBA pixels onto the canvas with their top-left corner at (x, y), clipped.
void place(Canvas& canvas, const PixelBuffer& picture, std::int64_t x, std::int64_t y) {
    for (std::int64_t row = 0; row < picture.size.height; ++row) {
        const std::int64_t cy = y + row;
        if (cy < 0 || cy >= canvas.height) continue;
        const std::int64_t from = std::max<std::int64_t>(0, -x);
        const std::int64_t to = std::min(picture.size.width, canvas.width - x);
        if (to <= from) continue;
        const std::uint8_t* source = picture.bytes.data() + row * picture.stride + from * 4;
        std::memcpy(canvas.at(x + from, cy), source, std::size_t((to - from) * 4));
    }
}

// White text over the canvas inside the box whose top-left corner is (x, y); wrapped to the box's
// width, cut at its height.
void drawLabel(Canvas& canvas, const std::string& text, std::int64_t x, std::int64_t y) {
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
        if (width <= 0 || height <= 0) return;
        mask = mask.crop(0, 0, width, height).cast(VIPS_FORMAT_UCHAR).copy_memory();
        std::size_t size = 0;
        const auto* coverage = static_cast<const std::uint8_t*>(mask.write_to_memory(&size));
        for (int row = 0; row < height; ++row)
            for (int column = 0; column < width; ++column) {
                const std::int64_t cx = x + column, cy = y + row;
                if (cx < 0 || cy < 0 || cx >= canvas.width || cy >= canvas.height) continue;
                const unsigned a = coverage[std::size_t(row) * std::size_t(width) + std::size_t(column)];
                std::uint8_t* pixel = canvas.at(cx, cy);
                for (int band = 0; band < 3; ++band) pixel[band] = std::uint8_t((pixel[band] * (255 - a) + 255 * a + 127) / 255);
            }
        g_free(const_cast<std::uint8_t*>(coverage));
    } catch (const vips::VError&) {
        // A label that cannot be typeset leaves its box empty; the renders still show.
    }
}

} // namespace

std::optional<Image> makeContactSheet(const std::vector<SheetRow>& rows, int cellSize) {
    std::size_t columns = 0;
    for (const auto& row : rows) columns = std::max(columns, row.renders.size());
    if (rows.empty() || columns == 0 || cellSize <= 0) return std::nullopt;
    const std::int64_t c = cellSize, step = c + contactSheetGutter;
    Canvas canvas{std::int64_t(columns) * step + contactSheetLabelWidth + contactSheetGutter,
                  std::int64_t(rows.size()) * step + contactSheetGutter, {}};
    canvas.pixels.resize(std::size_t(canvas.width * canvas.height * 4));
    for (std::size_t i = 0; i < canvas.pixels.size(); i += 4) {
        canvas.pixels[i] = canvas.pixels[i + 1] = canvas.pixels[i + 2] = sheetGrey;
        canvas.pixels[i + 3] = 255;
    }
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const std::int64_t top = contactSheetGutter + std::int64_t(r) * step;
        drawLabel(canvas, std::to_string(r + 1) + ". " + rows[r].name, labelBoxX, top + 12 + c / 2 - labelBoxHeight);
        for (std::size_t i = 0; i < rows[r].renders.size(); ++i) {
            const Image& render = rows[r].renders[i];
            if (render.isEmpty()) continue;
            const auto pixels = renderRGBA8(downscaled(render, double(c)));
            if (!pixels || pixels->size.width <= 0 || pixels->size.height <= 0) continue;
            const std::int64_t left = contactSheetLabelWidth + std::int64_t(i) * step;
            place(canvas, *pixels, left + (c - pixels->size.width) / 2, top + (c - pixels->size.height) / 2);
        }
    }
    return Image::fromPixels(canvas.pixels, {canvas.width, canvas.height});
}

} // namespace pluff
