#include "PluffCore/Rotate/RotateImage.h"

#include "PluffCore/Base/Geometry.h"
#include "PluffCore/Image/ImageWork.h"
#include "PluffCore/Rotate/RotateParams.h"
#include "PluffCore/Rotate/Straighten.h"

#include <cmath>
#include <numbers>

namespace pluff {

Image applyRotation(const Image& image, int degrees) {
    const int d = RotateParams::normalized(degrees);
    if (d == 0 || image.isEmpty()) return image;
    return work::guarded(image, [&] {
        const vips::VImage& in = image.vips();
        switch (d) {
        case 90: return Image(in.rot90());   // clockwise
        case 180: return Image(in.rot180());
        default: return Image(in.rot270());
        }
    });
}

Image applyStraighten(const Image& image, double degrees) {
    const double a = RotateParams::normalizedStraighten(degrees);
    if (a == 0 || image.isEmpty()) return image;
    const double w = double(image.width()), h = double(image.height());
    const Size frame = Straighten::frameSize({w, h}, a);
    if (frame.width > w || frame.height > h) return image;

    // The kept frame, centred. In top-left coordinates the rounding of the centred origin falls
    // so that an odd spare pixel goes to the top, matching a centred frame rounded in y-up space.
    const double x0 = roundHalfAway((w - frame.width) * 0.5);
    const double y0 = (h - frame.height) - roundHalfAway((h - frame.height) * 0.5);

    // Rotation about the centre c, clockwise as displayed (y down): p' = R (p − c) + c, in pixel
    // coordinates whose pixel centres sit at half units. libvips' affine maps pixel indices (centres at
    // whole units), hence the half-pixel terms in the offset.
    const double t = a * std::numbers::pi / 180.0;
    const double cs = std::cos(t), sn = std::sin(t);
    const double cx = w * 0.5, cy = h * 0.5;
    const double ox = cs * (0.5 - cx) - sn * (0.5 - cy) + cx - 0.5 - x0;
    const double oy = sn * (0.5 - cx) + cs * (0.5 - cy) + cy - 0.5 - y0;

    return work::guarded(image, [&] {
        return work::resampled(image, [&](const vips::VImage& in) {
            return in.affine({cs, -sn, sn, cs},
                             vips::VImage::option()
                                 ->set("interpolate", vips::VInterpolate::new_from_name("bicubic"))
                                 ->set("odx", ox)
                                 ->set("ody", oy)
                                 ->set("oarea", std::vector<int>{0, 0, int(frame.width), int(frame.height)})
                                 ->set("extend", VIPS_EXTEND_COPY));
        });
    });
}

} // namespace pluff
