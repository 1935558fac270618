/*
 * Encodes the outputs of an export for one set of processing settings and passes finished results
 * on as size estimates. The encoder works out the effective settings once, and its cache lookup
 * and its encode both use that copy with the same metadata values. The bytes of a result travel in
 * its public data, while the geometry and settings sit in a detail type that only the functions
 * here can read back. A failure text noted during an encode waits under a lock until the refusal
 * reason is asked for. The estimator link joins bytes and detail again before handing them over.
 */
#include "Pluff/Export/ProcessedExport.h"

#include "Pluff/Encode/ItemGeometry.h"

#include "Pluff/Encode/ProcessedImageEncoder.h"
#include "Pluff/Estimates/ImageListSizeEstimator.h"
#include "Pluff/Items/FileDates.h"


namespace pluff {

// The settings are made effective once and every field is read from that copy, so the parts of the
// result cannot disagree with each other.
ExportSettings exportSettings(const ProcessParams& settings) {
    const ProcessParams effective = settings.effective();
    ExportSettings result;
    result.item = effective;
    result.date = effective.metadata.write.date;
    result.overwrite = effective.exportParams.overwrite;
    result.retainDates = effective.retainDates;
    result.usesDescriptions = effective.usesDescriptions();
    return result;
}

MetadataValues exportMetadataValues(const Item& item, const ProcessParams& effective, const ExportItem& output,
                                    const ExportBatch& batch) {
    return item.metadataValues(effective, output.filename, batch.date, int(output.metadataSequence), batch.variables);
}

std::optional<MetadataDate> sourceCaptureDate(const Item& item) {
    return MetadataDateFormat::captureDate(readSourceProperties(item.volatileURL()->tmpURL()));
}

namespace {

// The encoding behind an export result: the picture and geometry, its bytes moved to the result.
struct Detail {
    EncodedImage encoded;
    std::shared_ptr<const ProcessParams> settings;
};

ExportEncodingPtr wrap(EncodedImage encoded, const std::shared_ptr<const ProcessParams>& settings) {
    auto result = std::make_shared<ExportEncoding>();
    result->data = std::move(encoded.data);
    // The bytes are held once, in the result. The picture kept in the detail has empty data from
    // here on, and whoever needs it whole must put the bytes back, as takeExportResult does.
    encoded.data.clear();
    result->detail = Detail{std::move(encoded), settings};
    return result;
}

const Detail* detailOf(const ExportEncodingPtr& encoding) {
    // The pointer form of any_cast gives null instead of throwing when the detail is empty or of
    // another type, so results of other encoders are told apart here.
    return encoding ? std::any_cast<Detail>(&encoding->detail) : nullptr;
}

} // namespace

// The item settings are built from the effective ones, so effective_ must stay declared before
// item_. A null analysers pointer falls back to the core ones.
ProcessedExportEncoder::ProcessedExportEncoder(const ProcessParams& settings, std::shared_ptr<ItemAnalysers> analysers)
    : settings_(std::make_shared<const ProcessParams>(settings)), effective_(settings.effective()), item_(effective_),
      analysers_(analysers ? std::move(analysers) : coreItemAnalysers()) {}

void ProcessedExportEncoder::prepareAnalyses(Item& item) {
    ProcessedImageEncoder::prepareAnalyses(item, item_, *analysers_);
}

ExportEncodingPtr ProcessedExportEncoder::cachedEncoding(const ExportItem& output, const ExportBatch& batch) {
    auto cached = ProcessedImageEncoder::cachedEncoding(*output.item, effective_,
                                                        exportMetadataValues(*output.item, effective_, output, batch));
    return cached ? wrap(std::move(*cached), settings_) : nullptr;
}

ExportEncodingPtr ProcessedExportEncoder::encode(const ExportItem& output, const ExportBatch& batch,
                                                 const std::function<bool()>& isCancelled) {
    // An estimate or preview encoding the same output takes it to its end for the export too.
    std::string failure;
    EncodeRequest request;
    request.sharesRenderMemory = false;
    request.failure = &failure;
    auto encoded = ProcessedImageEncoder::cachedOrEncode(
        *output.item, effective_, exportMetadataValues(*output.item, effective_, output, batch), isCancelled, request);
    // Only an encode that left a text is noted. One that ends without a result or a text adds no
    // entry, and a newer failure of the same item replaces the older one.
    if (!encoded && !failure.empty()) {
        std::lock_guard lock(failuresLock_);
        failures_[output.item->id()] = failure;
    }
    return encoded ? wrap(std::move(*encoded), settings_) : nullptr;
}

std::optional<std::string> ProcessedExportEncoder::refusalReason(const ExportItem& output, const ExportBatch&) {
    {
        std::lock_guard lock(failuresLock_);
        // Extracting removes the entry, so a failure is reported once and cannot be mistaken for
        // the result of a later encode. It comes before the size check, which runs after the lock
        // is released.
        if (auto failed = failures_.extract(output.item->id())) return std::move(failed.mapped());
    }
    auto refused = ProcessedImageEncoder::refusedOutputReason(*output.item, effective_);
    if (!refused) return std::nullopt;
    return "Pluff couldn’t process this image: " + *refused;
}

void ProcessedExportEncoder::storeEncoding(const ExportEncodingPtr&, const ExportItem&, const ExportBatch&) {
    // `encode` kept its encoding in the shared cache already.
}

// The pointer leads into the result, so it is valid only while the encoding is kept alive. The
// same holds for encodedSettings.
const EncodedImage* ProcessedExportEncoder::encodedImage(const ExportEncodingPtr& encoding) {
    const Detail* detail = detailOf(encoding);
    return detail ? &detail->encoded : nullptr;
}

const ProcessParams* ProcessedExportEncoder::encodedSettings(const ExportEncodingPtr& encoding) {
    const Detail* detail = detailOf(encoding);
    return detail ? detail->settings.get() : nullptr;
}

void SizeEstimatorLink::beginExportHold() { estimator_.beginExportHold(); }
void SizeEstimatorLink::endExportHold() { estimator_.endExportHold(); }
void SizeEstimatorLink::markExternal(const Item& item) { estimator_.markExternal(item); }
void SizeEstimatorLink::releaseExternal(const Item& item) { estimator_.releaseExternal(item); }

void SizeEstimatorLink::takeExportResult(const Item& item, const ExportEncodingPtr& encoding) {
    const EncodedImage* encoded = ProcessedExportEncoder::encodedImage(encoding);
    const ProcessParams* settings = ProcessedExportEncoder::encodedSettings(encoding);
    // A missing result, or one from another encoder, is still passed on, as nothing with the
    // default settings, so the estimator hears about the item either way.
    if (!encoded || !settings) {
        estimator_.takeExportResult(item, std::nullopt, ProcessParams::defaults());
        return;
    }
    // The detail is shared and constant, so the picture is copied and the bytes are added to the
    // copy.
    EncodedImage whole = *encoded;
    whole.data = encoding->data;
    estimator_.takeExportResult(item, whole, *settings);
}

} // namespace pluff
