/*
 * Builds both sides of the comparison for one item and keeps the after side in step with the
 * assigned settings. The before side is loaded in the constructor. setSettings blanks the after
 * side and starts the debounce, renderSettled turns the waiting settings into a queued operation,
 * and that operation renders, encodes and decodes on the queue before handing its result to
 * publish on the main thread. The counter request_ ties these steps together: a result is shown
 * only if nothing has advanced the counter since its operation was queued.
 */
#include "Pluff/Preview/ItemProcessor.h"

#include "Pluff/Encode/ItemGeometry.h"
#include "Pluff/Encode/RenderSteps.h"
#include "Pluff/Preview/SampleImage.h"
#include "PluffCore/Base/Error.h"
#include "PluffCore/Base/Values.h"
#include "PluffCore/Encoding/FormatEncoders.h"

#include <QPointer>

#include <cmath>
#include <limits>

namespace pluff {

namespace {

std::string binaryText(std::uint64_t bytes) {
    // Capped before the signed cast, since a count above the int64 maximum would otherwise turn
    // negative.
    return binaryString(static_cast<std::int64_t>(std::min<std::uint64_t>(bytes, std::numeric_limits<std::int64_t>::max())));
}

// The after result of one encoding; decodes on the calling thread.
ProcessedResult afterResult(const CompressionResult& encoded) {
    ProcessedResult result;
    result.format = std::string(title(encoded.compression.format));
    result.displayImage = encoded.image();
    // The caption describes the decoded picture, so bytes that do not decode still get a size but
    // no dimensions.
    if (result.displayImage) result.dimensions = pixelSizeDescription(*result.displayImage);
    if (encoded.data) {
        result.size = encoded.data->size();
        result.dataSize = binaryText(result.size);
    }
    return result;
}

} // namespace

// The id takes part, and each new result draws a random one, so two results built separately
// differ even with the same pixels; only copies compare equal.
bool ProcessedResult::operator==(const ProcessedResult& other) const {
    auto sameImage = [](const std::optional<Image>& a, const std::optional<Image>& b) {
        return a.has_value() == b.has_value() && (!a || a->isSame(*b));
    };
    return id == other.id && format == other.format && sameImage(picture, other.picture) &&
           sameImage(displayImage, other.displayImage) && size == other.size && dataSize == other.dataSize &&
           dimensions == other.dimensions;
}

std::optional<Image> CompressionResult::image() const {
    if (!data || data->empty()) return std::nullopt;
    // libvips evaluates lazily, so copy_memory forces the pixels to be computed here. A decoding
    // failure therefore surfaces inside this try and not later, when the view draws.
    try {
        // Decoded here, so the view never decodes on the main thread.
        return Image(Image::load(*data).vips().copy_memory());
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::string pixelSizeDescription(const Image& image) {
    return std::to_string(image.width()) + " x " + std::to_string(image.height());
}

std::optional<Bytes> previewEncode(const Image& image, const CompressionParams& compression) {
    return previewEncodedInFormat(image, compression);
}

// The item is copied rather than moved into the first argument because a sibling argument reads it
// too, and the order in which arguments are evaluated is not fixed.
ItemProcessor::ItemProcessor(std::shared_ptr<Item> item, QObject* parent)
    : ItemProcessor(item, defaultPreviewRender(item ? std::optional(item->volatileURL()->tmpURL()) : std::nullopt),
                    OperationQueue::serialPreview(), 0.3, TimerSource::qt(), parent) {}

ItemProcessor::ItemProcessor(std::shared_ptr<Item> item, PreviewRender render, OperationQueue& queue,
                             double debounce, TimerSource& timers, QObject* parent)
    : QObject(parent), item_(std::move(item)), render_(std::move(render)), queue_(queue),
      debounceDelay_(delayFromSeconds(debounce)), debounce_(timers.makeTimer([this] { renderSettled(); })) {
    // Runs during construction, when nobody outside can be connected to beforeChanged yet; the
    // creator reads before() instead.
    load();
}

ItemProcessor::~ItemProcessor() = default;

void ItemProcessor::load() {
    try {
        picture_ = item_ ? Image::load(item_->volatileURL()->tmpURL()) : sampleImage();
    } catch (const Error&) {
        return; // both sides stay empty
    }
    ProcessedResult before;
    before.picture = picture_;
    before.displayImage = picture_;
    before.dimensions = pixelSizeDescription(*picture_);
    before_ = std::move(before);
    emit beforeChanged();
}

// Each signal is sent only if its value was set, so clearing twice is silent. The encoded data
// goes first: during afterDataChanged, after() still returns the old result.
void ItemProcessor::clearAfter() {
    if (afterData_) {
        afterData_.reset();
        emit afterDataChanged();
    }
    if (after_) {
        after_.reset();
        emit afterChanged();
    }
}

void ItemProcessor::setSettings(std::optional<ProcessParams> settings) {
    settings_ = std::move(settings);
    // Disowns a render already queued or running. Without this its result could arrive during the
    // debounce and fill the side just cleared.
    ++request_;
    clearAfter();
    if (!settings_) {
        // Settings taken away: a render still waiting for the debounce is dropped too.
        debounce_->stop();
        pending_.reset();
        return;
    }
    pending_ = settings_->effective();
    debounce_->start(debounceDelay_);
}

void ItemProcessor::renderSettled() {
    // Without a loaded picture there is nothing to render, so an unreadable source ends here for
    // every assignment.
    if (!pending_ || !picture_) return;
    ProcessParams settings = std::move(*pending_);
    pending_.reset();
    const std::optional<std::string> format = std::string(title(settings.compression.format));
    // The format is announced before the render is queued, so its title is available while the
    // after side is still blank.
    if (format != afterFormat_) {
        afterFormat_ = format;
        emit afterFormatChanged();
    }
    // Needed although setSettings has cleared already: a direct call of schedule during the
    // debounce may have published a result since.
    clearAfter();
    schedule(*picture_, settings);
}

// The operation captures copies and touches no member on the worker thread; self is dereferenced
// only on the main thread, where it is null once the processor is gone. For the counter, a first
// setSettings makes it 1 and the render takes 2; another assignment makes it 3, and publish then
// drops result 2.
void ItemProcessor::schedule(const Image& picture, const ProcessParams& settings) {
    queue_.cancelAllOperations();
    const std::uint64_t request = ++request_;
    QPointer<ItemProcessor> self(this);
    queue_.addOperation([self, request, picture, effective = settings.effective(), item = item_,
                         render = render_](Operation& operation) {
        if (operation.isCancelled()) return;
        const ImageGeometry geometry = item ? pluff::geometry(*item, effective) : ImageGeometry{};
        // Stays empty if the render throws, and the empty image goes on to the encoder in place of
        // the unrendered picture.
        Image rendered;
        try {
            rendered = render ? render(picture, effective, geometry) : picture;
        } catch (const std::exception&) {
            // A redaction that could not be drawn: nothing is shown rather than hidden content.
        }
        // Cancellation is looked at between the slow steps, so a superseded operation stops at the
        // next check rather than in the middle of a step.
        if (operation.isCancelled()) return;
        auto encoded = std::make_shared<CompressionResult>();
        encoded->compression = effective.compression;
        if (operation.isCancelled()) return;
        encoded->data = previewEncode(rendered, effective.compression);
        if (operation.isCancelled()) return;
        ProcessedResult result = afterResult(*encoded);
        runOnMainThread([self, request, encoded = std::move(encoded), result = std::move(result)]() mutable {
            if (self) self->publish(request, std::move(encoded), std::move(result));
        });
    });
}

void ItemProcessor::publish(std::uint64_t request, std::shared_ptr<const CompressionResult> data,
                            ProcessedResult result) {
    if (request != request_) return; // newer settings were assigned meanwhile
    afterData_ = std::move(data);
    emit afterDataChanged();
    if (after_ != result) {
        after_ = std::move(result);
        emit afterChanged();
    }
}

PreviewRender defaultPreviewRender(std::optional<std::filesystem::path> workingCopy) {
    return [workingCopy](const Image& picture, const ProcessParams& effective, const ImageGeometry& geometry) {
        // No tag values: watermark texts show their tags as typed.
        if (workingCopy) {
            try {
                // Encoded once by the preview's encoder.
                return renderProcessedFile(*workingCopy, geometry, effective, ExportTextValues(), true);
            } catch (const Error& error) {
                // A failed redaction must not reach the fallback below. Rethrown, it ends in the
                // catch of schedule, which leaves the render empty; other errors fall back to the
                // loaded picture.
                if (error.kind() == "redactionFailed") throw;
            }
        }
        return renderProcessedImage(picture, geometry, effective, ExportTextValues());
    };
}

} // namespace pluff

// Compiled here rather than with the other meta-object code, after glib's headers.
#include "moc_ItemProcessor.cpp"
