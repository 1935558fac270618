/*
 * Presents an ImageListSizeEstimator through the ImageListEstimates interface. Queries and
 * commands go straight to the estimator, so answers reflect its state at the moment of the call.
 * Four of its signals are merged into the single changed signal, which tells listeners to ask
 * again but not what changed.
 */
#include "Pluff/ImageList/ImageListEstimates.h"

namespace pluff {

namespace {

class EstimatorValues final : public ImageListEstimates {
public:
    explicit EstimatorValues(ImageListSizeEstimator& estimator) : estimator_(estimator) {
        // One loop works because the four signals have the same signature; a signal with other
        // parameters would need its own connect.
        for (auto signal : {&ImageListSizeEstimator::estimatesChanged, &ImageListSizeEstimator::originalPixelsChanged,
                            &ImageListSizeEstimator::estimatingIDsChanged, &ImageListSizeEstimator::failedIDsChanged})
            connect(&estimator_, signal, this, &ImageListEstimates::changed);
    }

    std::optional<SizeEstimate> estimate(const Item& item) const override { return estimator_.estimate(item); }
    std::optional<PixelSize> originalPixels(const Item& item) const override { return estimator_.originalPixels(item); }
    // Looked up by the item's id, not by its address, so two Item objects with equal ids get the
    // same answer.
    bool isEstimating(const Item& item) const override { return estimator_.estimatingIDs().contains(item.id()); }
    bool isFailed(const Item& item) const override { return estimator_.failedIDs().contains(item.id()); }
    std::optional<std::string> failureReason(const Item& item) const override {
        return estimator_.failureReason(item.id());
    }
    bool hasCurrentEstimate(const Item& item, const ProcessParams& settings) const override {
        return estimator_.hasCurrentEstimate(item, settings);
    }
    void estimateNow(const std::vector<std::shared_ptr<Item>>& items, const ProcessParams& settings) override {
        estimator_.estimateNow(items, settings);
    }
    void halt() override { estimator_.halt(); }

private:
    // Not owned: the estimator must outlive this object, since each call goes through the
    // reference.
    ImageListSizeEstimator& estimator_;
};

} // namespace

// The caller owns the result. Each call creates a separate adapter with its own connections to the
// same estimator.
std::unique_ptr<ImageListEstimates> ImageListEstimates::of(ImageListSizeEstimator& estimator) {
    return std::make_unique<EstimatorValues>(estimator);
}

} // namespace pluff
