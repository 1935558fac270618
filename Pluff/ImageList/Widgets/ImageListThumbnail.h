#pragma once
// The thumbnail of one image in the list: the item's grid image, with the settings' effect drawn
// on it while effects show on thumbnails. The effect is rendered by an EffectThumbnailRenderer on
// the effects queue at the pixel size the row or tile asks for (128 px for a 48-pt row,
// effectThumbnailPixelSize of the tile's side); until it arrives the plain grid image shows.
//
// Main thread. `changed` is announced when the picture to draw changes.

#include "Pluff/Effects/EffectThumbnails.h"
#include "Pluff/Items/Item.h"

#include <QImage>
#include <QObject>

#include <memory>
#include <optional>
#include <string>

namespace pluff {

class ImageListThumbnail : public QObject {
    Q_OBJECT
public:
    ImageListThumbnail(std::shared_ptr<Item> item, EffectThumbnailCache& cache, QObject* parent = nullptr);

    // What to show; asks for a render when the effect, its intensity or the size changed.
    void update(const ProcessParams& settings, bool showsEffect, int pixelSize);

    // The picture to draw (null until the item has a grid image).
    QImage image() const;
    int pixelSize() const { return m_pixelSize; }
    // The key of the effect render asked for last; none while no effect is drawn.
    const std::optional<std::string>& effectKey() const { return m_effectKey; }

signals:
    void changed();

private:
    const QImage& plainImage() const;

    std::shared_ptr<Item> m_item;
    EffectThumbnailRenderer m_renderer;
    int m_pixelSize = 0;
    std::optional<std::string> m_effectKey;
    mutable QImage m_plain;
    mutable bool m_hadGridImage = false;
    QImage m_withEffect;
};

} // namespace pluff
