#include "Pluff/Descriptions/ImageDescribeService.h"

namespace pluff {

namespace {

ImageDescribeService* installedService = nullptr;

} // namespace

ImageDescribeService& ImageDescribeService::shared() {
    static ImageDescribeService* quiet = new ImageDescribeService;
    return installedService ? *installedService : *quiet;
}

void ImageDescribeService::install(ImageDescribeService* service) { installedService = service; }

ImageDescriptionStatus ImageDescribeService::status(const Item&) const { return ImageDescriptionStatus::idle; }

std::optional<std::string> ImageDescribeService::lastError(const Item&) const { return std::nullopt; }

ImageAIOutputs ImageDescribeService::lastOutputs(const Item&) const { return {}; }

std::optional<Uuid> ImageDescribeService::activeItemID() const { return std::nullopt; }

void ImageDescribeService::describe(const std::vector<std::shared_ptr<Item>>&, ImageAIOutputs, bool) {}

} // namespace pluff
