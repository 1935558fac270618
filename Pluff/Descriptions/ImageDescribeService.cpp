/*
 * Holds the pointer to the installed service and the do-nothing behaviour of the base class, which
 * doubles as the quiet service. Queries answer idle, empty, zero or false, requests are dropped,
 * and a wait completes at once. `retry` is shared by subclasses and works through their overrides
 * of `lastOutputs` and `describe`. The texts for the availability statuses are chosen here as
 * well.
 */
#include "Pluff/Descriptions/ImageDescribeService.h"

#include <atomic>

namespace pluff {

namespace {

// Set on the main thread at start; read also by worker threads (watched-folder jobs).
std::atomic<ImageDescribeService*> installedService{nullptr};

} // namespace

ImageDescribeService& ImageDescribeService::shared() {
    // Made on the first call even when a service is installed, and never deleted, so references to
    // it stay valid.
    static ImageDescribeService* quiet = new ImageDescribeService;
    // Loaded once, so the null test and the dereference see the same pointer even if another
    // thread calls `install` in between.
    ImageDescribeService* installed = installedService.load();
    return installed ? *installed : *quiet;
}

// References handed out earlier still point to the previous service, so its owner must keep it
// alive while they are in use.
void ImageDescribeService::install(ImageDescribeService* service) { installedService = service; }

ImageDescriptionStatus ImageDescribeService::status(const Item&) const { return ImageDescriptionStatus::idle; }

std::optional<std::string> ImageDescribeService::lastError(const Item&) const { return std::nullopt; }

ImageAIOutputs ImageDescribeService::lastOutputs(const Item&) const { return {}; }

std::optional<Uuid> ImageDescribeService::activeItemID() const { return std::nullopt; }

void ImageDescribeService::describe(const std::vector<std::shared_ptr<Item>>&, ImageAIOutputs, bool) {}

void ImageDescribeService::retry(const std::vector<std::shared_ptr<Item>>& items) {
    for (const auto& item : items) {
        // Items are asked for one at a time because each may have been asked for different
        // outputs. One last asked for a caption alone gets just that again, and one with no
        // outputs on record gets the file name.
        ImageAIOutputs outputs = lastOutputs(*item);
        if (!outputs.any()) outputs.filename = true;
        describe({item}, outputs, true);
    }
}

DescribeAvailabilityStatus ImageDescribeService::availability() const {
    return DescribeAvailabilityStatus::unavailable;
}

ImageDescribeService::ProgressCounts ImageDescribeService::progressCounts() const { return {}; }
int ImageDescribeService::remainingCount() const { return 0; }
int ImageDescribeService::completedCount() const { return 0; }
int ImageDescribeService::failedCount() const { return 0; }
int ImageDescribeService::totalCount() const { return 0; }
bool ImageDescribeService::isBusy() const { return false; }
std::vector<std::shared_ptr<Item>> ImageDescribeService::failedItems() const { return {}; }
std::vector<std::shared_ptr<Item>> ImageDescribeService::items() const { return {}; }
void ImageDescribeService::cancelAll() {}

DescriptionWaitCancel ImageDescribeService::processCompression(const std::vector<std::shared_ptr<Item>>&,
                                                               const ProcessParams&, bool, DescriptionWaitDone done) {
    // Runs before the caller has received the cancel call, so callers must not hold a lock that
    // their completion takes. An empty `done` is allowed.
    if (done) done(DescriptionWaitEnd::finished);
    return [] {};
}

// Agrees with `processCompression` above, which has nothing to make.
bool ImageDescribeService::needsDescriptions(const std::vector<std::shared_ptr<Item>>&, const ProcessParams&) {
    return false;
}

QString describeAvailabilityMessage(DescribeAvailabilityStatus status) {
    // There is no default case, so compilers that check enum switches can point out a status added
    // without a sentence.
    switch (status) {
    case DescribeAvailabilityStatus::available: return {};
    case DescribeAvailabilityStatus::osTooOld:
        return QObject::tr("Requires a newer system with the local model.");
    case DescribeAvailabilityStatus::deviceNotEligible:
        return QObject::tr("This device doesn’t support the local model.");
    case DescribeAvailabilityStatus::appleIntelligenceNotEnabled:
        return QObject::tr("Set up the local model server in Settings to describe images.");
    case DescribeAvailabilityStatus::modelNotReady:
        return QObject::tr("The local model server is still loading its model. Try again shortly.");
    case DescribeAvailabilityStatus::visionUnsupported:
        return QObject::tr("The local model can’t read images. Choose a model that takes images.");
    case DescribeAvailabilityStatus::unavailable: return QObject::tr("The local model isn’t available right now.");
    }
    return {};
}

// `modelNotReady`, for example, gives false, since loading may end while the program runs.
bool isLastingUnavailability(DescribeAvailabilityStatus status) {
    return status == DescribeAvailabilityStatus::osTooOld || status == DescribeAvailabilityStatus::deviceNotEligible;
}

} // namespace pluff
