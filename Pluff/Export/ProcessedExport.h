#pragma once
// An export of one set of processing settings: what planning and writing read of the effective
// copy, the metadata values of each output, and the render-and-encode step with the shared encode
// cache (ProcessedImageEncoder). Any thread.

#include "Pluff/Encode/ProcessedImageEncoder.h"
#include "Pluff/Export/ExportOperation.h"
#include "Pluff/Params/ProcessParams.h"
#include "PluffCore/Metadata/MetadataWriteParams.h"

#include <memory>
#include <mutex>
#include <unordered_map>

namespace pluff {

// What an export reads of `settings` (made effective here).
ExportSettings exportSettings(const ProcessParams& settings);

// The metadata values of one output: the text-tag values always; when the metadata section writes
// values, also the title and caption it asks for (text fields only; a new-name title takes the
// planned name), the original's file date for the `fromFile` mode, the sequence for a set date
// with one second per image and the place names of the location settings.
MetadataValues exportMetadataValues(const Item& item, const ProcessParams& effective, const ExportItem& output,
                                    const ExportBatch& batch);

// Its encodes go through the shared cache (ProcessedImageEncoder::cachedOrEncode): an encoding of
// the same output done or under way for the size estimates or the preview is taken, and what it
// encodes is kept there for them.
class ProcessedExportEncoder final : public ExportEncoder {
public:
    // `analysers` run the analyses the settings need that an item lacks (tests hand fakes).
    explicit ProcessedExportEncoder(const ProcessParams& settings,
                                    std::shared_ptr<ItemAnalysers> analysers = coreItemAnalysers());

    void prepareAnalyses(Item& item) override;
    ExportEncodingPtr cachedEncoding(const ExportItem& output, const ExportBatch& batch) override;
    ExportEncodingPtr encode(const ExportItem& output, const ExportBatch& batch,
                             const std::function<bool()>& isCancelled) override;
    void storeEncoding(const ExportEncodingPtr& encoding, const ExportItem& output,
                       const ExportBatch& batch) override;
    // Why the output was refused by its size, or why its last encode here failed for a reason of
    // the image (damaged data, a decode too large: ProcessedImageEncoder::encode).
    std::optional<std::string> refusalReason(const ExportItem& output, const ExportBatch& batch) override;

    // The encoding behind an export result and the settings it was made with.
    static const EncodedImage* encodedImage(const ExportEncodingPtr& encoding);
    static const ProcessParams* encodedSettings(const ExportEncodingPtr& encoding);

private:
    const std::shared_ptr<const ProcessParams> settings_; // as given
    const ProcessParams effective_;
    const ProcessParams item_;
    std::shared_ptr<ItemAnalysers> analysers_;
    std::mutex failuresLock_;
    std::unordered_map<Uuid, std::string> failures_; // by item, until asked for
};

class ImageListSizeEstimator;

// The shared size estimator as exports use it; export results reach it as estimates when they
// were made by a ProcessedExportEncoder.
class SizeEstimatorLink final : public ExportEstimates {
public:
    explicit SizeEstimatorLink(ImageListSizeEstimator& estimator) : estimator_(estimator) {}
    void beginExportHold() override;
    void endExportHold() override;
    void markExternal(const Item& item) override;
    void releaseExternal(const Item& item) override;
    void takeExportResult(const Item& item, const ExportEncodingPtr& encoding) override;

private:
    ImageListSizeEstimator& estimator_;
};

} // namespace pluff
