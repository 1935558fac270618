#include "Pluff/Estimates/EstimateServices.h"

#include "Pluff/Model/Model.h"
#include "PluffCore/Base/Error.h"
#include "PluffCore/Image/Image.h"

#include <QSettings>

#include <mutex>

namespace pluff {

ItemSettings itemSettings(const ProcessParams& settings) {
    const ProcessParams effective = settings.effective();
    ItemSettings result;
    result.rotate = effective.rotate;
    result.crop = effective.crop;
    result.resize = effective.resize;
    result.redact = effective.redact;
    result.rename = effective.rename;
    result.format = effective.compression.format;
    result.renameBypassed = settings.bypassed.contains("rename");
    return result;
}

ImageGeometry itemGeometry(const Item& item, const ProcessParams& settings) {
    return item.geometry(itemSettings(settings));
}

namespace {

std::mutex soundLock;
std::function<void()>& soundPlayer() {
    static std::function<void()> player;
    return player;
}

std::optional<PixelSize> probedSize(const std::filesystem::path& path) {
    try {
        PixelSize size = Image::probe(path).size;
        if (!size.isEmpty()) return size;
    } catch (const Error&) {
    }
    return std::nullopt;
}

class ApplicationEstimateServices final : public EstimateServices {
public:
    ImageGeometry geometry(const Item& item, const ProcessParams& settings) override {
        return itemGeometry(item, settings);
    }
    std::optional<EstimateEncoding> cachedEncoding(const ItemPtr&, const ProcessParams&) override {
        return std::nullopt;
    }
    void retainEncodings(const std::vector<ItemPtr>&, const ProcessParams&) override {}
    bool needsDescriptions(const std::vector<ItemPtr>&, const ProcessParams&) override { return false; }
    std::optional<Uuid> currentItemID() override {
        const ItemPtr& current = Model::shared().item();
        if (!current) return std::nullopt;
        return current->id();
    }
    void estimateStored() override {
        if (!QSettings().value(interfaceSoundsEnabledKey, true).toBool()) return;
        std::function<void()> player;
        {
            std::lock_guard guard(soundLock);
            player = soundPlayer();
        }
        if (player) player();
    }
    std::optional<PixelSize> originalPixelSize(const Item& item) override {
        const auto& copy = item.volatileURL();
        if (!copy) return std::nullopt;
        if (copy->originalURL()) {
            if (auto size = probedSize(*copy->originalURL())) return size;
        }
        return probedSize(copy->tmpURL());
    }
    std::optional<EstimateEncoding> encodeForEstimate(const ItemPtr&, const ProcessParams&,
                                                      const std::function<bool()>&) override {
        return std::nullopt;
    }
};

} // namespace

void setEstimateSoundPlayer(std::function<void()> player) {
    std::lock_guard guard(soundLock);
    soundPlayer() = std::move(player);
}

std::shared_ptr<EstimateServices> makeApplicationEstimateServices() {
    return std::make_shared<ApplicationEstimateServices>();
}

} // namespace pluff
