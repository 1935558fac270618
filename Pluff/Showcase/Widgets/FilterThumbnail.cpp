/*
 * Draws one effect applied to one photo as a small square with rounded corners. `setContent` sums
 * up its input in `key_`, and `request` passes a job to the renderer when that key differs from
 * the last one requested. The renderer's `imageChanged` signal then repaints the widget, and
 * `paintEvent` draws the image, or a faint fill while there is none.
 */
#include "Pluff/Showcase/Widgets/FilterThumbnail.h"

#include "Pluff/Showcase/Widgets/ShowcaseViewParts.h"
#include "Pluff/Effects/Effect.h"
#include "Pluff/Effects/EffectThumbnails.h"
#include "Pluff/Interface/Widgets/ImageHelpers.h"

#include <QPainter>
#include <QPainterPath>

namespace pluff {

namespace fs = std::filesystem;
using namespace showcaseparts;

FilterThumbnail::FilterThumbnail(int size, QWidget* parent)
    : QWidget(parent), size_(size),
      renderer_(std::make_unique<EffectThumbnailRenderer>(EffectThumbnailCache::shared())) {
    setFixedSize(size, size);
    connect(renderer_.get(), &EffectThumbnailRenderer::imageChanged, this, qOverload<>(&QWidget::update));
}

// Defined here because the header only forward-declares EffectThumbnailRenderer, and deleting it
// through the unique_ptr needs the full type.
FilterThumbnail::~FilterThumbnail() = default;

void FilterThumbnail::setContent(const std::optional<Image>& source, const std::string& photoKey,
                                 std::shared_ptr<const Effect> effect) {
    source_ = source;
    effect_ = std::move(effect);
    char sizeText[32];
    std::snprintf(sizeText, sizeof sizeText, "%.1f", double(size_));
    // Only the presence of the source enters the key, not its pixels, so `photoKey` must tell
    // pictures apart.
    key_ = "showcase|" + photoKey + "|" + (source_ ? "ready" : "none") + "|" + (effect_ ? effect_->id() : "") + "|" + sizeText;
    // A hidden thumbnail puts off its render until `showEvent`.
    if (isVisible() && requestedKey_ != key_) request();
}

void FilterThumbnail::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (requestedKey_ != key_) request();
}

void FilterThumbnail::request() {
    // Recorded before the check below, so incomplete content is not requested again at each paint.
    requestedKey_ = key_;
    if (!source_ || !effect_) return;
    renderer_->render({key_, *source_, {}, effect_, 1.0, pixelSize()});
}

void FilterThumbnail::paintEvent(QPaintEvent*) {
    if (requestedKey_ != key_) request();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    clip.addRoundedRect(rect(), 6, 6);
    painter.setClipPath(clip);
    if (renderer_->image()) {
        try {
            const QImage image = toQImage(*renderer_->image());
            // The image covers the square and the overflow is cut off evenly: 300x200 in a 120
            // square becomes 180x120, drawn at x = -30.
            const QSize filled = image.size().scaled(size(), Qt::KeepAspectRatioByExpanding);
            painter.drawImage(QRect(QPoint((width() - filled.width()) / 2, (height() - filled.height()) / 2), filled), image);
            return;
        } catch (const std::exception&) {
        }
    }
    QColor fill = palette().color(QPalette::PlaceholderText);
    fill.setAlphaF(0.12);
    painter.fillRect(rect(), fill);
}

} // namespace pluff
