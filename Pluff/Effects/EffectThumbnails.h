#pragma once
// Effect thumbnails: small renders of an effect on a picture, cached by key and made on the
// effects queue (OperationQueue::effects()).
//
// - Thumbnails are images of the image layer (sRGB, computed into memory before they are handed
//   over); views convert them for display.
// - Every cache empties itself when an edited effect is announced (EffectEdits.h). A render that
//   began before an edit of its effect is neither cached nor shown.
// - The cache may be used from any thread; a renderer lives on the main thread and publishes there.

#include "Pluff/Runtime/OperationQueue.h"

#include "PluffCore/Image/Image.h"

#include <QObject>

#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace pluff {

class Effect;

// The pixel size of a thumbnail shown at a length in points: twice the length rounded up, then up
// to a multiple of 64, at least 64 (24 points give 64 pixels, 100 points 256).
int effectThumbnailPixelSize(double points);

// Thumbnails by key, at most `countLimit` of them; the least recently used goes first.
class EffectThumbnailCache : public QObject {
    Q_OBJECT
public:
    explicit EffectThumbnailCache(std::size_t countLimit);
    // The shared cache of 100 thumbnails (the effect browser's and the showcase's).
    static EffectThumbnailCache& shared();

    std::optional<Image> image(const std::string& key);
    // Stores the thumbnail unless the cache was emptied after `generation` was read.
    void store(const std::string& key, Image image, std::uint64_t generation);
    // Counts the times the cache was emptied.
    std::uint64_t generation() const;
    void removeAll();
    std::size_t count() const;
    std::size_t countLimit() const { return countLimit_; }

private:
    const std::size_t countLimit_;
    mutable std::mutex mutex_;
    std::list<std::pair<std::string, Image>> entries_; // most recently used first
    std::unordered_map<std::string, std::list<std::pair<std::string, Image>>::iterator> index_;
    std::uint64_t generation_ = 0;
};

// The renderer behind one thumbnail view.
class EffectThumbnailRenderer : public QObject {
    Q_OBJECT
public:
    struct Request {
        std::string key;
        Image source;
        std::function<Image(const Image&)> prepare; // applied to the source first, when set
        std::shared_ptr<const Effect> effect;
        double intensity = 1;
        int pixelSize = 0;
    };

    explicit EffectThumbnailRenderer(EffectThumbnailCache& cache, QObject* parent = nullptr);
    ~EffectThumbnailRenderer() override;

    // The thumbnail shown, and the key of the last request started or served.
    const std::optional<Image>& image() const { return image_; }
    const std::optional<std::string>& key() const { return key_; }

    // Makes the request's key current and cancels the running render. Without `force` a thumbnail
    // cached under the key is shown at once and nothing else happens. Otherwise the shown image is
    // cleared (unless `keepImage`) and a render is queued: the source (after `prepare`) scaled so
    // that its shorter side is the pixel size, the effect drawn at the intensity, cached under the
    // key and shown when its request is still the current one. An empty source, or a request
    // without an effect or a pixel size, renders nothing.
    void render(Request request, bool force = false, bool keepImage = false);
    // Cancels the running render and forgets the key.
    void cancel();

signals:
    void imageChanged();

private:
    void show(std::optional<Image> image);

    EffectThumbnailCache& cache_;
    std::optional<Image> image_;
    std::optional<std::string> key_;
    OperationPtr running_;
    std::uint64_t serial_ = 0;
};

} // namespace pluff
