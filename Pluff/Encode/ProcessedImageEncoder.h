#pragma once
// The one render-and-encode step: an item's working copy, processed by a set of settings and
// encoded in their output format. Export, size estimates, the clipboard copy, the compressed side
// of the preview and the watched folders all call it, so one item under one set of settings gives
// the same bytes on every path. The steps themselves are in RenderSteps.h.
//
// - Failures are absent results, never thrown errors; callers word their own messages.
// - `encode` and `encodeReduced` ask for cancellation exactly twice: before the working copy is
//   opened and right after it has been read; once rendering has begun they run to its end.
//   `cachedOrEncode` also lets the slow encoders stop part-way (EncodeAbort.h) once it is
//   cancelled and no other caller waits for its result.
// - Any thread, several at once; the operations hold no lock of their own except the encode
//   cache's, which is always taken before an item's locks.
//
// The encode cache keeps the latest encoding of each item, with everything that decided its
// bytes, so an encoding made for one purpose serves the others. It is process-wide, bounded by a
// byte budget (physical memory / 16, within 256 MiB…1 GiB) and trimmed to 90 % of it, least
// recently used first. `EncodeCache` is the type; ProcessedImageEncoder owns the shared one.

#include "Pluff/Analysis/ItemAnalysers.h"
#include "Pluff/Encode/RenderMemory.h"
#include "Pluff/Encode/RenderSteps.h"
#include "Pluff/Items/Item.h"

#include "PluffCore/Base/PropertyDict.h"
#include "PluffCore/Base/Uuid.h"
#include "PluffCore/Pixels/PixelBuffer.h"
#include "PluffCore/Compression/CompressionParams.h"
#include "PluffCore/Image/Image.h"
#include "PluffCore/Metadata/MetadataWriteParams.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace pluff {

struct EffectChoice;
struct ProcessParams;

// The result of one encode.
struct EncodedImage {
    Bytes data;                  // the complete file
    Image image;                 // the picture encoded, for its size: it may have been decoded in one
                                 // pass (RenderPlan) and not be exportable again; from the cache, a
                                 // transparent stand-in of its size
    CompressionFormat format = CompressionFormat::jpeg;
    ImageGeometry geometry;      // the geometry it was rendered with
};

// True when the work is to be abandoned.
using CancellationTest = std::function<bool()>;

// A quick figure for an encode's bytes (SizeForecast.h), with the picture it is for.
struct ForecastSize {
    std::uint64_t bytes = 0;
    PixelSize pixels;       // the rendered picture's
    ImageGeometry geometry; // the geometry it was rendered with
};

// How a caller of cachedOrEncode waits: its render's turn for memory (RenderMemory.h) and, for a
// slow encode of a large picture, where the quick forecast of its bytes goes.
struct EncodeRequest {
    RenderTurn turn = RenderTurn::estimate;
    // Whether its own render waits for a turn in the window's render memory at all; exports keep
    // to their own bounds instead (RenderMemory.h).
    bool sharesRenderMemory = true;
    // Called at most once, on the encoding thread, before the exact bytes are known; a caller
    // that waits for another's encode of the same output hears that one's forecast. Without it
    // nothing is forecast.
    std::function<void(const ForecastSize&)> forecast;
    // When given, gets what the user is told of a failure of the image itself, as `encode` tells it.
    std::string* failure = nullptr;
};

// One stored encoding.
struct CachedEncoding {
    std::shared_ptr<const ProcessParams> settings; // as the caller passed them
    ImageGeometry geometry;
    std::filesystem::path sourceURL;               // the working copy when stored
    Bytes data;
    std::int64_t pixelWidth = 0;                   // 0 for an empty picture
    std::int64_t pixelHeight = 0;
    CompressionFormat format = CompressionFormat::jpeg;
    MetadataValues metadataValues;
    std::uint64_t lastUse = 0;                     // larger is more recent

    // The tests in order: same working copy, same encoded output for the settings, equal metadata
    // values (only when given), and the geometry the item has now under the settings.
    bool isValid(const std::filesystem::path& currentSource, const ProcessParams& settings,
                 const std::optional<MetadataValues>& values, const ImageGeometry& currentGeometry) const;
    bool isValid(const Item& item, const ProcessParams& settings, const std::optional<MetadataValues>& values) const;
};

class EncodeCache {
public:
    explicit EncodeCache(std::int64_t byteLimit);
    EncodeCache(const EncodeCache&) = delete;
    EncodeCache& operator=(const EncodeCache&) = delete;

    // physical memory / 16, at least 256 MiB and at most 1 GiB.
    static std::int64_t byteLimit(std::uint64_t physicalMemory);
    // This machine's physical memory in bytes (0 when unknown).
    static std::uint64_t physicalMemory();

    // The entry of the item when it is still valid, stamped as used; its picture is a transparent
    // stand-in of the encoded pixel size. Without values, the stored values are not compared.
    std::optional<EncodedImage> cachedEncoding(const Item& item, const ProcessParams& settings,
                                               const std::optional<MetadataValues>& values = std::nullopt);
    std::optional<Bytes> cachedData(const Item& item, const ProcessParams& settings);
    // Replaces the item's entry. An encoding larger than the whole budget is not kept (the item
    // then has no entry); otherwise older entries go, least recently used first, until the total
    // is at most 90 % of the budget. The entry just stored always stays.
    void storeEncoding(const EncodedImage& encoded, const Item& item, const ProcessParams& settings,
                       const MetadataValues& values);
    // Keeps only entries of these items that are still valid under the settings.
    void retainEncodings(const std::vector<std::shared_ptr<Item>>& items, const ProcessParams& settings);
    // Drops every entry whose settings name one of these effects, as effect or as border, whether
    // those sections are on or not.
    void invalidateEncodings(const std::vector<std::string>& effectIDs);
    // Drops every entry whose settings name any effect or border (the loaded packs changed).
    void invalidateEncodingsWithEffects();

    std::int64_t limit() const { return byteLimit_; }
    std::int64_t cachedBytes() const;
    std::size_t count() const;
    std::optional<std::uint64_t> lastUse(const Uuid& itemID) const;

private:
    void trimCache(const Uuid& keeping);
    void dropEntriesNaming(const std::function<bool(const EffectChoice&)>& matches);
    std::int64_t recount() const;

    const std::int64_t byteLimit_;
    mutable std::mutex lock_;
    std::unordered_map<Uuid, CachedEncoding> entries_;
    std::int64_t cachedBytes_ = 0;
    std::uint64_t useCounter_ = 0;
};

struct ProcessedImageEncoder {
    ProcessedImageEncoder() = delete;

    // Loads the working copy, renders it, prepares its metadata and encodes it in the settings'
    // format. Nothing when cancelled before or right after loading, when the copy cannot be read,
    // when the picture has no drawable extent, when a decoder lost data (DecodeWatch.h), or when
    // encoding fails. `failure`, when given, gets what the user is told of a failure of the image
    // itself: a refused output, a decode too large for the decode budget (Image.h), the damage a
    // decoder reported; it is left alone otherwise.
    static std::optional<EncodedImage> encode(const Item& item, const ProcessParams& settings,
                                              const MetadataValues& values, const CancellationTest& isCancelled = {},
                                              std::string* failure = nullptr);

    // A quick stand-in for `encode`, as the preview shows before the exact file is ready: the same
    // render with its output kept to `longestSide` pixels on its longer side (decoded reduced where
    // it can be), encoded in the settings' format without metadata and never cached; a PNG skips
    // its lossless optimisation (the palette one stays: it changes the pixels) and an AVIF takes
    // its encoder's quickest speed. `image` is the reduced picture. Nothing where `encode` gives nothing.
    static std::optional<EncodedImage> encodeReduced(const Item& item, const ProcessParams& settings,
                                                     const MetadataValues& values, std::int64_t longestSide,
                                                     const CancellationTest& isCancelled = {});

    // Why the item's output would be refused in the settings' format rather than written (a side
    // common decoders refuse; unreadableOutputReason), from its working copy's header and its
    // geometry: the export's notice for a failed item says it. Nothing when the output is not
    // refused or the header cannot be read.
    static std::optional<std::string> refusedOutputReason(const Item& item, const ProcessParams& settings);

    // Makes the analyses the (effective) settings need that the item lacks, honouring the user's
    // full-size barcode search setting. Slow: every render path calls it off the main thread
    // before it renders, the cache lookup included.
    static void prepareAnalyses(Item& item, const ProcessParams& effective, ItemAnalysers& analysers);

    // The processed picture without encoding. Off the main thread the analyses the settings need
    // are made first; on the main thread the item's present analyses serve. Nothing only when the
    // working copy cannot be read.
    static std::optional<Image> processedImage(Item& item, const ProcessParams& settings,
                                               ItemAnalysers& analysers = *coreItemAnalysers());

    // The shared encode cache.
    static EncodeCache& cache();
    static std::optional<EncodedImage> cachedEncoding(const Item& item, const ProcessParams& settings,
                                                      const std::optional<MetadataValues>& values = std::nullopt);
    static std::optional<Bytes> cachedData(const Item& item, const ProcessParams& settings);
    static void storeEncoding(const EncodedImage& encoded, const Item& item, const ProcessParams& settings,
                              const MetadataValues& values);
    // The cache's encoding when still valid for these values, else the one another caller has
    // under way for the same output and values (waited for), else a new encoding stored in the
    // cache. Nothing when the encode gives nothing, or when cancellation is reported before or
    // after it (a cancelled encoding is not stored). Before a slow encode, the request's forecast
    // hears a quick figure.
    static std::optional<EncodedImage> cachedOrEncode(const Item& item, const ProcessParams& settings,
                                                      const MetadataValues& values,
                                                      const CancellationTest& isCancelled = {},
                                                      const EncodeRequest& request = {});
    static void retainEncodings(const std::vector<std::shared_ptr<Item>>& items, const ProcessParams& settings);
    // An effect's recipe changed: items' cached output sizes are recomputed and every encoding that
    // names the effect goes. Effects compare by id.
    static void invalidateEncodings(std::string_view effectID);
    // Effect packs were loaded, replaced or removed: every encoding naming one of their effects goes.
    // The shared cache also follows effectPacksChanged() (EffectsParams.h) by itself: every
    // encoding that names an effect or a border goes, and output sizes are recomputed.
    static void invalidateEncodings(const std::vector<std::string>& effectIDs);
};

// The source metadata of an image file as a property dictionary: readImageProperties
// (PluffCore/Metadata/SourceMetadata.h) unless another reader is installed (tests install fakes).
using SourcePropertiesReader = std::function<PropertyDict(const std::filesystem::path& path)>;
void setSourcePropertiesReader(SourcePropertiesReader reader);
PropertyDict readSourceProperties(const std::filesystem::path& path);

} // namespace pluff
