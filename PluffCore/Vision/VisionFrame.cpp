/*
 * Prepares the small grey planes that detectors look at, and converts their rectangles to stored
 * coordinates. A picture is shrunk to its analysis size, rendered as RGBA and reduced to packed
 * grey samples; that plane can then be scaled or turned through OpenCV. Each OpenCV step borrows
 * the samples as a matrix, writes to a new one and copies the result back into a plane that owns
 * its memory.
 */
#include "PluffCore/Vision/VisionFrame.h"

#include <algorithm>
#include <cmath>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

namespace pluff::vision {
namespace {

double scaleFor(const PixelSize& size, double bound)
{
    const auto longer = double(std::max(size.width, size.height));
    return longer > 0 ? std::min(bound / longer, 1.0) : 1.0;
}

// The matrix shares the plane's samples without copying, so the plane must outlive it. The
// const_cast is there because cv::Mat takes a mutable pointer; use the result only as an input.
cv::Mat view(const GreyPlane& plane)
{
    return cv::Mat(int(plane.size.height), int(plane.size.width), CV_8UC1,
                   const_cast<std::uint8_t*>(plane.samples.data()));
}

GreyPlane planeOf(const cv::Mat& mat)
{
    GreyPlane plane;
    plane.size = {mat.cols, mat.rows};
    plane.samples.resize(std::size_t(mat.total()));
    // A matrix may have gaps between its rows, while a plane is packed, so in that case rows are
    // copied one at a time.
    if (mat.isContinuous())
        std::copy(mat.datastart, mat.dataend, plane.samples.begin());
    else
        for (int y = 0; y < mat.rows; ++y)
            std::copy_n(mat.ptr(y), mat.cols, plane.samples.begin() + std::ptrdiff_t(y) * mat.cols);
    return plane;
}

} // namespace

PixelSize analysisSize(const PixelSize& size, double bound)
{
    if (size.isEmpty())
        return {};
    const double s = scaleFor(size, bound);
    // The floor of 1 matters for thin pictures: 5000 × 3 at bound 1024 scales to a height of 0.61,
    // which would truncate to 0.
    return {std::max<std::int64_t>(1, std::int64_t(double(size.width) * s)),
            std::max<std::int64_t>(1, std::int64_t(double(size.height) * s))};
}

Rect clippedToUnit(const Rect& rect)
{
    if (rect.isNull())
        return {};
    return rect.standardized().intersection(Rect(0, 0, 1, 1));
}

Rect fromLowerLeft(const Rect& rect)
{
    if (rect.isNull())
        return {};
    const Rect r = rect.standardized();
    // Flipping makes the old top edge the new origin: y 0.1 with height 0.4 has maxY 0.5, so it is
    // stored from 0.5 to 0.9.
    return clippedToUnit(Rect(r.minX(), 1 - r.maxY(), r.width(), r.height()));
}

GreyPlane greyPlane(const Image& image, double bound)
{
    if (image.isEmpty())
        return {};
    try {
        const PixelSize target = analysisSize(image.size(), bound);
        vips::VImage v = image.vips();
        // Forcing the size gives exactly `target`, where keeping the aspect ratio could round a
        // side differently.
        if (target != image.size())
            v = v.thumbnail_image(int(target.width), vips::VImage::option()
                                                          ->set("height", int(target.height))
                                                          ->set("size", VIPS_SIZE_FORCE));
        const PixelBuffer rgba = Image(v).rgba8();
        const auto w = rgba.size.width, h = rgba.size.height;
        GreyPlane plane;
        plane.size = rgba.size;
        plane.samples.resize(std::size_t(w * h));
        for (std::int64_t y = 0; y < h; ++y) {
            const std::uint8_t* row = rgba.bytes.data() + y * rgba.stride;
            for (std::int64_t x = 0; x < w; ++x) {
                const std::uint8_t* p = row + x * 4;
                const double luma = 0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2];
                const double a = p[3] / 255.0;
                // Black at alpha 128 gives 127, and full transparency gives 255 whatever the
                // hidden colour.
                plane.samples[std::size_t(y * w + x)] = std::uint8_t(std::lround(luma * a + 255 * (1 - a)));
            }
        }
        return plane;
    } catch (...) {
        return {};
    }
}

GreyPlane scaledPlane(const GreyPlane& plane, double bound)
{
    if (plane.isEmpty())
        return {};
    const PixelSize target = analysisSize(plane.size, bound);
    if (target == plane.size)
        return plane;
    cv::Mat out;
    cv::resize(view(plane), out, cv::Size(int(target.width), int(target.height)), 0, 0, cv::INTER_AREA);
    return planeOf(out);
}

GreyPlane turnedPlane(const GreyPlane& plane, int degrees)
{
    // The second modulo brings negative turns into 0…3: −90 gives −1, then 3, a counter-clockwise
    // quarter. Degrees between quarters truncate toward zero, so 135 turns by 90.
    const int q = ((degrees / 90) % 4 + 4) % 4;
    if (q == 0 || plane.isEmpty())
        return plane;
    cv::Mat out;
    cv::rotate(view(plane), out, q == 1 ? cv::ROTATE_90_CLOCKWISE : q == 2 ? cv::ROTATE_180 : cv::ROTATE_90_COUNTERCLOCKWISE);
    return planeOf(out);
}

} // namespace pluff::vision
