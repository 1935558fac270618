#include "PluffCore/Redact/RedactDrawing.h"

#include "PluffCore/Image/ImageWork.h"
#include "PluffCore/Redact/RedactGeometry.h"
#include "PluffCore/Redact/RedactMask.h"
#include "PluffCore/Redact/RedactParams.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

namespace pluff {

namespace {

using vips::VImage;
using mask::MarkFrame;
using mask::ShapeCoverage;
using mask::maskImage;

// The longest side of the upright frame a turned mark is pixelated or blurred in.
constexpr double maximumUprightSide = 1 << 18;

// An index image for mapim: for each output pixel (X, Y), the source position
// (X·xx + Y·xy + x0, X·yx + Y·yy + y0).
VImage affineIndex(int w, int h, double xx, double xy, double x0, double yx, double yy, double y0) {
    VImage grid = VImage::xyz(w, h).cast(VIPS_FORMAT_FLOAT);
    VImage gx = grid.extract_band(0);
    VImage gy = grid.extract_band(1);
    return (gx.linear(xx, x0) + gy.linear(xy, 0.0)).bandjoin(gx.linear(yx, y0) + gy.linear(yy, 0.0));
}

VImage sampled(const VImage& in, const VImage& index, const char* interpolator) {
    return in.mapim(index, VImage::option()
                               ->set("interpolate", vips::VInterpolate::new_from_name(interpolator))
                               ->set("extend", VIPS_EXTEND_COPY));
}

VImage clampedEmbed(const VImage& in, int left, int top, int width, int height) {
    return in.embed(left, top, width, height, VImage::option()->set("extend", VIPS_EXTEND_COPY));
}

// Square blocks of `k` pixels anchored at the top-left corner; each block takes the mean of the
// pixels it holds (edge pixels repeat past the right and bottom sides). Gives the block image
// (one pixel per block).
VImage blockMeans(const VImage& in, int k) {
    int bw = int((in.width() + k - 1) / k);
    int bh = int((in.height() + k - 1) / k);
    return clampedEmbed(in, 0, 0, bw * k, bh * k).shrink(k, k);
}

// The fill of a pixelated or blurred mark over `bounds`, in premultiplied floating point when
// the image has alpha.
VImage resampledFill(const VImage& source, const MarkFrame& frame, const Rect& bounds, bool turned,
                     const RedactFillPlan& plan) {
    const int block = int(plan.blockSize);
    // The mark's upright frame: one pixel per box pixel, starting at the box's corner.
    const int uw = std::max(1, int(std::ceil(frame.box.width() - 1e-9)));
    const int uh = std::max(1, int(std::ceil(frame.box.height() - 1e-9)));
    const double bx = bounds.minX(), by = bounds.minY();
    VImage upright = source;
    if (turned) {
        // Upright pixel (X, Y) has its centre at box corner + (X + 0.5, Y + 0.5); turned into
        // the image and made relative to the source's own pixel centres.
        Point o = frame.toImage(frame.box.minX() + 0.5, frame.box.minY() + 0.5);
        upright = sampled(source, affineIndex(uw, uh, frame.c, -frame.s, o.x - bx - 0.5, frame.s, frame.c, o.y - by - 0.5),
                          "bilinear");
    }

    // Bounds pixel (X, Y) → position in the upright frame relative to the box corner.
    Point q = frame.fromCentre(bx + 0.5, by + 0.5);
    const double ux0 = q.x + frame.box.width() / 2;
    const double uy0 = q.y + frame.box.height() / 2;
    auto toUpright = [&](double scale, double shift) {
        return affineIndex(int(bounds.width()), int(bounds.height()), frame.c / scale, frame.s / scale,
                           ux0 / scale + shift, -frame.s / scale, frame.c / scale, uy0 / scale + shift);
    };

    // One pixel per block, computed once: every later request reads these few pixels instead of
    // averaging the mark's area again.
    if (turned) upright = upright.copy_memory();
    VImage blocks = blockMeans(upright, block).copy_memory();
    if (plan.blurRadius <= 0) {
        if (!turned)
            return blocks.zoom(block, block).extract_area(0, 0, int(bounds.width()), int(bounds.height()));
        return sampled(blocks, toUpright(block, 0).floor(), "nearest");
    }

    // The blur runs on the block image (its radius in blocks) and is sampled back up smoothly:
    // a blur of the pixelated area at a tiny fraction of the work.
    const double sigma = plan.blurRadius / block;
    const int margin = int(std::ceil(3.5 * sigma)) + 2;
    VImage blurred = clampedEmbed(blocks, margin, margin, blocks.width() + 2 * margin, blocks.height() + 2 * margin)
                         .gaussblur(sigma, VImage::option()->set("min_ampl", 0.01)->set("precision", VIPS_PRECISION_FLOAT))
                         .extract_area(margin, margin, blocks.width(), blocks.height())
                         .copy_memory();
    // Block (i, j) holds the value at the upright position ((i + 0.5)·block, (j + 0.5)·block).
    return sampled(blurred, toUpright(block, -0.5), "bilinear");
}

VImage constantLike(const VImage& like, const std::vector<double>& values) {
    return VImage::black(like.width(), like.height()).cast(VIPS_FORMAT_FLOAT).new_from_image(values);
}

// Where a mark lies on a `width` × `height` picture: its box (top-left origin), its angle and the
// whole pixels it may change.
struct MarkPlace {
    Rect box;
    double angle = 0;
    Rect bounds;
};

// Nothing when the mark covers no pixel.
std::optional<MarkPlace> place(double width, double height, const ResolvedRedaction& mark) {
    const Rect& n = mark.rect;
    if (n.isNull()) return std::nullopt;
    // A turn that is not a number cannot place the mark; cover it upright rather than not at all.
    const double angle = std::isfinite(mark.angle) ? mark.angle : 0.0;

    Rect box;
    if (angle == 0) {
        Rect p = RedactGeometry::pixelRect(n, Rect(0, 0, width, height)); // origin bottom-left
        box = Rect(p.minX(), height - p.maxY(), p.width(), p.height());
    } else {
        box = Rect(n.minX() * width, n.minY() * height, n.width() * width, n.height() * height);
    }
    if (box.width() < 1 || box.height() < 1) return std::nullopt;

    MarkFrame frame(box, angle);
    double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
    for (auto [x, y] : {std::pair{box.minX(), box.minY()}, std::pair{box.maxX(), box.minY()},
                        std::pair{box.maxX(), box.maxY()}, std::pair{box.minX(), box.maxY()}}) {
        Point p = frame.toImage(x, y);
        x0 = std::min(x0, p.x), y0 = std::min(y0, p.y), x1 = std::max(x1, p.x), y1 = std::max(y1, p.y);
    }
    Rect bounds = Rect(x0, y0, x1 - x0, y1 - y0).integral().intersection(Rect(0, 0, width, height));
    if (bounds.width() < 1 || bounds.height() < 1) return std::nullopt;
    return MarkPlace{box, angle, bounds};
}

// Paints one mark onto `image` (3 or 4 bands, 8 or 16 bits); the input itself when the mark
// covers nothing. Reads no pixel of `image` outside the mark's bounds.
VImage paint(const VImage& image, const ResolvedRedaction& mark) {
    const double width = double(image.width());
    const double height = double(image.height());
    const auto where = place(width, height, mark);
    if (!where) return image;
    const Rect& box = where->box;
    const Rect& bounds = where->bounds;
    const bool turned = where->angle != 0;
    MarkFrame frame(box, where->angle);

    const RedactAppearance& look = mark.appearance;
    const double boxShortSide = std::min(box.width(), box.height());
    const VipsBandFormat format = image.format();
    const double top = work::sampleMax(format);
    const bool alpha = image.bands() == 4;

    VImage region = image.extract_area(int(bounds.minX()), int(bounds.minY()), int(bounds.width()), int(bounds.height()))
                        .cast(VIPS_FORMAT_FLOAT);
    auto solid = [&](const Color& c) {
        std::vector<double> colour{c.red * top, c.green * top, c.blue * top};
        if (alpha) colour.push_back(top);
        return constantLike(region, colour);
    };
    VImage fill;
    switch (look.style) {
    case RedactStyle::solid: fill = solid(look.color); break;
    case RedactStyle::highlight: {
        const double k = RedactParams::highlightStrength;
        std::vector<double> tint{1 - (1 - look.color.red) * k, 1 - (1 - look.color.green) * k,
                                 1 - (1 - look.color.blue) * k};
        if (!alpha) {
            fill = region.linear(tint, {0, 0, 0});
        } else {
            // The tint is opaque: the pixels are seen over white, then multiplied.
            VImage coverage = region.extract_band(3).linear(1 / top, 0.0);
            VImage rgb = region.extract_band(0, VImage::option()->set("n", 3));
            VImage flattened = rgb * coverage + coverage.linear(-top, top);
            fill = flattened.linear(tint, {0, 0, 0}).bandjoin_const({top});
        }
        break;
    }
    case RedactStyle::pixelate:
    case RedactStyle::blur: {
        // A turned box far larger than any image (only a damaged value gives one) has no upright
        // frame to work in; it is covered in its colour instead, so nothing shows through.
        if (turned && std::max(box.width(), box.height()) > maximumUprightSide) {
            fill = solid(look.color);
            break;
        }
        RedactFillPlan plan = redactFillPlan(look.style, look.amount, boxShortSide);
        VImage source = alpha ? region.premultiply(VImage::option()->set("max_alpha", top)) : region;
        fill = resampledFill(source, frame, bounds, turned, plan);
        if (alpha) fill = fill.unpremultiply(VImage::option()->set("max_alpha", top));
        break;
    }
    }

    ShapeCoverage shape(look.shape, box.width() / 2, box.height() / 2,
                        RedactGeometry::cornerRadius(boxShortSide, std::min(width, height)));
    VImage mask = maskImage(frame, shape, bounds);
    VImage blended = mask.ifthenelse(fill, region, VImage::option()->set("blend", true));
    VImage painted = work::castRounded(blended, format);
    return image.insert(painted, int(bounds.minX()), int(bounds.minY()));
}

} // namespace

RedactFillPlan redactFillPlan(RedactStyle style, double amount, double boxShortSide) {
    if (style == RedactStyle::pixelate) return {RedactGeometry::blockSize(amount, boxShortSide), 0};
    if (style == RedactStyle::blur) {
        double radius = RedactGeometry::blurRadius(amount, boxShortSide);
        return {std::max(2.0, roundHalfAway(radius * 0.5)), radius};
    }
    return {};
}

namespace {

// Marks whose bounds share pixels, directly or through others: their part of the picture and the
// marks' indices in list order.
struct MarkGroup {
    Rect bounds;
    std::vector<std::size_t> marks;
};

void addToGroups(std::vector<MarkGroup>& groups, const Rect& bounds, std::size_t mark) {
    MarkGroup joined{bounds, {mark}};
    for (bool merged = true; merged;) {
        merged = false;
        for (auto it = groups.begin(); it != groups.end(); ++it) {
            if (!it->bounds.intersects(joined.bounds)) continue;
            joined.bounds = joined.bounds.unionWith(it->bounds);
            joined.marks.insert(joined.marks.end(), it->marks.begin(), it->marks.end());
            groups.erase(it);
            merged = true;
            break;
        }
    }
    std::sort(joined.marks.begin(), joined.marks.end());
    groups.push_back(std::move(joined));
}

struct PartCopy {
    const std::vector<MarkGroup>* groups;
    std::vector<std::vector<std::uint8_t>>* pixels;
    int top = 0;
    std::size_t pixelBytes = 0;
};

// Copies the rows libvips hands over (in order, full width) into the parts they cross.
int copyIntoParts(VipsRegion* region, VipsRect* area, void* user) {
    auto* copy = static_cast<PartCopy*>(user);
    for (std::size_t g = 0; g < copy->groups->size(); ++g) {
        const Rect& r = (*copy->groups)[g].bounds;
        const int x = int(r.minX()), w = int(r.width());
        const int from = std::max(area->top, int(r.minY()) - copy->top);
        const int to = std::min(VIPS_RECT_BOTTOM(area), int(r.maxY()) - copy->top);
        const std::size_t rowBytes = std::size_t(w) * copy->pixelBytes;
        for (int y = from; y < to; ++y)
            std::memcpy((*copy->pixels)[g].data() + std::size_t(y + copy->top - int(r.minY())) * rowBytes,
                        VIPS_REGION_ADDR(region, x, y), rowBytes);
    }
    return 0;
}

// The groups' parts of `source`, read in one pass from the first part's top row to the last
// part's bottom row, holding only the parts.
std::vector<VImage> copiedParts(const VImage& source, const std::vector<MarkGroup>& groups) {
    double top = INFINITY, bottom = -INFINITY;
    for (const auto& group : groups) top = std::min(top, group.bounds.minY()), bottom = std::max(bottom, group.bounds.maxY());
    const VImage band = source.extract_area(0, int(top), source.width(), int(bottom - top));
    std::vector<std::vector<std::uint8_t>> pixels;
    const std::size_t pixelBytes = VIPS_IMAGE_SIZEOF_PEL(source.get_image());
    for (const auto& group : groups)
        pixels.emplace_back(std::size_t(group.bounds.width()) * std::size_t(group.bounds.height()) * pixelBytes);
    PartCopy copy{&groups, &pixels, int(top), pixelBytes};
    // The band is a fresh image whose rows are counted off as they pass (the operation cache could
    // otherwise hand out an image another caller is reading), with the pixels computed through it.
    auto computed = std::make_shared<std::atomic<std::int64_t>>(0);
    const VImage rows = work::passThrough(band, computed);
    // A picture whose pixels cannot be decoded fails as it would when exported, not as a mark.
    // libvips may report success, and hand over the rows, when decoding them failed on its
    // threads (a cut-off file read in one pass): rows that were not all computed failed too.
    if (vips_sink_disc(rows.get_image(), copyIntoParts, &copy) || *computed < std::int64_t(band.width()) * band.height())
        throw Error("unreadableImage", "The image’s pixels could not be decoded: " + work::vipsMessage());
    std::vector<VImage> parts;
    for (std::size_t g = 0; g < groups.size(); ++g) {
        VipsImage* raw = vips_image_new_from_memory_copy(pixels[g].data(), pixels[g].size(), int(groups[g].bounds.width()),
                                                         int(groups[g].bounds.height()), source.bands(), source.format());
        if (!raw) throw vips::VError();
        parts.push_back(VImage(raw).copy(VImage::option()->set("interpretation", source.interpretation())));
    }
    return parts;
}

template <class Body>
Image guardedRedaction(Body&& body) {
    try {
        return body();
    } catch (const vips::VError& e) {
        vips_error_clear();
        throw Error("redactionFailed", "The redactions couldn’t be drawn on the image. (" + std::string(e.what()) + ")");
    }
}

} // namespace

Image applyRedactions(const Image& image, const std::vector<ResolvedRedaction>& redactions) {
    if (redactions.empty() || image.isEmpty()) return image;
    return guardedRedaction([&] {
        VImage out = image.vips();
        for (const auto& mark : redactions) out = paint(out, mark);
        if (out.get_image() == image.vips().get_image()) return image;
        return Image(work::tagged(out));
    });
}

Image applyRedactions(const Image& image, const std::vector<ResolvedRedaction>& redactions, const Image& unredacted) {
    if (redactions.empty() || image.isEmpty()) return image;
    return guardedRedaction([&] {
        const double width = double(image.width());
        const double height = double(image.height());
        std::vector<MarkGroup> groups;
        for (std::size_t i = 0; i < redactions.size(); ++i)
            if (auto where = place(width, height, redactions[i])) addToGroups(groups, where->bounds, i);
        if (groups.empty()) return image;
        // Every mark reads and changes pixels inside its group's part only, so the parts are
        // painted apart, each on a canvas that holds nothing else, and put into the picture.
        const std::vector<VImage> parts = copiedParts(unredacted.vips(), groups);
        VImage out = image.vips();
        for (std::size_t g = 0; g < groups.size(); ++g) {
            const Rect& r = groups[g].bounds;
            const int x = int(r.minX()), y = int(r.minY()), w = int(r.width()), h = int(r.height());
            VImage canvas = parts[g].embed(x, y, int(width), int(height));
            for (std::size_t i : groups[g].marks) canvas = paint(canvas, redactions[i]);
            out = out.insert(canvas.extract_area(x, y, w, h), x, y);
        }
        return Image(work::tagged(out));
    });
}

} // namespace pluff
