/*
 * Scales a picture down, draws an effect on it on the effects queue and hands the result to one
 * view, with a shared least-recently-used cache in front. A render captures the effect's snapshot,
 * the cache generation and a serial number before it is queued. The snapshot and generation keep
 * results of an edited effect out of the cache, and the serial and snapshot keep superseded ones
 * off the view. The cache locks a mutex for its entries, while the renderer's own fields are
 * touched on the main thread.
 */
#include "Pluff/Effects/EffectThumbnails.h"

#include "Pluff/Effects/Effect.h"
#include "Pluff/Effects/EffectEdits.h"
#include "Pluff/Filters/Announce.h"
#include "Pluff/Runtime/DebugModel.h"

#include "PluffCore/Resize/ResizeImage.h"

#include <QPointer>

#include <algorithm>
#include <cmath>

namespace pluff {

int effectThumbnailPixelSize(double points) {
    // For example, 33 points give 66 pixels, and (66 + 63) / 64 * 64 rounds that up to 128. Zero
    // or negative lengths count as one pixel and so give 64.
    const auto pixels = static_cast<long long>(std::ceil(points * 2));
    const long long rounded = (std::max(pixels, 1LL) + 63) / 64 * 64;
    return static_cast<int>(std::clamp(rounded, 64LL, 1LL << 20));
}

EffectThumbnailCache::EffectThumbnailCache(std::size_t countLimit) : countLimit_(countLimit) {
    adoptByMainThread(this);
    connect(&effectEditedSubject(), &EffectEditedSubject::effectEdited, this, &EffectThumbnailCache::removeAll);
}

EffectThumbnailCache& EffectThumbnailCache::shared() {
    static auto* cache = new EffectThumbnailCache(100);
    return *cache;
}

std::optional<Image> EffectThumbnailCache::image(const std::string& key) {
    std::lock_guard lock(mutex_);
    auto it = index_.find(key);
    if (it == index_.end()) return std::nullopt;
    // Splicing moves the node to the front without invalidating its iterator, so the index entry
    // stays correct.
    entries_.splice(entries_.begin(), entries_, it->second);
    return it->second->second;
}

void EffectThumbnailCache::store(const std::string& key, Image image, std::uint64_t generation) {
    std::lock_guard lock(mutex_);
    // The check and the insertion share one lock, so removeAll() cannot slip between them and
    // leave an outdated thumbnail behind.
    if (generation != generation_ || countLimit_ == 0) return;
    if (auto it = index_.find(key); it != index_.end()) {
        entries_.erase(it->second);
        index_.erase(it);
    }
    entries_.emplace_front(key, std::move(image));
    index_[key] = entries_.begin();
    while (entries_.size() > countLimit_) {
        // The index entry goes first because its key is read from the list node that is about to
        // be destroyed.
        index_.erase(entries_.back().first);
        entries_.pop_back();
    }
}

std::uint64_t EffectThumbnailCache::generation() const {
    std::lock_guard lock(mutex_);
    return generation_;
}

void EffectThumbnailCache::removeAll() {
    std::lock_guard lock(mutex_);
    entries_.clear();
    index_.clear();
    ++generation_;
}

std::size_t EffectThumbnailCache::count() const {
    std::lock_guard lock(mutex_);
    return entries_.size();
}

namespace {

// The source scaled so that its shorter side is `pixelSize`.
Image thumbnailSource(const Image& source, int pixelSize) {
    const double shorter = double(std::min(source.width(), source.height()));
    // The caller has already turned away empty sources, so the shorter side is not zero. A
    // 4000×3000 source at 256 pixels becomes 341×256.
    const double scale = pixelSize / shorter;
    const PixelSize size{std::max<std::int64_t>(1, std::llround(source.width() * scale)),
                         std::max<std::int64_t>(1, std::llround(source.height() * scale))};
    return scaledTo(source, size);
}

} // namespace

EffectThumbnailRenderer::EffectThumbnailRenderer(EffectThumbnailCache& cache, QObject* parent)
    : QObject(parent), cache_(cache) {}

EffectThumbnailRenderer::~EffectThumbnailRenderer() {
    if (running_) running_->cancel();
}

void EffectThumbnailRenderer::show(std::optional<Image> image) {
    image_ = std::move(image);
    emit imageChanged();
}

void EffectThumbnailRenderer::render(Request request, bool force, bool keepImage) {
    key_ = request.key;
    // Results carrying an older serial are ignored on arrival, which covers a render that finished
    // before its cancellation was noticed.
    const std::uint64_t serial = ++serial_;
    if (running_) running_->cancel();
    running_.reset();

    if (!force)
        if (auto cached = cache_.image(request.key)) {
            show(std::move(cached));
            return;
        }
    if (!keepImage && image_) show(std::nullopt);
    if (request.source.isEmpty() || !request.effect || request.pixelSize <= 0) return;

    // What the render draws: the effect as it is now. Should it change before the render is done,
    // the result is stale and goes nowhere.
    auto snapshot = request.effect->snapshot();
    // Read before queueing, so that emptying the cache at any time during the render makes store()
    // refuse the result.
    const std::uint64_t generation = cache_.generation();
    QPointer<EffectThumbnailRenderer> self(this);
    EffectThumbnailCache* cache = &cache_;
    running_ = OperationQueue::effects().addOperation([=, request = std::move(request)](Operation& operation) {
        if (operation.isCancelled()) return;
        Image thumbnail;
        try {
            Image source = request.prepare ? request.prepare(request.source) : request.source;
            if (source.isEmpty()) return;
            source = thumbnailSource(source, request.pixelSize);
            thumbnail = renderEffect(*snapshot, source, request.intensity);
            // Computed here, on the effects queue, not when the view first draws it.
            thumbnail = Image(thumbnail.vips().copy_memory());
        } catch (const vips::VError&) {
            vips_error_clear();
            return;
        } catch (const Error&) {
            return;
        }
        if (operation.isCancelled() || request.effect->snapshot() != snapshot) return;
        cache->store(request.key, thumbnail, generation);
        runOnMainThread([self, serial, thumbnail, snapshot, effect = request.effect] {
            DebugModel::shared().raiseOperationsRun(); // counted whether or not it is still wanted
            // The request or the effect may have changed while this call waited for the main
            // thread, so both are checked again before the view is touched.
            if (!self || self->serial_ != serial || effect->snapshot() != snapshot) return;
            self->running_.reset();
            self->show(thumbnail);
        });
    });
}

void EffectThumbnailRenderer::cancel() {
    // Raising the serial also drops a finished thumbnail that is still waiting to be delivered on
    // the main thread.
    ++serial_;
    if (running_) running_->cancel();
    running_.reset();
    key_.reset();
}

} // namespace pluff
