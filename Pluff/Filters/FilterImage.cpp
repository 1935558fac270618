/*
 * Moves pictures between the image layer's sRGB integer samples and a four-band linear float form,
 * and holds the pixel arithmetic that filters share. A picture enters through fromImage, which
 * decodes colour by table and hands colour and alpha to fromBands. Filters then read the bands,
 * straight or premultiplied, and rebuild a picture from the result. It leaves through toImage,
 * which clamps, encodes, scales and rounds in that order. The calls mostly chain lazy libvips
 * operations; the decoding tables are the one state shared between pictures.
 */
#include "Pluff/Filters/FilterImage.h"

#include "PluffCore/Image/ImageWork.h"

#include <cmath>
#include <mutex>
#include <vector>

namespace pluff {

using vips::VImage;

namespace {

// sRGB decoding tables for 8-bit (256 entries) and 16-bit (65536 entries) samples, made once.
const VImage& decodingTable(VipsBandFormat format) {
    // Threads arriving during the first call wait until both tables exist. If building throws, the
    // flag stays unset and the next call tries again.
    static std::once_flag once;
    static VImage table8, table16;
    std::call_once(once, [] {
        auto make = [](int entries) {
            std::vector<float> values(static_cast<std::size_t>(entries));
            // Dividing by entries - 1 makes the last entry exactly 1. In the 8-bit table, entry
            // 128 is 128/255 = 0.502, which decodes to about 0.216.
            for (int i = 0; i < entries; ++i) values[std::size_t(i)] = float(linearFromSRGB(double(i) / (entries - 1)));
            // The copy lets the image outlive the local vector. One row with one band is a lookup
            // table that maplut applies to each colour band alike.
            VipsImage* raw = vips_image_new_from_memory_copy(values.data(), values.size() * sizeof(float), entries, 1,
                                                             1, VIPS_FORMAT_FLOAT);
            if (!raw) throw vips::VError();
            return VImage(raw);
        };
        table8 = make(256);
        table16 = make(65536);
    });
    return format == VIPS_FORMAT_USHORT ? table16 : table8;
}

VImage clamped01(const VImage& x) {
    VImage low = (x < 0.0).ifthenelse(0.0, x);
    return (low > 1.0).ifthenelse(1.0, low);
}

} // namespace

// The curve works on the magnitude and the sign is put back afterwards, since a fractional power
// of a negative number is NaN. For example 0.5 gives 0.214 and -0.5 gives -0.214.
double linearFromSRGB(double e) {
    const double a = std::abs(e);
    const double l = a <= 0.04045 ? a / 12.92 : std::pow((a + 0.055) / 1.055, 2.4);
    return e < 0 ? -l : l;
}

double encodedSRGB(double l) {
    const double a = std::abs(l);
    const double e = a <= 0.0031308 ? a * 12.92 : 1.055 * std::pow(a, 1 / 2.4) - 0.055;
    return l < 0 ? -e : e;
}

VImage linearFromSRGB(const VImage& encoded) {
    VImage a = encoded.abs();
    // The scale and offset spell (a + 0.055) / 1.055 as one linear step. The condition has the
    // bands of the input, so each band of a pixel picks its own branch.
    VImage l = (a <= 0.04045).ifthenelse(a.linear(1 / 12.92, 0.0), a.linear(1 / 1.055, 0.055 / 1.055).pow(2.4));
    return (encoded < 0.0).ifthenelse(l.linear(-1.0, 0.0), l);
}

VImage encodedSRGB(const VImage& linear) {
    VImage a = linear.abs();
    VImage e = (a <= 0.0031308).ifthenelse(a.linear(12.92, 0.0), a.pow(1 / 2.4).linear(1.055, -0.055));
    return (linear < 0.0).ifthenelse(e.linear(-1.0, 0.0), e);
}

// Nothing is checked or cast here; pixels in another layout belong in fromBands or fromImage.
FilterImage::FilterImage(VImage rgba) : image_(std::move(rgba)) {}

FilterImage FilterImage::fromImage(const Image& image) {
    if (image.isEmpty()) return {};
    const VImage& in = image.vips();
    VImage rgb = in.extract_band(0, VImage::option()->set("n", 3)).maplut(decodingTable(in.format()));
    // Alpha is only scaled, never sent through the sRGB curve. Without a fourth band, a black band
    // times 0 plus 1 makes every pixel opaque.
    VImage alpha = in.bands() == 4 ? in.extract_band(3).linear(1.0 / work::sampleMax(in.format()), 0.0)
                                   : VImage::black(in.width(), in.height()).linear(0.0, 1.0);
    return fromBands(rgb, alpha);
}

FilterImage FilterImage::solid(PixelSize size, const Color& color) {
    if (size.isEmpty()) return {};
    initImageLayer();
    VImage base = VImage::black(int(size.width), int(size.height)).cast(VIPS_FORMAT_FLOAT);
    // Four offsets on a one-band image yield four bands. The components are stored as given, so
    // they must already be linear.
    return FilterImage(base.linear({0.0, 0.0, 0.0, 0.0}, {color.red, color.green, color.blue, color.alpha}));
}

FilterImage FilterImage::fromBands(const VImage& rgb, const VImage& alpha) {
    // The cast changes the type but not the scale: an integer 255 becomes 255.0, so callers bring
    // values into range first.
    return FilterImage(rgb.bandjoin(alpha).cast(VIPS_FORMAT_FLOAT));
}

FilterImage FilterImage::fromPremultiplied(const VImage& rgba) {
    VImage a = rgba.extract_band(3);
    VImage rgb = rgba.extract_band(0, VImage::option()->set("n", 3));
    // The divisor is replaced by 1 where alpha is 0, and the colour there is then set to 0.
    // Elsewhere 0.2 at alpha 0.4 becomes 0.5 again.
    VImage safe = (a == 0.0).ifthenelse(1.0, a);
    return fromBands((a == 0.0).ifthenelse(0.0, rgb / safe), a);
}

Image FilterImage::toImage(int bitsPerSample, bool withAlpha) const {
    if (isEmpty()) return {};
    const VipsBandFormat format = bitsPerSample == 16 ? VIPS_FORMAT_USHORT : VIPS_FORMAT_UCHAR;
    const double max = work::sampleMax(format);
    // Alpha joins after the encoding so that the curve touches colour only. A linear 0.18 encodes
    // to 0.461, and at a maximum of 255 that is 117.6, stored as 118.
    VImage x = encodedSRGB(clamped01(rgb()));
    if (withAlpha) x = x.bandjoin(clamped01(alpha()));
    return Image(work::tagged(work::castRounded(x.linear(max, 0.0), format)));
}

// The null test comes first because a default-made handle has no image whose width could be read.
bool FilterImage::isEmpty() const { return !image_.get_image() || image_.width() <= 0 || image_.height() <= 0; }
std::int64_t FilterImage::width() const { return image_.get_image() ? image_.width() : 0; }
std::int64_t FilterImage::height() const { return image_.get_image() ? image_.height() : 0; }
// Compares handles, not pixels: equal pictures computed separately differ, while two default-made
// ones match. A guardedFilter that fell back to its input is the same as that input.
bool FilterImage::isSame(const FilterImage& other) const { return image_.get_image() == other.image_.get_image(); }

VImage FilterImage::rgb() const { return image_.extract_band(0, VImage::option()->set("n", 3)); }
VImage FilterImage::alpha() const { return image_.extract_band(3); }
FilterImage FilterImage::withRGB(const VImage& rgb) const { return fromBands(rgb, alpha()); }

VImage FilterImage::premultiplied() const { return rgb().multiply(alpha()).bandjoin(alpha()); }

VImage stretchedTo(const VImage& image, int width, int height) {
    if (image.width() == width && image.height() == height) return image;
    VImage scaled = image.resize(double(width) / image.width(), VImage::option()
                                                                    ->set("vscale", double(height) / image.height())
                                                                    ->set("kernel", VIPS_KERNEL_LINEAR));
    if (scaled.width() == width && scaled.height() == height) return scaled;
    // Rounding in resize can miss the requested size by a pixel, so the result is fitted to it
    // from the top-left corner.
    return scaled.embed(0, 0, width, height, VImage::option()->set("extend", VIPS_EXTEND_COPY));
}

VImage magnified(const VImage& image, double scale, double cx, double cy) {
    // The offset c - scale * c keeps the centre still. With scale 2 and cx 100, odx is -100: input
    // 100 stays at 100 and input 110 lands at 120.
    return image.affine({scale, 0, 0, scale}, VImage::option()
                                                  ->set("oarea", std::vector<int>{0, 0, image.width(), image.height()})
                                                  ->set("odx", cx - scale * cx)
                                                  ->set("ody", cy - scale * cy)
                                                  ->set("extend", VIPS_EXTEND_COPY)
                                                  ->set("interpolate", vips::VInterpolate::new_from_name("bilinear")));
}

VImage luminance(const VImage& rgb) {
    double weights[3] = {0.2126, 0.7152, 0.0722};
    // Three columns take in the colour bands and one row gives one band out. The weights add up to
    // 1, so a grey keeps its value.
    return rgb.recomb(VImage::new_matrix(3, 1, weights, 3));
}

FilterImage dissolve(const FilterImage& from, const FilterImage& to, double t) {
    // The exact end points return the given handle itself, so isSame still holds and no rounding
    // enters.
    if (t == 0) return from;
    if (t == 1) return to;
    return guardedFilter(from, [&] {
        VImage a = from.premultiplied();
        VImage b = to.premultiplied();
        // At t = 1.5 the weights are -0.5 and 1.5, which extrapolates. Halfway from opaque red to
        // full transparency, premultiplied red 0.5 over alpha 0.5 divides back to pure red.
        return FilterImage::fromPremultiplied(a.linear(1 - t, 0.0) + b.linear(t, 0.0));
    });
}

} // namespace pluff
