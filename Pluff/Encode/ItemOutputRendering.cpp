#include "Pluff/Encode/ItemOutputRendering.h"

#include "Pluff/Encode/ProcessedImageEncoder.h"
#include "Pluff/Items/Item.h"
#include "Pluff/Params/ProcessParams.h"

#include <memory>

namespace pluff {

namespace {

class EncoderOutputRenderer final : public ItemOutputRenderer {
public:
    std::optional<Image> cachedEncodingImage(const Item& item, const ProcessParams& settings) override {
        auto encoded = ProcessedImageEncoder::cachedEncoding(item, settings);
        if (!encoded) return std::nullopt;
        return std::move(encoded->image);
    }

    std::optional<Image> processedImage(const Item& item, const ProcessParams& settings) override {
        // The render reads the item's analyses and may store missing ones; the item guards them.
        return ProcessedImageEncoder::processedImage(const_cast<Item&>(item), settings);
    }
};

} // namespace

void installItemOutputRenderer() { setItemOutputRenderer(std::make_shared<EncoderOutputRenderer>()); }

} // namespace pluff
