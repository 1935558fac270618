// The OpenCV detectors, in libPluffDetectors.so (see DetectorLibrary.h).

#include "PluffCore/Analysis/DetectorBackend.h"
#include "PluffCore/Base/Error.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>
#include <opencv2/saliency.hpp>

namespace pluff::analysis {
namespace {

// Tried in this order; the first file that loads is used.
const char* const faceCascadePaths[] = {
    "/usr/share/opencv4/haarcascades/haarcascade_frontalface_default.xml",
    "/usr/share/opencv/haarcascades/haarcascade_frontalface_default.xml",
};

// Wraps the plane's samples without copying, so the result is valid only as long as the plane and
// must not be written to.
cv::Mat view(const GreyPixels& plane)
{
    return cv::Mat(int(plane.size.height), int(plane.size.width), CV_8UC1,
                   const_cast<std::uint8_t*>(plane.samples.data()));
}

Rect normalised(const cv::Rect& r, const cv::Size& size)
{
    // The cast to double comes before the division, which would otherwise cut to whole numbers: x
    // = 64 in a width of 256 gives 0.25.
    return {double(r.x) / size.width, double(r.y) / size.height, double(r.width) / size.width,
            double(r.height) / size.height};
}

// Finds faces with a Haar cascade and turns the cascade's weights into confidences. The model is
// loaded in the constructor, which throws when no file loads, so an existing detector always has
// one.
class HaarFaceDetector final : public FaceDetector {
public:
    HaarFaceDetector()
    {
        for (const char* path : faceCascadePaths)
            if (cascade_.load(path))
                return;
        throw Error("analysisModelMissing", "The face detection model of opencv-data is not installed.");
    }

    std::vector<Finding> faces(const GreyPixels& plane) const override
    {
        std::vector<Finding> found;
        if (plane.isEmpty())
            return found;
        try {
            cv::Mat grey;
            // Spreads the grey values over the full range, which gives the cascade usable contrast
            // in dark or flat pictures.
            cv::equalizeHist(view(plane), grey);
            std::vector<cv::Rect> rects;
            std::vector<int> levels;
            std::vector<double> weights;
            // The smallest face looked for is a fortieth of the shorter side, but at least 20
            // pixels: 1536 gives 38, while 768 gives 19 and is raised to 20.
            const int minSide = std::max(20, std::min(grey.cols, grey.rows) / 40);
            // The search window grows by 10 % per step, and a hit needs four neighbours to count.
            // The final `true` asks for the weights the confidences are made from.
            cascade_.detectMultiScale(grey, rects, levels, weights, 1.1, 4, 0, cv::Size(minSide, minSide),
                                      cv::Size(), true);
            for (std::size_t i = 0; i < rects.size(); ++i) {
                const double w = i < weights.size() ? weights[i] : 0.0;
                // The logistic function squeezes an unbounded weight into 0…1: 0, also used when a
                // weight is missing, gives 0.5, and 2 gives about 0.88.
                found.push_back({normalised(rects[i], grey.size()), 1 / (1 + std::exp(-w))});
            }
        } catch (const cv::Exception&) {
            // Drops what was gathered before the exception, so the result is either complete or
            // empty.
            found.clear();
        }
        return found;
    }

private:
    // Mutable because `detectMultiScale` is not a const member while `faces` is.
    mutable cv::CascadeClassifier cascade_;
};

// Finds upright people with OpenCV's HOG descriptor. The people model is built into the library,
// so no file has to be found, unlike for the face detector.
class HogPersonDetector final : public PersonDetector {
public:
    HogPersonDetector() { hog_.setSVMDetector(cv::HOGDescriptor::getDefaultPeopleDetector()); }

    std::vector<Finding> people(const GreyPixels& plane) const override
    {
        std::vector<Finding> found;
        // The default HOG window is 64 × 128 pixels; a smaller plane cannot hold even one.
        if (plane.size.width < 64 || plane.size.height < 128 || plane.isEmpty())
            return found;
        try {
            std::vector<cv::Rect> rects;
            std::vector<double> weights;
            // Windows move by 8 pixels, and the plane shrinks by a factor of 1.05 per level, so
            // people larger than the window are found on the reduced levels.
            hog_.detectMultiScale(view(plane), rects, weights, 0, cv::Size(8, 8), cv::Size(), 1.05, 2.0);
            const cv::Size size(int(plane.size.width), int(plane.size.height));
            for (std::size_t i = 0; i < rects.size(); ++i) {
                const double w = i < weights.size() ? std::max(weights[i], 0.0) : 0.0;
                // Maps weights from 0 upwards into 0…1: 0 gives 0, 1 gives about 0.63, and large
                // weights approach 1. Negative weights were raised to 0 above, as they would give
                // a negative confidence.
                found.push_back({normalised(rects[i], size), 1 - std::exp(-w)});
            }
        } catch (const cv::Exception&) {
            found.clear();
        }
        return found;
    }

private:
    cv::HOGDescriptor hog_;
};

// Blobs of a saliency map (float, any range): pixels above mean + 2σ, grouped; the largest
// five that cover at least 0.5 % of the plane, each with its mean saliency relative to the map's
// maximum as confidence.
std::vector<Finding> salientBlobs(const cv::Mat& saliency)
{
    std::vector<Finding> found;
    cv::Mat map;
    saliency.convertTo(map, CV_32F);
    double maxValue = 0;
    cv::minMaxLoc(map, nullptr, &maxValue);
    // The maximum divides every confidence below, so a map without a positive peak ends here with
    // no findings.
    if (!(maxValue > 0))
        return found;
    cv::Scalar mean, deviation;
    cv::meanStdDev(map, mean, deviation);
    const double threshold = mean[0] + 2 * deviation[0];
    cv::Mat mask = map > threshold;
    cv::Mat labels, stats, centroids;
    const int count = cv::connectedComponentsWithStats(mask, labels, stats, centroids, 8, CV_32S);
    std::vector<int> order;
    // In a map of 1024 × 768 this is 3932.16, so a blob needs at least 3933 pixels.
    const double minArea = 0.005 * double(map.total());
    // Label 0 is the background, so the blobs start at 1.
    for (int i = 1; i < count; ++i)
        if (stats.at<int>(i, cv::CC_STAT_AREA) >= minArea)
            order.push_back(i);
    // The stable sort keeps blobs of equal area in label order, so which five remain does not vary
    // between runs.
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        return stats.at<int>(a, cv::CC_STAT_AREA) > stats.at<int>(b, cv::CC_STAT_AREA);
    });
    if (order.size() > 5)
        order.resize(5);
    for (const int i : order) {
        const cv::Rect box(stats.at<int>(i, cv::CC_STAT_LEFT), stats.at<int>(i, cv::CC_STAT_TOP),
                           stats.at<int>(i, cv::CC_STAT_WIDTH), stats.at<int>(i, cv::CC_STAT_HEIGHT));
        // The mask limits the mean to the blob's own pixels, leaving out background and other
        // blobs inside its box. A mean of 0.6 under a peak of 0.8 gives a confidence of 0.75.
        const double meanValue = cv::mean(map(box), labels(box) == i)[0];
        found.push_back({normalised(box, map.size()), std::clamp(meanValue / maxValue, 0.0, 1.0)});
    }
    return found;
}

// Puts two OpenCV saliency methods behind one interface: the flag chooses which makes the map, and
// `salientBlobs` turns either map into findings. The OpenCV object is made anew in each call, so
// calls share nothing but the flag.
class SpectralSaliencyDetector final : public SaliencyDetector {
public:
    explicit SpectralSaliencyDetector(bool fineGrained) : fineGrained_(fineGrained) {}

    std::vector<Finding> objects(const GreyPixels& plane) const override
    {
        if (plane.isEmpty())
            return {};
        try {
            cv::Mat map;
            if (fineGrained_) {
                cv::saliency::StaticSaliencyFineGrained detector;
                if (!detector.computeSaliency(view(plane), map))
                    return {};
            } else {
                cv::saliency::StaticSaliencySpectralResidual detector;
                if (!detector.computeSaliency(view(plane), map))
                    return {};
            }
            return salientBlobs(map);
        } catch (const cv::Exception&) {
            return {};
        }
    }

private:
    bool fineGrained_;
};

// Takes the tilt from the strongest nearly level line: blur, Canny edges, then a Hough transform.
// The result is in degrees, positive when the line falls towards the right, and absent when no
// line gathers enough votes.
class HoughHorizonDetector final : public HorizonDetector {
public:
    std::optional<double> tilt(const GreyPixels& plane) const override
    {
        if (plane.size.width < 33 || plane.size.height < 33 || plane.isEmpty())
            return std::nullopt;
        try {
            cv::Mat blurred, edges;
            // Smoothing first keeps noise and fine texture from becoming edge pixels that would
            // vote for chance lines.
            cv::GaussianBlur(view(plane), blurred, cv::Size(5, 5), 0);
            // A gradient above 120 starts an edge; one between 40 and 120 counts only where it is
            // connected to such an edge.
            cv::Canny(blurred, edges, 40, 120);
            // Only lines within 15° of level are searched, so walls and other steep edges cannot
            // win.
            constexpr double range = 15 * std::numbers::pi / 180;
            constexpr double half = std::numbers::pi / 2;
            // A line must gather edge pixels along at least 40 % of the width.
            const int votes = std::max(20, int(0.4 * double(plane.size.width)));
            std::vector<cv::Vec3f> lines;
            // Angles are tried in steps of 0.1° (π/1800). A plane 384 wide has a vote threshold of
            // 153; one 33 wide would have 13, raised to 20.
            cv::HoughLines(edges, lines, 1, std::numbers::pi / 1800, votes, 0, 0, half - range, half + range);
            if (lines.empty())
                return std::nullopt;
            // The first line has the most votes. Its normal points at theta; a level line has
            // theta = π/2, and theta − π/2 is the angle by which its row grows per column.
            return (double(lines.front()[1]) - half) * 180 / std::numbers::pi;
        } catch (const cv::Exception&) {
            return std::nullopt;
        }
    }
};

} // namespace

namespace backend {

// Lets the constructor's Error through when no cascade file loads.
std::unique_ptr<FaceDetector> haarFaceDetector() { return std::make_unique<HaarFaceDetector>(); }
std::unique_ptr<PersonDetector> hogPersonDetector() { return std::make_unique<HogPersonDetector>(); }
std::unique_ptr<SaliencyDetector> attentionSaliencyDetector()
{
    return std::make_unique<SpectralSaliencyDetector>(false);
}
// `true` selects the fine-grained method; the attention factory above passes `false` for the
// spectral residual.
std::unique_ptr<SaliencyDetector> objectnessSaliencyDetector()
{
    return std::make_unique<SpectralSaliencyDetector>(true);
}
std::unique_ptr<HorizonDetector> houghHorizonDetector() { return std::make_unique<HoughHorizonDetector>(); }

} // namespace backend

} // namespace pluff::analysis
