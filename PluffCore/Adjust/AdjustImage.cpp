#include "PluffCore/Adjust/AdjustImage.h"

#include "PluffCore/Image/ImageWork.h"

#include <algorithm>
#include <cmath>

namespace pluff {

namespace {

using work::Working;
using vips::VImage;

// The widest blur a neighbourhood filter builds a kernel for; beyond it the picture is flat
// anyway, and the kernel would only cost memory.
constexpr double maxSigma = 500;

// Rec. 709 luminance of sRGB-encoded values, one band.
VImage luminance(const VImage& rgb) {
    double weights[3] = {0.2126, 0.7152, 0.0722};
    return rgb.recomb(VImage::new_matrix(3, 1, weights, 3));
}

VImage grey3(const VImage& y) { return y.bandjoin(y).bandjoin(y); }

Working brightnessW(const Working& w, double v) { return w.withRGB(w.rgb.linear(1.0, v)); }

Working contrastW(const Working& w, double v) { return w.withRGB(w.rgb.linear(v, 0.5 - 0.5 * v)); }

Working sepiaW(const Working& w, double v) {
    // The classic sepia tone matrix, mixed with the pixel by the intensity.
    static const double m[9] = {0.393, 0.769, 0.189, 0.349, 0.686, 0.168, 0.272, 0.534, 0.131};
    double mixed[9];
    for (int i = 0; i < 9; ++i) mixed[i] = v * m[i] + (i % 4 == 0 ? 1.0 - v : 0.0);
    return w.withRGB(w.rgb.recomb(VImage::new_matrix(3, 3, mixed, 9)));
}

VImage monoRGB(const VImage& rgb) { return grey3(luminance(rgb)); }

Working opacityW(const Working& w, double v) {
    const double factor = std::clamp(v, 0.0, 1.0);
    VImage alpha = w.alpha ? w.alpha->linear(factor, 0.0) : VImage::black(w.rgb.width(), w.rgb.height()).linear(1.0, factor);
    return {w.rgb, alpha.cast(VIPS_FORMAT_FLOAT), w.format};
}

// The black-and-white layer over the image at `amount`. Laid over an opaque image, source-over is
// a plain mix; for translucent pixels the mix is kept too, with the image's own alpha, because
// compositing the layer's alpha over it would make them more opaque.
Working desaturateW(const Working& w, double amount) {
    const double share = std::clamp(amount, 0.0, 1.0);
    return w.withRGB(monoRGB(w.rgb).linear(share, 0.0) + w.rgb.linear(1.0 - share, 0.0));
}

Working vibranceW(const Working& w, double v) {
    // Saturation (max − min) decides how much a pixel moves away from (or toward) its grey.
    VImage rgb = w.rgb;
    VImage bands[3] = {rgb[0], rgb[1], rgb[2]};
    VImage hi = (bands[0] > bands[1]).ifthenelse(bands[0], bands[1]);
    hi = (hi > bands[2]).ifthenelse(hi, bands[2]);
    VImage lo = (bands[0] < bands[1]).ifthenelse(bands[0], bands[1]);
    lo = (lo < bands[2]).ifthenelse(lo, bands[2]);
    VImage saturation = hi - lo;
    VImage factor = saturation.linear(-v, 1.0 + v); // 1 + v·(1 − saturation)
    VImage y = luminance(rgb);
    VImage grey = grey3(y);
    return w.withRGB(grey + (rgb - grey) * factor);
}

Working sharpenW(const Working& w, double radius) {
    const double sigma = std::min(std::abs(radius), maxSigma);
    VImage y = luminance(w.rgb);
    VImage detail = y - y.gaussblur(sigma, VImage::option()->set("precision", VIPS_PRECISION_FLOAT));
    return w.withRGB(w.rgb + grey3(detail.linear(radius, 0.0)));
}

// Whether a parameter can be applied at all; a non-finite one leaves the image as it was.
bool usable(double v) { return std::isfinite(v); }

template <class Step>
Image single(const Image& image, Step&& step) {
    if (image.isEmpty()) return image;
    return work::guarded(image, [&] { return work::fromWorking(step(work::toWorking(image))); });
}

} // namespace

namespace adjust {

Image brightness(const Image& image, double intensity) {
    if (intensity == 0 || !usable(intensity)) return image;
    return single(image, [&](const Working& w) { return brightnessW(w, intensity); });
}

Image contrast(const Image& image, double intensity) {
    if (intensity == 0 || !usable(intensity)) return image;
    return single(image, [&](const Working& w) { return contrastW(w, intensity); });
}

Image sepia(const Image& image, double intensity) {
    if (intensity == 0 || !usable(intensity)) return image;
    return single(image, [&](const Working& w) { return sepiaW(w, intensity); });
}

Image mono(const Image& image) {
    return single(image, [&](const Working& w) { return w.withRGB(monoRGB(w.rgb)); });
}

Image opacity(const Image& image, double value) {
    if (!usable(value)) return image;
    return single(image, [&](const Working& w) { return opacityW(w, value); });
}

Image desaturate(const Image& image, double amount) {
    if (amount == 0 || !usable(amount)) return image;
    return single(image, [&](const Working& w) { return desaturateW(w, amount); });
}

Image vibrance(const Image& image, double intensity) {
    if (!usable(intensity)) return image;
    return single(image, [&](const Working& w) { return vibranceW(w, intensity); });
}

Image sharpen(const Image& image, double radius) {
    if (radius == 0 || !usable(radius)) return image;
    return single(image, [&](const Working& w) { return sharpenW(w, radius); });
}

Image blur(const Image& image, double radius) {
    if (radius == 0 || !usable(radius) || image.isEmpty()) return image;
    const double sigma = std::min(std::abs(radius), maxSigma);
    return work::guarded(image, [&] {
        return work::resampled(image, [&](const VImage& in) {
            return in.gaussblur(sigma, VImage::option()->set("precision", VIPS_PRECISION_FLOAT));
        });
    });
}

} // namespace adjust

Image applyAdjustments(const Image& image, const AdjustmentsParams& a) {
    if (!a.enabled() || image.isEmpty()) return image;
    return work::guarded(image, [&] {
        Working w = work::toWorking(image);
        // Each step is skipped where its single-filter operation would give its input back.
        if (a.brightness() != 0 && usable(a.brightness())) w = brightnessW(w, a.brightness());
        if (a.contrast() != 0 && a.contrast() != 1 && usable(a.contrast())) w = contrastW(w, a.contrast());
        if (a.sepia() != 0 && usable(a.sepia())) w = sepiaW(w, a.sepia());
        if (a.monochrome() != 0 && usable(a.monochrome())) w = desaturateW(w, a.monochrome());
        if (a.vibrance() != 0 && usable(a.vibrance())) w = vibranceW(w, a.vibrance());
        const double radius = a.sharpen() * 1.5;
        if (radius != 0 && usable(radius)) w = sharpenW(w, radius);
        return work::fromWorking(w);
    });
}

} // namespace pluff
