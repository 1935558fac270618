#pragma once
// The size estimates as the image list reads them: the latest estimate of each item, the
// original's pixel size, which items are being estimated or failed, and whether an estimate still
// holds for the settings in use. The program's list reads the shared ImageListSizeEstimator through
// `of`; tests hand fixed values.
//
// Main thread. `changed` follows every published change of the estimates.

#include "Pluff/Estimates/ImageListSizeEstimator.h"

#include <QObject>

#include <memory>
#include <optional>
#include <vector>

namespace pluff {

class ImageListEstimates : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual std::optional<SizeEstimate> estimate(const Item& item) const = 0;
    virtual std::optional<PixelSize> originalPixels(const Item& item) const = 0;
    virtual bool isEstimating(const Item& item) const = 0;
    virtual bool isFailed(const Item& item) const = 0;
    // Why a failed item failed, when the image itself could say.
    virtual std::optional<std::string> failureReason(const Item&) const { return std::nullopt; }
    // The estimate was made for these settings and the item's present geometry.
    virtual bool hasCurrentEstimate(const Item& item, const ProcessParams& settings) const = 0;
    // Estimates the items at once, also while automatic estimates are off.
    virtual void estimateNow(const std::vector<std::shared_ptr<Item>>& items, const ProcessParams& settings) = 0;
    // Stops all estimating work; the estimates made stay.
    virtual void halt() {}

    // The estimator's values (not owned; it outlives the list).
    static std::unique_ptr<ImageListEstimates> of(ImageListSizeEstimator& estimator);

signals:
    void changed();
};

} // namespace pluff
