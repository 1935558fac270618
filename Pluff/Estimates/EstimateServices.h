#pragma once
// What the size estimator asks of the rest of the application: item geometry, the render-and-
// encode step with its encode cache, the description service, the current item and the sound
// of a new estimate. One interface so that tests hand the estimator a fake.
//
// Threads: `originalPixelSize` and `encodeForEstimate` run on background threads, any number at
// once; everything else is called on the main thread.

#include "Pluff/Encode/ProcessedImageEncoder.h"
#include "Pluff/Estimates/SizeEstimate.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pluff {

class EstimateServices {
public:
    using ItemPtr = std::shared_ptr<Item>;
    virtual ~EstimateServices() = default;

    // The item's geometry under the settings, from the analyses and hand edits it holds now.
    virtual ImageGeometry geometry(const Item& item, const ProcessParams& settings) = 0;
    // The encode cache's encoding of the item under the effective settings, without metadata
    // values; nothing when none is cached.
    virtual std::optional<EstimateEncoding> cachedEncoding(const ItemPtr& item, const ProcessParams& effective) = 0;
    // Lets the encode cache keep only encodings of these items that are still valid.
    virtual void retainEncodings(const std::vector<ItemPtr>& items, const ProcessParams& settings) = 0;
    // Whether some item still lacks a description the settings ask for.
    virtual bool needsDescriptions(const std::vector<ItemPtr>& items, const ProcessParams& settings) = 0;
    // The item the main window shows, estimated before the others.
    virtual std::optional<Uuid> currentItemID() = 0;
    // Called once for every estimate an operation stores.
    virtual void estimateStored() = 0;

    // Background. The upright pixel size of the item's original file, else of its working copy.
    virtual std::optional<PixelSize> originalPixelSize(const Item& item) = 0;
    // Background. Prepares the analyses the settings need, builds the item's metadata values,
    // takes the cached encoding or encodes and stores the result in the cache. `isStopped` is
    // asked between the steps; nothing when the encode gives nothing or was stopped. Before a
    // slow encode of a large picture, `forecast` hears a quick figure for its bytes (same thread).
    // `failure`, when given, gets why the image itself gave nothing, when the user can be told
    // (ProcessedImageEncoder::encode).
    using Forecast = std::function<void(const EstimateEncoding&)>;
    virtual std::optional<EstimateEncoding> encodeForEstimate(const ItemPtr& item, const ProcessParams& effective,
                                                              const std::function<bool()>& isStopped,
                                                              const Forecast& forecast, std::string* failure) = 0;
};

// The application's services: the items' own geometry, the render-and-encode step and its cache,
// the installed description service, the model's current item, the sound setting "interfaceSoundsEnabledKey" (true when absent).
// `currentItemID` defaults to the shared model's current item (none before the shared model is
// made). `analysers` run the analyses an estimate needs before it encodes, so its geometry has what
// the settings ask for (tests hand fakes).
std::shared_ptr<EstimateServices>
makeApplicationEstimateServices(std::function<std::optional<Uuid>()> currentItemID = {},
                                std::shared_ptr<ItemAnalysers> analysers = coreItemAnalysers());
// The shared model installs the question for its current item when it is made.
void setSharedCurrentItemProvider(std::function<std::optional<Uuid>()> provider);
// The window program installs the short sound each new estimate plays (restarting, not layering).
void setEstimateSoundPlayer(std::function<void()> player);

} // namespace pluff
