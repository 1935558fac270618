/*
 * Connects the size estimator to the encoder and its cache, the description service, the stored
 * settings and two installed callbacks. The callbacks live in function-local statics behind one
 * mutex; the setters replace them, and readers copy them out under the lock and call the copy. The
 * main path is encodeForEstimate, which runs the analyses first, then builds the metadata values,
 * then takes a cached encoding or makes one, and reduces the result to an EstimateEncoding.
 */
#include "Pluff/Estimates/EstimateServices.h"

#include "Pluff/Descriptions/ImageDescribeService.h"
#include "Pluff/Encode/ItemGeometry.h"
#include "Pluff/Params/CustomVariables.h"
#include "Pluff/Runtime/InterfacePreferences.h"
#include "Pluff/Runtime/StoredValues.h"

#include <QSettings>

#include <mutex>

namespace pluff {

namespace {

// Guards both functions kept below; whoever calls soundPlayer or sharedCurrentItem must hold it
// for as long as the returned reference is used.
std::mutex installedLock;
// Returned by reference so that the setter can assign to it. As a local static it is built on
// first use, whatever the order in which other globals are initialised.
std::function<void()>& soundPlayer() {
    static std::function<void()> player;
    return player;
}
std::function<std::optional<Uuid>()>& sharedCurrentItem() {
    static std::function<std::optional<Uuid>()> provider;
    return provider;
}

// The values an estimate encodes with: the text tags of now and the saved custom variables; no
// new file name and sequence 0, which only an export knows.
MetadataValues estimateValues(const ProcessParams& effective) {
    // One instant serves both the text tags and the metadata values, so the two cannot fall on
    // different dates.
    const Instant now = std::chrono::system_clock::now();
    ExportTextValues text = effective.exportTextValues(now, std::nullopt, [] {
        // The settings are opened inside the callback, so they are read only if exportTextValues
        // asks for the variables.
        const QSettings saved;
        return CustomVariableStore::variableValues(saved);
    });
    return MetadataValues(std::nullopt, std::nullopt, now, std::nullopt, 0, std::nullopt, TimeZone::current(),
                          std::move(text));
}

class ApplicationEstimateServices final : public EstimateServices {
public:
    // A null `analysers` falls back to the core ones, because encodeForEstimate dereferences the
    // pointer without a check.
    ApplicationEstimateServices(std::function<std::optional<Uuid>()> currentItemID,
                                std::shared_ptr<ItemAnalysers> analysers)
        : currentItemID_(std::move(currentItemID)), analysers_(analysers ? std::move(analysers) : coreItemAnalysers()) {}

    ImageGeometry geometry(const Item& item, const ProcessParams& settings) override {
        return pluff::geometry(item, settings);
    }
    std::optional<EstimateEncoding> cachedEncoding(const ItemPtr& item, const ProcessParams& effective) override {
        auto cached = ProcessedImageEncoder::cachedEncoding(*item, effective);
        if (!cached) return std::nullopt;
        return EstimateEncoding::of(*cached);
    }
    void retainEncodings(const std::vector<ItemPtr>& items, const ProcessParams& settings) override {
        ProcessedImageEncoder::retainEncodings(items, settings);
    }
    bool needsDescriptions(const std::vector<ItemPtr>& items, const ProcessParams& settings) override {
        return ImageDescribeService::shared().needsDescriptions(items, settings);
    }
    std::optional<Uuid> currentItemID() override {
        // A provider given at construction wins. Otherwise the shared one is looked up at each
        // call, so one installed later is still found.
        if (currentItemID_) return currentItemID_();
        std::function<std::optional<Uuid>()> provider;
        {
            // The lock covers only the copy. The mutex is not recursive, so a provider that called
            // a setter while it was held would deadlock.
            std::lock_guard guard(installedLock);
            provider = sharedCurrentItem();
        }
        return provider ? provider() : std::nullopt;
    }
    void estimateStored() override {
        // Read for each estimate, so a change of the setting applies from the next one.
        if (!readSetting(QSettings(), interfaceSoundsEnabledKey)) return;
        std::function<void()> player;
        {
            std::lock_guard guard(installedLock);
            player = soundPlayer();
        }
        if (player) player();
    }
    // The working copy is the original's bytes; the import has read its size already.
    std::optional<PixelSize> originalPixelSize(const Item& item) override { return item.pixelSize(); }
    std::optional<EstimateEncoding> encodeForEstimate(const ItemPtr& item, const ProcessParams& effective,
                                                      const std::function<bool()>& isStopped,
                                                      const Forecast& forecast, std::string* failure) override {
        // Must come before the encode, whose geometry depends on the analyses the item holds.
        ProcessedImageEncoder::prepareAnalyses(*item, effective, *analysers_);
        const MetadataValues values = estimateValues(effective);
        EncodeRequest request;
        request.failure = failure;
        // The wrapper holds `forecast` by reference, so it may run only while this function does.
        // An empty `forecast` leaves the request without one.
        if (forecast)
            request.forecast = [&forecast](const ForecastSize& size) {
                forecast(EstimateEncoding{size.bytes, size.geometry, size.pixels});
            };
        auto encoded = ProcessedImageEncoder::cachedOrEncode(*item, effective, values, isStopped, request);
        if (!encoded) return std::nullopt;
        return EstimateEncoding::of(*encoded);
    }

private:
    std::function<std::optional<Uuid>()> currentItemID_;
    std::shared_ptr<ItemAnalysers> analysers_;
};

} // namespace

void setEstimateSoundPlayer(std::function<void()> player) {
    std::lock_guard guard(installedLock);
    soundPlayer() = std::move(player);
}

void setSharedCurrentItemProvider(std::function<std::optional<Uuid>()> provider) {
    std::lock_guard guard(installedLock);
    sharedCurrentItem() = std::move(provider);
}

std::shared_ptr<EstimateServices> makeApplicationEstimateServices(std::function<std::optional<Uuid>()> currentItemID,
                                                                  std::shared_ptr<ItemAnalysers> analysers) {
    return std::make_shared<ApplicationEstimateServices>(std::move(currentItemID), std::move(analysers));
}

} // namespace pluff
