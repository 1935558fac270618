/*
 * Declares a fixed-size square preview of an effect on a photo, rendered when its content key
 * changes.
 */
#pragma once
// A view of the showcase window (ShowcaseViews.h lists them all).

#include "Pluff/Showcase/ShowcaseModel.h"

#include <QWidget>

#include <memory>

#include <optional>
#include <string>

namespace pluff {

class EffectThumbnailRenderer;

class FilterThumbnail : public QWidget {
    Q_OBJECT
public:
    FilterThumbnail(int size, QWidget* parent = nullptr);
    ~FilterThumbnail() override;
    void setContent(const std::optional<Image>& source, const std::string& photoKey, std::shared_ptr<const Effect> effect);
    // "showcase|<photo key>|ready or none|<effect id>|<size as a double>"
    const std::string& key() const { return key_; }
    // Renders at twice the widget's side, so a size of 120 asks for 240 pixels.
    int pixelSize() const { return size_ * 2; }
    const EffectThumbnailRenderer& renderer() const { return *renderer_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void request();
    int size_;
    std::optional<Image> source_;
    std::shared_ptr<const Effect> effect_;
    std::string key_;
    // The key last passed to `request`. It differs from `key_` while new content waits to be
    // shown; both start empty, so a thumbnail without content requests nothing.
    std::string requestedKey_;
    std::unique_ptr<EffectThumbnailRenderer> renderer_;
};

} // namespace pluff
