#pragma once
// A view of the showcase window (ShowcaseViews.h lists them all): a card that shows a photo, or
// "Drop a photo here", and takes the files dropped on it.

#include "Pluff/Showcase/Widgets/ShowcaseCardFrame.h"

#include "PluffCore/Image/Image.h"

#include <QImage>

#include <optional>

namespace pluff {

class PhotoWell : public CardFrame {
    Q_OBJECT
public:
    explicit PhotoWell(DropHandler onDrop, QWidget* parent = nullptr);
    void setPicture(const std::optional<Image>& picture);

protected:
    void paintContent(QPainter& painter) override;

private:
    QImage picture_;
};

} // namespace pluff
