#include "Pluff/Encode/ProcessedImageEncoder.h"

#include "Pluff/Encode/ItemGeometry.h"
#include "Pluff/Encode/RenderMemory.h"
#include "Pluff/Encode/SizeForecast.h"
#include "Pluff/Items/OutputSizeGeneration.h"
#include "Pluff/Params/CustomVariables.h"
#include "Pluff/Params/ProcessParams.h"
#include "Pluff/Runtime/OperationQueue.h"

#include "PluffCore/Base/EncodeAbort.h"
#include "PluffCore/Base/Error.h"
#include "PluffCore/Base/Log.h"
#include "PluffCore/Encoding/ImageEncoders.h"
#include "PluffCore/Image/DecodeWatch.h"
#include "PluffCore/Metadata/SourceMetadata.h"

#include <QScopeGuard>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <utility>
#include <vector>

namespace pluff {

namespace {

std::mutex readerMutex;
std::shared_ptr<const SourcePropertiesReader> installedReader;

// Encodings and output sizes made with effects of packs that changed no longer hold.
void followEffectPacks() {
    static std::once_flag once;
    std::call_once(once, [] {
        addEffectPacksListener([] {
            advanceOutputSizeGeneration();
            ProcessedImageEncoder::cache().invalidateEncodingsWithEffects();
        });
    });
}

// Whether the working copy's header can be read (the pixels are decoded later, as the render
// plans them).
bool readsWorkingCopy(const Item& item) {
    try {
        Image::probe(item.volatileURL()->tmpURL());
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// The encodings under way through cachedOrEncode. A second caller that wants the same output of
// the same item (the preview and the list's estimate of the current image, or an export started
// while the estimates run) waits for the first one's result instead of decoding and encoding the
// picture a second time.
struct EncodeUnderWay {
    Uuid item;
    ProcessParams settings;
    MetadataValues values;
    std::optional<ForecastSize> forecast; // told to the callers that wait for it too
    bool done = false;
    std::atomic<int> waiting{0};          // callers waiting for its result
};
std::mutex underWayMutex;
std::condition_variable underWayEnded;
std::vector<std::shared_ptr<EncodeUnderWay>> underWay;

} // namespace

void setSourcePropertiesReader(SourcePropertiesReader reader) {
    auto next = reader ? std::make_shared<const SourcePropertiesReader>(std::move(reader)) : nullptr;
    std::lock_guard lock(readerMutex);
    installedReader = std::move(next);
}

PropertyDict readSourceProperties(const std::filesystem::path& path) {
    std::shared_ptr<const SourcePropertiesReader> reader;
    {
        std::lock_guard lock(readerMutex);
        reader = installedReader;
    }
    if (!reader) return readImageProperties(path);
    try {
        PropertyDict properties = (*reader)(path);
        return properties.is_object() ? properties : makePropertyDict();
    } catch (const std::exception&) {
        return makePropertyDict();
    }
}

namespace {

// The size of the item's full-size output under the settings (empty when the header does not read).
PixelSize outputSize(const Item& item, const ProcessParams& settings) {
    try {
        const ProcessParams effective = settings.effective();
        const Size output = renderedSize(Image::probe(item.volatileURL()->tmpURL()).size, pluff::geometry(item, effective),
                                         effective);
        return {std::llround(output.width), std::llround(output.height)};
    } catch (const std::exception&) {
        return {};
    }
}

// The metadata written into the item's full-size output.
PropertyDict outputMetadata(const Item& item, const ProcessParams& effective, const ImageGeometry& geometry,
                            const MetadataValues& values) {
    const PropertyDict source = readSourceProperties(item.volatileURL()->tmpURL());
    return preparedMetadata(effective.metadata, source, values, hidesContent(geometry.redactions),
                            effective.compression.format);
}

// The forecast of the full output's bytes (SizeForecast.h); nothing where it is not forecast.
std::optional<ForecastSize> forecastItem(const Item& item, const ProcessParams& settings, const MetadataValues& values) {
    try {
        const ImageGeometry geometry = pluff::geometry(item, settings);
        const ProcessParams effective = settings.effective();
        const auto& file = item.volatileURL()->tmpURL();
        if (pluff::refusedOutputReason(Image::probe(file).size, geometry, effective)) return std::nullopt;
        // Read many times, band by band: decoded and rendered once, into memory.
        const Image rendered = renderProcessedFile(file, geometry, effective, values.text, false);
        if (!forecastsSize(rendered.size(), effective.compression)) return std::nullopt;
        const Image picture(rendered.vips().copy_memory());
        const auto bytes =
            forecastEncodedSize(picture, effective.compression, outputMetadata(item, effective, geometry, values));
        if (!bytes) return std::nullopt;
        return ForecastSize{*bytes, picture.size(), geometry};
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// `encode` and `encodeReduced`: the full output with its metadata, or one kept to a longest side
// without any.
std::optional<EncodedImage> encodeItem(const Item& item, const ProcessParams& settings, const MetadataValues& values,
                                       std::optional<std::int64_t> longestSide, const CancellationTest& isCancelled,
                                       std::string* failure = nullptr) {
    if (isCancelled && isCancelled()) return std::nullopt;
    if (!readsWorkingCopy(item)) return std::nullopt;
    if (isCancelled && isCancelled()) return std::nullopt;

    // What the user is told of a failure of the image itself, naming the original rather than
    // the working copy the decoders read; nothing is said of the others.
    const auto failed = [&item, failure](std::string why) -> std::optional<EncodedImage> {
        const VolatileFileURL& copy = *item.volatileURL();
        const std::string working = "“" + copy.tmpURL().filename().string() + "”";
        if (const auto at = why.find(working); at != std::string::npos && copy.originalURL())
            why.replace(at, working.size(), "“" + copy.originalURL()->filename().string() + "”");
        logs::encoding().error("Not encoded: " + why);
        if (failure) *failure = why;
        return std::nullopt;
    };
    // A decoder that lost data fails the encode, whether the encode then failed or not.
    const DecodeWatch decodes;
    try {
        const ImageGeometry geometry = pluff::geometry(item, settings);
        const ProcessParams effective = settings.effective();
        // An output the encoder would refuse is never rendered.
        if (auto refused = pluff::refusedOutputReason(Image::probe(item.volatileURL()->tmpURL()).size, geometry, effective))
            return failed("Pluff couldn’t process this image: " + *refused);
        // Encoded once: the working copy may be decoded in one pass.
        Image picture =
            renderProcessedFile(item.volatileURL()->tmpURL(), geometry, effective, values.text, true, longestSide);
        if (!hasDrawableExtent(picture)) {
            if (auto damaged = decodes.failure()) return failed(*damaged);
            return std::nullopt;
        }

        CompressionParams compression = effective.compression;
        PropertyDict metadata;
        if (longestSide) {
            if (compression.algorithm != CompressionAlgorithm::pngquant) compression.algorithm = CompressionAlgorithm::none;
            // A stand-in shown for a moment: AVIF at its quickest speed, the same quality.
            compression.compressionStrength = 0;
        } else {
            metadata = outputMetadata(item, effective, geometry, values);
        }
        std::optional<Bytes> data = encodeRenderedImage(picture, compression, metadata);
        if (auto damaged = decodes.failure()) return failed(*damaged);
        if (!data) return std::nullopt;
        return EncodedImage{std::move(*data), std::move(picture), settings.compression.format, geometry};
    } catch (const Error& error) {
        if (auto damaged = decodes.failure()) return failed(*damaged);
        // A picture too large for the memory its decode would hold.
        if (error.kind() == "imageTooLarge") return failed(error.message());
        // A redaction that could not be drawn: no output rather than one showing what was hidden.
        return std::nullopt;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Makes the forecast of an encode under way in its own turn for memory, and tells it to the
// request and to the callers waiting for that encode. False when cancelled first.
bool tellForecast(const Item& item, const ProcessParams& settings, const MetadataValues& values, PixelSize size,
                  const std::function<bool()>& cancelled, const EncodeRequest& request, EncodeUnderWay& mine) {
    RenderMemory::Lease lease = RenderMemory::shared().acquire(
        forecastMemoryNeeded(size.width * size.height, settings.effective().compression), cancelled,
        RenderTurn::forecast);
    if (!lease) return false;
    const std::optional<ForecastSize> forecast = forecastItem(item, settings, values);
    lease.release();
    if (cancelled()) return false;
    if (!forecast) return true;
    {
        std::lock_guard lock(underWayMutex);
        mine.forecast = forecast;
    }
    underWayEnded.notify_all();
    request.forecast(*forecast);
    return true;
}

} // namespace

std::optional<EncodedImage> ProcessedImageEncoder::encode(const Item& item, const ProcessParams& settings,
                                                          const MetadataValues& values,
                                                          const CancellationTest& isCancelled, std::string* failure) {
    return encodeItem(item, settings, values, std::nullopt, isCancelled, failure);
}

std::optional<EncodedImage> ProcessedImageEncoder::encodeReduced(const Item& item, const ProcessParams& settings,
                                                                 const MetadataValues& values, std::int64_t longestSide,
                                                                 const CancellationTest& isCancelled) {
    return encodeItem(item, settings, values, longestSide, isCancelled);
}

std::optional<std::string> ProcessedImageEncoder::refusedOutputReason(const Item& item, const ProcessParams& settings) {
    try {
        const PixelSize size = Image::probe(item.volatileURL()->tmpURL()).size;
        return pluff::refusedOutputReason(size, pluff::geometry(item, settings), settings);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

void ProcessedImageEncoder::prepareAnalyses(Item& item, const ProcessParams& effective, ItemAnalysers& analysers) {
    item.prepareAnalyses(effective, analysers, Item::fullSizeBarcodeSearchSetting());
}

std::optional<Image> ProcessedImageEncoder::processedImage(Item& item, const ProcessParams& settings,
                                                           ItemAnalysers& analysers) {
    followEffectPacks();
    const ProcessParams effective = settings.effective();
    if (!readsWorkingCopy(item)) return std::nullopt;
    if (!isMainThread()) prepareAnalyses(item, effective, analysers);
    try {
        const ImageGeometry geometry = pluff::geometry(item, effective);
        // No variable map: the saved custom variables fill the variable tags.
        const ExportTextValues textValues =
            effective.exportTextValues(std::chrono::system_clock::now(), std::nullopt, [] {
                const QSettings saved;
                return CustomVariableStore::variableValues(saved);
            });
        return renderProcessedFile(item.volatileURL()->tmpURL(), geometry, effective, textValues, false);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

EncodeCache& ProcessedImageEncoder::cache() {
    static EncodeCache shared(EncodeCache::byteLimit(EncodeCache::physicalMemory()));
    followEffectPacks();
    return shared;
}

std::optional<EncodedImage> ProcessedImageEncoder::cachedEncoding(const Item& item, const ProcessParams& settings,
                                                                  const std::optional<MetadataValues>& values) {
    return cache().cachedEncoding(item, settings, values);
}

std::optional<Bytes> ProcessedImageEncoder::cachedData(const Item& item, const ProcessParams& settings) {
    return cache().cachedData(item, settings);
}

void ProcessedImageEncoder::storeEncoding(const EncodedImage& encoded, const Item& item, const ProcessParams& settings,
                                          const MetadataValues& values) {
    cache().storeEncoding(encoded, item, settings, values);
}

std::optional<EncodedImage> ProcessedImageEncoder::cachedOrEncode(const Item& item, const ProcessParams& settings,
                                                                  const MetadataValues& values,
                                                                  const CancellationTest& isCancelled,
                                                                  const EncodeRequest& request) {
    if (auto cached = cachedEncoding(item, settings, values)) return cached;
    const auto cancelled = [&isCancelled] { return isCancelled && isCancelled(); };
    if (cancelled()) return std::nullopt;
    auto mine = std::make_shared<EncodeUnderWay>();
    mine->item = item.id();
    mine->settings = settings;
    mine->values = values;
    {
        std::unique_lock lock(underWayMutex);
        const auto same = std::find_if(underWay.begin(), underWay.end(), [&](const auto& other) {
            return other->item == item.id() && other->settings.sameEncodedOutput(settings) && other->values == values;
        });
        if (same != underWay.end()) {
            const std::shared_ptr<EncodeUnderWay> other = *same;
            bool told = false;
            ++other->waiting;
            const auto stopWaiting = qScopeGuard([&other] { --other->waiting; });
            while (!other->done && !cancelled()) {
                if (!told && other->forecast && request.forecast) {
                    const ForecastSize forecast = *other->forecast;
                    told = true;
                    lock.unlock();
                    request.forecast(forecast);
                    lock.lock();
                    continue;
                }
                underWayEnded.wait_for(lock, std::chrono::milliseconds(20));
            }
            lock.unlock();
            if (auto cached = cachedEncoding(item, settings, values)) return cached;
            if (cancelled()) return std::nullopt;
            lock.lock();
        }
        underWay.push_back(mine);
    }
    const auto ended = qScopeGuard([&mine] {
        {
            std::lock_guard lock(underWayMutex);
            mine->done = true;
            std::erase(underWay, mine);
        }
        underWayEnded.notify_all();
    });
    // The window's full-size renders share one memory budget; a render superseded while it
    // waits for its turn never starts. A slow encode's quick figure takes its turn first.
    const PixelSize size = outputSize(item, settings);
    const ProcessParams effective = settings.effective();
    const CompressionParams& compression = effective.compression;
    if (request.forecast && forecastsSize(size, compression)) {
        if (!tellForecast(item, settings, values, size, cancelled, request, *mine)) return std::nullopt;
    }
    RenderMemory::Lease lease;
    if (request.sharesRenderMemory) {
        lease = RenderMemory::shared().acquire(renderMemoryNeeded(size.width * size.height, compression), cancelled,
                                               request.turn);
        if (!lease) return std::nullopt;
    }
    std::optional<EncodedImage> encoded;
    // An encode abandoned part-way gives its memory and processors to the renders that replace
    // it, unless another caller still waits for it. Once abandoned, whatever it gives is dropped.
    std::atomic<bool> abandoned{false};
    {
        const EncodeAbortScope abortable([&] {
            if (!abandoned && cancelled() && mine->waiting.load() == 0) abandoned = true;
            return abandoned.load();
        });
        encoded = encode(item, settings, values, isCancelled, request.failure);
    }
    if (!encoded || abandoned) return std::nullopt;
    // A render cancelled while it encoded is not kept, unless another caller waits for it.
    if (cancelled()) {
        if (mine->waiting.load() > 0) storeEncoding(*encoded, item, settings, values);
        return std::nullopt;
    }
    storeEncoding(*encoded, item, settings, values);
    return encoded;
}

void ProcessedImageEncoder::retainEncodings(const std::vector<std::shared_ptr<Item>>& items,
                                            const ProcessParams& settings) {
    cache().retainEncodings(items, settings);
}

void ProcessedImageEncoder::invalidateEncodings(std::string_view effectID) {
    advanceOutputSizeGeneration();
    cache().invalidateEncodings({std::string(effectID)});
}

void ProcessedImageEncoder::invalidateEncodings(const std::vector<std::string>& effectIDs) {
    advanceOutputSizeGeneration();
    cache().invalidateEncodings(effectIDs);
}

} // namespace pluff
