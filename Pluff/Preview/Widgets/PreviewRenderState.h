#pragma once
// What the main window's preview shows and the work that produces it: the before picture (the
// working copy, at most 2400 pixels on its longer side) and the after picture (the item rendered
// and encoded as an export would write it, decoded back from the bytes), which item each belongs
// to, and the swap of a newly selected image.
//
// - Every render start cancels the previous render and raises the generation; results of older
//   generations are dropped, so the after side never shows a stale render.
// - A newly selected item replaces the shown one only once its before picture is ready: together
//   with its after picture when that is done by then or within 0.3 s, else alone (the after side
//   follows). An item whose working copy does not decode is never swapped in; the one on screen
//   is cleared, so an old image is never kept for a new selection. With nothing on screen, an
//   item that has its list thumbnail is shown at once by it (the pane draws the thumbnail until
//   the before picture is in), and cleared again should its working copy not decode.
// - Busy: a render still running 0.15 s after it started shows the busy state until the latest
//   render's size is known; a render into another format than the shown result's shows it at
//   once, since the size on screen belongs to the other format.
// - Quick first: a new render of the shown item (a settings change, an edit) first shows a
//   reduced render, at most the reduced longest side (the pane's size in pixels, halved for the
//   slow encoders) on its longer side, with the busy state, then the exact file's size as soon
//   as it is encoded, then the exact file's picture, decoded at most as large as the before
//   picture (previewPicture). A size is never shown over a
//   picture of older settings: it waits for a picture of its own render. A new selection shows
//   the exact render only.
// - Superseded work: at most two exact encodes (the latest and one it superseded) and one reduced
//   render run at a time; a render asked for beyond that waits, replacing any render already
//   waiting. A superseded render's result is dropped (it stops early where the encoder checks
//   for cancellation, and its picture is not decoded); an exact file's decode for display does
//   not hold up the next encode.
//
// State lives on the main thread; decoding and rendering run on worker threads and come back
// through the event loop. Images arrive decoded (QImage, RGBA), ready to draw.

#include "Pluff/Interface/Widgets/ImageHelpers.h"
#include "Pluff/Items/Item.h"
#include "Pluff/Params/ProcessParams.h"
#include "Pluff/Preview/PreviewRenderer.h"
#include "Pluff/Runtime/Timers.h"

#include <QImage>
#include <QObject>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace pluff {

class PreviewRenderState : public QObject {
    Q_OBJECT
public:
    using ItemPtr = std::shared_ptr<Item>;

    struct PendingRender {
        QImage image;
        std::string size;
        std::uint64_t bytes = 0;
        CompressionFormat format = CompressionFormat::jpeg;
        PixelSize pixels; // the file's own, which the picture may show reduced
    };

    static constexpr std::chrono::milliseconds busyDelay{150};
    static constexpr std::chrono::milliseconds swapDeadline{300};
    // Exact encodes at once: the latest and one it superseded.
    static constexpr int maxExactEncodes = 2;

    // `storedSettings` gives the current settings when a render is asked for without any.
    PreviewRenderState(std::shared_ptr<PreviewRenderer> renderer, std::function<ProcessParams()> storedSettings,
                       TimerSource& timers = TimerSource::qt(), QObject* parent = nullptr);
    ~PreviewRenderState() override;

    // The model's current item changed (none: no current item).
    void selectionChanged(const ItemPtr& current);
    // Renders the pending item when it is the current one, else the shown one, else nothing.
    void rerender(const ItemPtr& current, std::optional<ProcessParams> settings = std::nullopt);
    // The steps the two above are made of.
    void loadOriginal(const ItemPtr& item);
    void render(const ItemPtr& item, std::optional<ProcessParams> settings = std::nullopt);
    void originalDidLoad(const Uuid& id, std::optional<QImage> image);
    void commitPendingSwap(bool force);
    // Stops every piece of work (the pane goes away).
    void cancelAll();
    // The longer side, in pixels, of the quick reduced render; 0 for none.
    void setReducedLongestSide(std::int64_t side) { m_reducedSide = side; }
    std::int64_t reducedLongestSide() const { return m_reducedSide; }
    // The side a reduced render in the format is made at: half of it for the slow encoders (AVIF,
    // HEIC, JPEG XL), so their stand-in comes as quickly as the others'.
    static std::int64_t reducedSide(CompressionFormat format, std::int64_t side);

    const std::optional<QImage>& rendered() const { return m_rendered; }
    // The pixel size of the output `rendered` shows: the picture's own, or the full output's
    // while the picture is the reduced stand-in.
    const std::optional<PixelSize>& renderedPixels() const { return m_renderedPixels; }
    // `rendered` is the reduced stand-in, not yet the exact file's picture.
    bool renderedIsReduced() const { return m_renderedReduced; }
    const std::optional<Uuid>& renderedItemID() const { return m_renderedItemID; }
    long long renderGeneration() const { return m_renderGeneration; }
    const std::optional<std::string>& renderedSize() const { return m_renderedSize; }
    const std::optional<std::uint64_t>& renderedBytes() const { return m_renderedBytes; }
    // The output format the rendered result was encoded in.
    const std::optional<CompressionFormat>& renderedFormat() const { return m_renderedFormat; }
    bool rendering() const { return m_rendering; }
    // A quick stand-in is being made (at most one at a time).
    bool reducedRunning() const { return m_reducedRunning; }
    // The latest render's size is not on screen yet (its picture may be).
    bool awaitingSize() const { return m_awaitingSize; }
    bool showBusy() const { return m_showBusy; }
    const std::optional<QImage>& original() const { return m_original; }
    const std::optional<Uuid>& originalItemID() const { return m_originalItemID; }
    const ItemPtr& shownItem() const { return m_shownItem; }
    const std::optional<Uuid>& pendingID() const { return m_pendingID; }
    const std::optional<QImage>& pendingOriginal() const { return m_pendingOriginal; }
    const std::optional<PendingRender>& pendingRender() const { return m_pendingRender; }
    bool swapDeadlineActive() const { return m_swapDeadline->isActive(); }

    // The render result is for this item.
    bool isRenderCurrent(const Item& item) const { return m_renderedItemID == item.id(); }

signals:
    // Any field above changed.
    void changed();
    void showBusyChanged(bool busy);

private:
    using Flag = std::shared_ptr<std::atomic<bool>>;
    // One render asked for, exact or reduced.
    struct Request {
        ItemPtr item;
        ProcessParams settings;
        long long generation = 0;
        CompressionFormat format = CompressionFormat::jpeg;
        Flag cancelled;
    };
    // The exact file's size, known before its picture.
    struct KnownSize {
        long long generation = 0;
        std::string size;
        std::uint64_t bytes = 0;
        CompressionFormat format = CompressionFormat::jpeg;
    };
    void startExact(Request request);
    void startReduced(Request request);
    void exactEnded();
    void reducedEnded();
    bool isShownRender(const Item& item) const;
    void applyReduced(const ItemPtr& item, long long generation, QImage image, PixelSize output);
    void applySize(const ItemPtr& item, KnownSize size);
    // Shows a known size whose render's picture is on screen.
    void showKnownSize();
    // `pixels`: the file's pixel size, which the picture (at most the before picture's size) may
    // show reduced.
    void applyRender(const ItemPtr& item, long long generation, QImage image, PixelSize pixels, std::string size,
                     std::uint64_t bytes, CompressionFormat format);
    void finishRender(long long generation);
    void setShowBusy(bool busy);
    void clearShown();

    std::shared_ptr<PreviewRenderer> m_renderer;
    std::function<ProcessParams()> m_storedSettings;
    // Runs out 0.15 s after the first of a run of render starts.
    std::unique_ptr<SingleShotTimer> m_busyTimer;

    std::optional<QImage> m_rendered;
    std::optional<PixelSize> m_renderedPixels;
    bool m_renderedReduced = false;
    long long m_renderedGeneration = 0; // the render `rendered` came from
    std::optional<KnownSize> m_knownSize; // of the latest render, before its picture
    bool m_awaitingSize = false;          // the latest render's size is not shown yet
    std::int64_t m_reducedSide = 0;
    int m_exactRunning = 0; // exact encodes (their decodes for display run apart)
    bool m_reducedRunning = false;
    std::optional<Request> m_exactWaiting;
    std::optional<Request> m_standInToReady; // a new selection's first stand-in, readied after its exact render
    std::optional<Request> m_reducedWaiting;
    std::optional<Uuid> m_renderedItemID;
    std::shared_ptr<std::atomic<bool>> m_renderTask;   // the cancel flag of the render in progress
    long long m_renderGeneration = 0;
    std::optional<std::string> m_renderedSize;
    std::optional<std::uint64_t> m_renderedBytes;
    std::optional<CompressionFormat> m_renderedFormat;
    bool m_rendering = false;
    bool m_showBusy = false;
    std::optional<QImage> m_original;
    std::optional<Uuid> m_originalItemID;
    std::shared_ptr<std::atomic<bool>> m_originalTask; // the cancel flag of the before load
    ItemPtr m_shownItem;
    ItemPtr m_currentItem;
    std::optional<Uuid> m_pendingID;
    std::optional<QImage> m_pendingOriginal;
    std::optional<PendingRender> m_pendingRender;
    std::unique_ptr<SingleShotTimer> m_swapDeadline;
};

} // namespace pluff
