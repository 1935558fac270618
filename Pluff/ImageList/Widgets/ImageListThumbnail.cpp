/*
 * Holds two pictures of one item, the converted grid image and the latest effect render, and picks
 * between them. update() builds a text key from item, effect, intensity and pixel size and asks
 * the renderer only when it differs from the last one. The renderer's imageChanged then replaces
 * m_withEffect and emits changed, and the next image() returns the new picture.
 */
#include "Pluff/ImageList/Widgets/ImageListThumbnail.h"

#include "Pluff/Effects/Effect.h"
#include "Pluff/Preview/Widgets/PreviewRenderState.h"

#include "PluffCore/Base/Values.h"

namespace pluff {

ImageListThumbnail::ImageListThumbnail(std::shared_ptr<Item> item, EffectThumbnailCache& cache, QObject* parent)
    : QObject(parent), m_item(std::move(item)), m_renderer(cache) {
    connect(&m_renderer, &EffectThumbnailRenderer::imageChanged, this, [this] {
        // Cleared first, so that a missing or unconvertible render leaves a null image and image()
        // falls back to the plain one.
        m_withEffect = QImage();
        if (const auto& image = m_renderer.image()) {
            try {
                m_withEffect = toQImage(*image);
            } catch (const Error&) {
            }
        }
        emit changed();
    });
}

const QImage& ImageListThumbnail::plainImage() const {
    const auto& grid = m_item->gridImage();
    if (grid && !m_hadGridImage) {
        // Set before the conversion, so a grid image that fails to convert is not tried again at
        // each call.
        m_hadGridImage = true;
        try {
            m_plain = toQImage(*grid);
        } catch (const Error&) {
            m_plain = QImage();
        }
    }
    return m_plain;
}

void ImageListThumbnail::update(const ProcessParams& settings, bool showsEffect, int pixelSize) {
    m_pixelSize = pixelSize;
    const ProcessParams effective = settings.effective();
    const auto effect = showsEffect && effective.effects.enabled ? effective.effects.effect.currentEffect() : nullptr;
    const auto& grid = m_item->gridImage();
    if (!effect || !grid) {
        // A key is set only while an effect is wanted, so repeated calls without one announce
        // nothing.
        if (m_effectKey) {
            m_effectKey.reset();
            m_renderer.cancel();
            m_withEffect = QImage();
            emit changed();
        }
        return;
    }
    const std::string key = m_item->id().text() + "|" + effect->id() + "|" + formatted(effective.effects.intensity) +
                            "|" + std::to_string(pixelSize);
    if (m_effectKey == key) return;
    m_effectKey = key;
    EffectThumbnailRenderer::Request request;
    request.key = key;
    request.source = *grid;
    request.effect = effect;
    request.intensity = effective.effects.intensity;
    request.pixelSize = pixelSize;
    // Keep the last picture until the new one is there.
    m_renderer.render(std::move(request), false, true);
}

QImage ImageListThumbnail::image() const {
    if (m_effectKey && !m_withEffect.isNull()) return m_withEffect;
    return plainImage();
}

} // namespace pluff
