// The grey-plane resampling of AnalysisImage.h that runs on OpenCV, in libPluffDetectors.so (see
// DetectorLibrary.h); the sizes and turns are worked out in AnalysisImage.cpp.

#include "PluffCore/Analysis/DetectorBackend.h"

#include <algorithm>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

namespace pluff::analysis::backend {

namespace {

// Shares the plane's samples without copying, so the plane must outlive the result, and the result
// may only be read because `const` is cast away.
cv::Mat view(const GreyPixels& grey) {
    return cv::Mat(int(grey.size.height), int(grey.size.width), CV_8UC1, const_cast<std::uint8_t*>(grey.samples.data()));
}

GreyPixels greyOf(const cv::Mat& mat) {
    GreyPixels grey;
    grey.size = {mat.cols, mat.rows};
    grey.samples.resize(std::size_t(mat.total()));
    // Copied row by row because a Mat may pad its rows, while the plane is packed: row y starts at
    // y × cols.
    for (int y = 0; y < mat.rows; ++y)
        std::copy_n(mat.ptr(y), mat.cols, grey.samples.begin() + std::ptrdiff_t(y) * mat.cols);
    return grey;
}

} // namespace

GreyPixels areaScaledGrey(const GreyPixels& grey, int width, int height) {
    try {
        cv::Mat out;
        // With both factors 0, OpenCV derives them from the target size, so the rounded sides are
        // met exactly.
        cv::resize(view(grey), out, cv::Size(width, height), 0, 0, cv::INTER_AREA);
        return greyOf(out);
    } catch (const cv::Exception&) {
        return {};
    }
}

GreyPixels quarterTurnedGrey(const GreyPixels& grey, int quarters) {
    try {
        cv::Mat out;
        // Three clockwise quarters equal one counter-clockwise; `turnedGrey` has already dealt
        // with 0.
        cv::rotate(view(grey), out,
                   quarters == 1 ? cv::ROTATE_90_CLOCKWISE : quarters == 2 ? cv::ROTATE_180 : cv::ROTATE_90_COUNTERCLOCKWISE);
        return greyOf(out);
    } catch (const cv::Exception&) {
        return {};
    }
}

} // namespace pluff::analysis::backend
