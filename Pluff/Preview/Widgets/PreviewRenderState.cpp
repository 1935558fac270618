#include "Pluff/Preview/Widgets/PreviewRenderState.h"

#include "Pluff/Encode/RenderMemory.h"

#include "Pluff/Runtime/OperationQueue.h"

#include "PluffCore/Base/Error.h"
#include "PluffCore/Base/Values.h"

#include <QCoreApplication>
#include <QThreadPool>
#include <QPointer>

#include <chrono>

namespace pluff {

namespace {

using Flag = std::shared_ptr<std::atomic<bool>>;

void cancel(Flag& flag) {
    if (flag) flag->store(true);
    flag.reset();
}

// The preview's workers, shared by every pane. A pane that goes away does not wait for its work:
// an encode that has begun runs to its end and its result is dropped. The process does wait for
// them before it ends: a worker still inside the image libraries (loading one of their modules, say)
// while the libraries are unloaded around it brings the program down on quit.
QThreadPool& previewPool() {
    static auto* pool = [] {
        auto* made = new QThreadPool;
        made->setMaxThreadCount(4);
        registerWorkersToFinish([made] { made->waitForDone(); });
        return made;
    }();
    return *pool;
}

} // namespace

PreviewRenderState::PreviewRenderState(std::shared_ptr<PreviewRenderer> renderer,
                                       std::function<ProcessParams()> storedSettings, TimerSource& timers,
                                       QObject* parent)
    : QObject(parent), m_renderer(std::move(renderer)), m_storedSettings(std::move(storedSettings)),
      m_busyTimer(timers.makeTimer([this] {
          if (m_rendering && m_awaitingSize) setShowBusy(true);
      })),
      m_swapDeadline(timers.makeTimer([this] { commitPendingSwap(true); })) {
}

PreviewRenderState::~PreviewRenderState() { cancelAll(); }

std::int64_t PreviewRenderState::reducedSide(CompressionFormat format, std::int64_t side) {
    // The slow encoders make their stand-in at half the side, a quarter of the pixels.
    const bool slow = format == CompressionFormat::avif || format == CompressionFormat::heic ||
                      format == CompressionFormat::jpegXL;
    return slow ? std::max<std::int64_t>(1, side / 2) : side;
}

void PreviewRenderState::cancelAll() {
    cancel(m_renderTask);
    cancel(m_originalTask);
    m_exactWaiting.reset();
    m_reducedWaiting.reset();
    m_swapDeadline->stop();
}

void PreviewRenderState::setShowBusy(bool busy) {
    if (m_showBusy == busy) return;
    m_showBusy = busy;
    emit showBusyChanged(busy);
}

void PreviewRenderState::selectionChanged(const ItemPtr& current) {
    m_currentItem = current;
    m_swapDeadline->stop();
    m_pendingOriginal.reset();
    m_pendingRender.reset();
    if (!current) {
        m_pendingID.reset();
        cancel(m_renderTask);
        m_exactWaiting.reset();
        m_reducedWaiting.reset();
        ++m_renderGeneration;
        m_rendering = false;
        m_awaitingSize = false;
        m_knownSize.reset();
        setShowBusy(false);
        cancel(m_originalTask);
        m_shownItem.reset();
    } else if (m_shownItem && m_shownItem->id() == current->id()) {
        m_pendingID.reset();
    } else if (!m_shownItem && current->gridImage()) {
        // Nothing on screen to keep: the list thumbnail stands in at once, and the before and
        // after pictures replace it as they come.
        m_pendingID.reset();
        m_shownItem = current;
        loadOriginal(current);
        render(current);
    } else {
        m_pendingID = current->id();
        loadOriginal(current);
        render(current);
    }
    emit changed();
}

void PreviewRenderState::rerender(const ItemPtr& current, std::optional<ProcessParams> settings) {
    if (current && m_pendingID == current->id())
        render(current, std::move(settings));
    else if (m_shownItem)
        render(m_shownItem, std::move(settings));
}

void PreviewRenderState::loadOriginal(const ItemPtr& item) {
    cancel(m_originalTask);
    Flag flag = std::make_shared<std::atomic<bool>>(false);
    m_originalTask = flag;
    QPointer<PreviewRenderState> self(this);
    const Uuid id = item->id();
    previewPool().start([self, flag, item, id, renderer = m_renderer] {
        std::optional<QImage> image;
        if (auto picture = renderer->loadOriginal(*item)) {
            try {
                image = toQImage(*picture);
            } catch (const Error&) {
            }
        }
        if (flag->load()) return;
        // Back on the main thread, where the pane may be gone already.
        QMetaObject::invokeMethod(
            qApp,
            [self, flag, id, image = std::move(image)] {
                if (!self || flag->load()) return;
                self->originalDidLoad(id, image);
            },
            Qt::QueuedConnection);
    });
}

void PreviewRenderState::clearShown() {
    m_shownItem.reset();
    m_original.reset();
    m_originalItemID.reset();
    m_rendered.reset();
    m_renderedPixels.reset();
    m_renderedReduced = false;
    m_renderedItemID.reset();
    m_renderedSize.reset();
    m_renderedBytes.reset();
    m_renderedFormat.reset();
}

void PreviewRenderState::originalDidLoad(const Uuid& id, std::optional<QImage> image) {
    if (image && image->isNull()) image.reset();
    if (m_shownItem && m_shownItem->id() == id && !image && m_originalItemID != id) {
        // Shown by its thumbnail, but the working copy does not decode: not kept on screen.
        clearShown();
    } else if (m_shownItem && m_shownItem->id() == id) {
        m_original = std::move(image);
        m_originalItemID = id;
    } else if (m_pendingID == id && image) {
        m_pendingOriginal = std::move(image);
        commitPendingSwap(false);
        if (m_pendingID == id) m_swapDeadline->start(swapDeadline);
    } else if (m_pendingID == id) {
        // The new selection does not decode: the pane must not go on showing the previous image
        // as though it were this one.
        clearShown();
    } else {
        return;
    }
    emit changed();
}

void PreviewRenderState::render(const ItemPtr& item, std::optional<ProcessParams> settings) {
    cancel(m_renderTask);
    const long long generation = ++m_renderGeneration;
    ProcessParams resolved = settings ? std::move(*settings) : m_storedSettings();
    const CompressionFormat format = resolved.effective().compression.format;
    m_rendering = true;
    m_awaitingSize = true;
    m_knownSize.reset();
    if (!m_busyTimer->isActive()) m_busyTimer->start(busyDelay);
    if (m_renderedItemID == item->id() && m_renderedFormat && *m_renderedFormat != format) setShowBusy(true);
    Flag flag = std::make_shared<std::atomic<bool>>(false);
    m_renderTask = flag;
    Request request{item, std::move(resolved), generation, format, flag};
    // The quick stand-in only for the item on screen, and only when it is smaller than its output.
    const bool small = m_renderedItemID == item->id() && m_renderedPixels &&
                       std::max(m_renderedPixels->width, m_renderedPixels->height) <= m_reducedSide;
    if (m_reducedSide > 0 && isShownRender(*item) && !small) {
        if (m_reducedRunning)
            m_reducedWaiting = request;
        else
            startReduced(request);
    } else if (m_reducedSide > 0 && !small) {
        // A new selection shows its exact render only; what its first stand-in will decode is
        // readied once that has been made.
        m_standInToReady = request;
    }
    // A second encode may start beside one that is still running (superseded, it is dropped when
    // it ends); more wait.
    if (m_exactRunning >= maxExactEncodes)
        m_exactWaiting = std::move(request);
    else
        startExact(std::move(request));
    emit changed();
}

bool PreviewRenderState::isShownRender(const Item& item) const {
    return m_shownItem && m_shownItem->id() == item.id() && m_pendingID != item.id();
}

void PreviewRenderState::startExact(Request request) {
    ++m_exactRunning;
    QPointer<PreviewRenderState> self(this);
    previewPool().start([self, request = std::move(request), renderer = m_renderer] {
        const Flag& flag = request.cancelled;
        const auto isCancelled = [flag] { return flag->load(); };
        const ItemPtr& item = request.item;
        const long long generation = request.generation;
        const CompressionFormat format = request.format;
        std::optional<QImage> image;
        PixelSize pixels;
        std::uint64_t bytes = 0;
        bool encodeEnded = false; // told with the size
        // A quick figure shows as the size until the exact one replaces it.
        const auto forecast = [self, item, generation, format](std::uint64_t bytes) {
            QMetaObject::invokeMethod(
                qApp,
                [self, item, generation, format, bytes] {
                    if (self) self->applySize(item, KnownSize{generation, binaryString(std::int64_t(bytes)), bytes, format});
                },
                Qt::QueuedConnection);
        };
        if (!isCancelled()) {
            if (auto data = renderer->encode(*item, request.settings, isCancelled, forecast); data && !isCancelled()) {
                bytes = data->size();
                encodeEnded = true;
                // The size first: the picture takes a decode of its own, which does not hold up
                // the next encode.
                QMetaObject::invokeMethod(
                    qApp,
                    [self, item, generation, format, bytes] {
                        if (!self) return;
                        self->applySize(item, KnownSize{generation, binaryString(std::int64_t(bytes)), bytes, format});
                        self->exactEnded();
                    },
                    Qt::QueuedConnection);
                try {
                    // At most the before picture's size: a large output is never held whole. Its
                    // decode counts in the window's render memory, ahead of the list's encodes.
                    const std::span<const std::uint8_t> encoded(*data);
                    const RenderMemory::Lease lease =
                        isCancelled() ? RenderMemory::Lease{}
                                      : RenderMemory::shared().acquire(
                                            pictureDecodeMemoryNeeded(Image::probe(encoded).size.pixelCount(), format),
                                            isCancelled, RenderTurn::shown);
                    if (lease) image = toQImage(previewPicture(encoded, &pixels));
                } catch (const Error&) {
                }
            }
        }
        if (image && image->isNull()) image.reset();
        QMetaObject::invokeMethod(
            qApp,
            [self, item, generation, format, image = std::move(image), pixels, bytes, encodeEnded] {
                if (!self) return;
                if (image)
                    self->applyRender(item, generation, *image, pixels, binaryString(std::int64_t(bytes)), bytes, format);
                else
                    self->finishRender(generation);
                if (!encodeEnded) self->exactEnded();
            },
            Qt::QueuedConnection);
    });
}

void PreviewRenderState::startReduced(Request request) {
    m_reducedRunning = true;
    QPointer<PreviewRenderState> self(this);
    const std::int64_t side = reducedSide(request.format, m_reducedSide);
    previewPool().start([self, request = std::move(request), side, renderer = m_renderer] {
        const Flag& flag = request.cancelled;
        const auto isCancelled = [flag] { return flag->load(); };
        std::optional<QImage> image;
        PixelSize output;
        if (!isCancelled()) {
            if (auto reduced = renderer->encodeReduced(*request.item, request.settings, side, isCancelled);
                reduced && !isCancelled()) {
                output = reduced->outputSize;
                try {
                    image = toQImage(Image::load(std::span<const std::uint8_t>(reduced->data)));
                } catch (const Error&) {
                }
            }
        }
        if (image && image->isNull()) image.reset();
        QMetaObject::invokeMethod(
            qApp,
            [self, item = request.item, generation = request.generation, image = std::move(image), output] {
                if (!self) return;
                if (image) self->applyReduced(item, generation, *image, output);
                self->reducedEnded();
            },
            Qt::QueuedConnection);
    });
}

void PreviewRenderState::exactEnded() {
    --m_exactRunning;
    if (m_exactRunning == 0 && m_standInToReady) {
        Request ready = std::move(*m_standInToReady);
        m_standInToReady.reset();
        const std::int64_t side = reducedSide(ready.format, m_reducedSide);
        if (!ready.cancelled->load())
            previewPool().start([ready = std::move(ready), side, renderer = m_renderer] {
                if (!ready.cancelled->load()) renderer->prepareReduced(*ready.item, ready.settings, side);
            });
    }
    if (!m_exactWaiting) return;
    Request next = std::move(*m_exactWaiting);
    m_exactWaiting.reset();
    startExact(std::move(next));
}

void PreviewRenderState::reducedEnded() {
    m_reducedRunning = false;
    if (!m_reducedWaiting) return;
    Request next = std::move(*m_reducedWaiting);
    m_reducedWaiting.reset();
    // A reduced render asked for while one ran is only worth making while its exact one is not done.
    if (next.generation == m_renderGeneration && m_rendering) startReduced(std::move(next));
}

void PreviewRenderState::applyReduced(const ItemPtr& item, long long generation, QImage image, PixelSize output) {
    if (generation != m_renderGeneration || !m_rendering || !isShownRender(*item)) return;
    m_rendered = std::move(image);
    m_renderedPixels = output;
    m_renderedReduced = true;
    m_renderedGeneration = generation;
    m_renderedItemID = item->id();
    // The size on screen is the older settings': busy until this render's is known.
    if (m_knownSize)
        showKnownSize();
    else if (m_awaitingSize)
        setShowBusy(true);
    emit changed();
}

void PreviewRenderState::applySize(const ItemPtr& item, KnownSize size) {
    if (size.generation != m_renderGeneration || !isShownRender(*item)) return;
    m_knownSize = std::move(size);
    if (m_renderedGeneration == m_renderGeneration) showKnownSize();
}

void PreviewRenderState::showKnownSize() {
    m_renderedSize = std::move(m_knownSize->size);
    m_renderedBytes = m_knownSize->bytes;
    m_renderedFormat = m_knownSize->format;
    m_knownSize.reset();
    m_awaitingSize = false;
    setShowBusy(false);
    emit changed();
}

void PreviewRenderState::applyRender(const ItemPtr& item, long long generation, QImage image, PixelSize pixels,
                                     std::string size, std::uint64_t bytes, CompressionFormat format) {
    if (generation != m_renderGeneration) return;
    if (pixels.isEmpty()) pixels = PixelSize{image.width(), image.height()};
    if (m_pendingID == item->id()) {
        m_pendingRender = PendingRender{std::move(image), std::move(size), bytes, format, pixels};
        commitPendingSwap(false);
    } else if (m_shownItem && m_shownItem->id() == item->id()) {
        m_rendered = std::move(image);
        m_renderedPixels = pixels;
        m_renderedReduced = false;
        m_renderedGeneration = generation;
        m_renderedItemID = item->id();
        m_renderedSize = std::move(size);
        m_renderedBytes = bytes;
        m_renderedFormat = format;
    }
    m_knownSize.reset();
    m_rendering = false;
    m_awaitingSize = false;
    setShowBusy(false);
    emit changed();
}

void PreviewRenderState::finishRender(long long generation) {
    if (generation != m_renderGeneration) return;
    if (m_renderedGeneration == generation && m_renderedReduced) {
        // The exact file failed under the stand-in: no size for it.
        m_renderedSize.reset();
        m_renderedBytes.reset();
    }
    m_knownSize.reset();
    m_rendering = false;
    m_awaitingSize = false;
    setShowBusy(false);
    emit changed();
}

void PreviewRenderState::commitPendingSwap(bool force) {
    if (!m_currentItem || m_pendingID != m_currentItem->id() || !m_pendingOriginal) return;
    if (!force && !m_pendingRender) return;
    m_swapDeadline->stop();
    m_original = std::move(m_pendingOriginal);
    m_originalItemID = m_currentItem->id();
    if (m_pendingRender) {
        m_renderedPixels = m_pendingRender->pixels.isEmpty()
                               ? PixelSize{m_pendingRender->image.width(), m_pendingRender->image.height()}
                               : m_pendingRender->pixels;
        m_renderedReduced = false;
        m_renderedGeneration = m_renderGeneration;
        m_rendered = std::move(m_pendingRender->image);
        m_renderedSize = std::move(m_pendingRender->size);
        m_renderedBytes = m_pendingRender->bytes;
        m_renderedFormat = m_pendingRender->format;
        m_renderedItemID = m_currentItem->id();
    }
    m_shownItem = m_currentItem;
    m_pendingID.reset();
    m_pendingOriginal.reset();
    m_pendingRender.reset();
    emit changed();
}

} // namespace pluff
