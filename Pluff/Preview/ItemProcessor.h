#pragma once
// The two sides of the split before/after preview for one image.
//
// - Before: the picture as loaded (the item's working copy, upright; without an item the drawn
//   sample image), loaded once when the processor is made.
// - After: that picture rendered with the settings the owner assigns, encoded in the format they
//   choose (no metadata, no lossless PNG optimisation; the palette PNG is quantised), decoded
//   again for display, with the encoded size and pixel size as captions.
// - Every assignment of settings blanks the after side at once; only settings that stay for the
//   debounce (0.3 s) are rendered, and a new render cancels the preview work in progress. A
//   result that arrives after a newer assignment is dropped.
// - Renders run on the shared preview queue (one at a time across all processors); the after
//   side changes on the main thread only. Nothing is reported as an error: an unreadable source
//   leaves both sides empty, an encoder failure gives an after result of size 0 with no image.

// The item and settings headers reach glib (through libvips), whose members are named like
// Qt's keywords: they come before any Qt header.
#include "Pluff/Items/Item.h"
#include "Pluff/Params/ProcessParams.h"
#include "PluffCore/Pixels/PixelBuffer.h"
#include "PluffCore/Image/Image.h"

#include "Pluff/Runtime/OperationQueue.h"
#include "Pluff/Runtime/Timers.h"

#include <QObject>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace pluff {

// One side of the comparison.
struct ProcessedResult {
    Uuid id = Uuid::random();
    std::optional<std::string> format;     // the output format's title; after side only
    std::optional<Image> picture;          // the loaded picture; before side only
    std::optional<Image> displayImage;     // what the view draws
    std::uint64_t size = 0;                // encoded bytes; 0 on the before side
    std::optional<std::string> dataSize;   // `size` in binary units; none without bytes
    std::optional<std::string> dimensions; // "1200 x 800" of `displayImage`
    // All fields equal, images compared as the same image.
    bool operator==(const ProcessedResult& other) const;
};

// One encoding of the after side.
struct CompressionResult {
    Uuid id = Uuid::random();
    CompressionParams compression;
    std::optional<Bytes> data; // none when the encoder gave nothing
    // The bytes decoded for display; none without bytes or when they do not decode.
    std::optional<Image> image() const;
};

// The pixel size text of a picture: width, " x ", height.
std::string pixelSizeDescription(const Image& image);

// The render steps of the after side: the picture with the effective settings and the geometry,
// watermark text tags left as typed. Runs on the preview queue's thread.
using PreviewRender = std::function<Image(const Image& picture, const ProcessParams& effective, const ImageGeometry& geometry)>;
// With a working copy, the render decodes it as RenderPlan says (reduced when the output is
// smaller, in one pass for the one encode), so the first after pixels of a large picture never
// wait for a full-size decode; the picture serves when the copy cannot be read.
PreviewRender defaultPreviewRender(std::optional<std::filesystem::path> workingCopy = std::nullopt);

// The preview's encoder: the format's preview encode (FormatEncoders.h), without metadata; a PNG
// plain, or quantised when the algorithm is the palette one and that succeeds.
std::optional<Bytes> previewEncode(const Image& image, const CompressionParams& compression);

class ItemProcessor : public QObject {
    Q_OBJECT
public:
    // Loads and publishes the before side before it returns. Main thread.
    explicit ItemProcessor(std::shared_ptr<Item> item, QObject* parent = nullptr);
    // The same with its render step, queue, debounce (seconds) and timers given.
    ItemProcessor(std::shared_ptr<Item> item, PreviewRender render, OperationQueue& queue, double debounce,
                  TimerSource& timers = TimerSource::qt(), QObject* parent = nullptr);
    ~ItemProcessor() override;

    const std::shared_ptr<Item>& item() const { return item_; }
    const std::optional<ProcessParams>& settings() const { return settings_; }
    // Asks for a new after side; none clears it and renders nothing.
    void setSettings(std::optional<ProcessParams> settings);

    const std::optional<ProcessedResult>& before() const { return before_; }
    const std::optional<ProcessedResult>& after() const { return after_; }
    const std::shared_ptr<const CompressionResult>& afterData() const { return afterData_; }
    const std::optional<std::string>& afterFormat() const { return afterFormat_; }
    // The loaded picture every render starts from.
    const std::optional<Image>& beforePicture() const { return picture_; }

    // Cancels the preview work in progress and queues one render-and-encode of the picture.
    void schedule(const Image& picture, const ProcessParams& settings);

signals:
    void beforeChanged();
    void afterChanged();
    void afterDataChanged();
    void afterFormatChanged();

private:
    void load();
    void clearAfter();
    void renderSettled();
    void publish(std::uint64_t request, std::shared_ptr<const CompressionResult> data, ProcessedResult result);

    std::shared_ptr<Item> item_;
    std::optional<ProcessParams> settings_;
    std::optional<ProcessParams> pending_; // effective settings waiting for the debounce
    std::optional<ProcessedResult> before_;
    std::optional<ProcessedResult> after_;
    std::shared_ptr<const CompressionResult> afterData_;
    std::optional<std::string> afterFormat_;
    std::optional<Image> picture_;
    std::uint64_t request_ = 0; // advanced by every assignment and every render
    PreviewRender render_;
    OperationQueue& queue_;
    std::chrono::milliseconds debounceDelay_;
    std::unique_ptr<SingleShotTimer> debounce_;
};

} // namespace pluff
