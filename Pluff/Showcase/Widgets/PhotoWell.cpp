/*
 * Paints a photo scaled to fit a fixed-size card, or a prompt when there is no photo. setPicture()
 * stores the converted image and asks for a repaint; the base class then draws the panel and calls
 * paintContent().
 */
#include "Pluff/Showcase/Widgets/PhotoWell.h"

#include "Pluff/Interface/Widgets/ImageHelpers.h"

#include <QPainter>

namespace pluff {

PhotoWell::PhotoWell(DropHandler onDrop, QWidget* parent) : CardFrame(0.12, parent) {
    setFixedSize(180, 120);
    acceptFileDrops(std::move(onDrop));
}

void PhotoWell::setPicture(const std::optional<Image>& picture) {
    QImage next;
    if (picture) {
        // A picture that fails to convert leaves `next` null, so the well shows the prompt.
        try {
            next = toQImage(*picture);
        } catch (const std::exception&) {
        }
    }
    picture_ = next;
    update();
}

void PhotoWell::paintContent(QPainter& painter) {
    if (!picture_.isNull()) {
        const QRect area = rect().adjusted(4, 4, -4, -4);
        // A 3000×2000 photo in the 172×112 area becomes 168×112.
        QSize fitted = picture_.size().scaled(area.size(), Qt::KeepAspectRatio);
        const QRect target(area.center() - QPoint(fitted.width() / 2, fitted.height() / 2), fitted);
        painter.drawImage(target, picture_);
    } else {
        painter.setPen(palette().color(QPalette::PlaceholderText));
        painter.drawText(rect(), Qt::AlignCenter, tr("Drop a photo here"));
    }
}

} // namespace pluff
