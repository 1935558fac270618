// Redactions and watermarks on a 24-megapixel photo, rendered to 8-bit RGBA as an export would:
// the cost these steps add to every output. Compare with RenderOnly, the same render without them.

#include "PluffCore/Redact/RedactDrawing.h"
#include "PluffCore/Redact/RedactParams.h"
#include "PluffCore/Watermark/WatermarkCompositing.h"

#include <benchmark/benchmark.h>

#include <filesystem>

using namespace pluff;

namespace {

Image photo() {
    initImageLayer();
    // A smooth gradient with fine noise, decoded once into memory like a loaded photo.
    vips::VImage xy = vips::VImage::xyz(6000, 4000);
    vips::VImage noise = vips::VImage::gaussnoise(6000, 4000, vips::VImage::option()->set("sigma", 12.0));
    vips::VImage r = xy.extract_band(0).linear(255.0 / 6000, 0.0) + noise;
    vips::VImage g = xy.extract_band(1).linear(255.0 / 4000, 0.0) + noise;
    vips::VImage b = (r + g).linear(0.5, 0.0);
    vips::VImage rgb = r.bandjoin(g).bandjoin(b).cast(VIPS_FORMAT_UCHAR).copy(
        vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
    return Image(rgb.copy_memory());
}

const Image& sharedPhoto() {
    static Image image = photo();
    return image;
}

ResolvedRedaction mark(Rect rect, RedactStyle style, RedactShape shape, double angle) {
    ResolvedRedaction m;
    m.rect = rect;
    m.angle = angle;
    m.appearance.style = style;
    m.appearance.shape = shape;
    return m;
}

void render(benchmark::State& state, const std::function<Image(const Image&)>& step) {
    const Image& image = sharedPhoto();
    for (auto _ : state) benchmark::DoNotOptimize(step(image).rgba8().bytes.data());
    state.counters["Mpx/s"] = benchmark::Counter(24.0 * double(state.iterations()), benchmark::Counter::kIsRate);
}

void RenderOnly(benchmark::State& state) {
    render(state, [](const Image& image) { return image; });
}

// Five faces and text lines: covers, an ellipse, a turned blur and a turned pixelation.
void Redactions(benchmark::State& state) {
    std::vector<ResolvedRedaction> marks{
        mark({0.1, 0.1, 0.2, 0.1}, RedactStyle::solid, RedactShape::rounded, 0),
        mark({0.5, 0.2, 0.1, 0.15}, RedactStyle::solid, RedactShape::ellipse, 0),
        mark({0.3, 0.5, 0.3, 0.05}, RedactStyle::solid, RedactShape::rectangle, 0.3),
        mark({0.6, 0.6, 0.2, 0.2}, RedactStyle::blur, RedactShape::ellipse, -0.2),
        mark({0.1, 0.7, 0.25, 0.2}, RedactStyle::pixelate, RedactShape::rectangle, 0.5)};
    render(state, [&](const Image& image) { return applyRedactions(image, marks); });
}

// A text line at the bottom right and a tiled logo over the whole image.
void WatermarkLayers(benchmark::State& state) {
    static std::filesystem::path folder = std::filesystem::temp_directory_path() / "pluff-bench-watermarks";
    static pluff::Watermarks store(folder);
    WatermarkParams text(true, WatermarkKind::text, "© Jane Doe 2026");
    text.color = Color::rgba(1, 1, 1, 0.8);
    WatermarkParams tile(true, WatermarkKind::image, "");
    vips::VImage logo = vips::VImage::black(120, 40).new_from_image({200, 30, 30}).cast(VIPS_FORMAT_UCHAR);
    void* buffer = nullptr;
    std::size_t size = 0;
    logo.write_to_buffer(".png", &buffer, &size);
    tile.setImage({static_cast<std::uint8_t*>(buffer), size}, store);
    g_free(buffer);
    tile.location = WatermarkLocation::tile;
    tile.size = 5;
    tile.opacity = 0.3;
    WatermarksParams params{true, {tile, text}};
    WatermarkImages pinned = params.pinnedImages(store);
    render(state, [&](const Image& image) { return applyWatermarks(image, params, &pinned, store); });
    params.removeImages(store);
}

} // namespace

BENCHMARK(RenderOnly)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(Redactions)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(WatermarkLayers)->Unit(benchmark::kMillisecond)->MinTime(2);
