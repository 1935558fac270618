#pragma once
// The "Position" control of the Watermark section: the watermark preview picture (see
// WatermarkPreviewPicture) at the full width, clipped to 6-pixel corners with a faint border and
// the tooltip "Click to position the watermark"; while the pointer is over it, a 3 × 3 grid of
// round markers (the chosen place accent-filled and larger) that fades in and out over 0.15 s
// (at once when motion is reduced); under it the caption of the chosen
// place. A click anywhere on it reports the third it falls in; the picture changes only through
// refresh(). Before the first refresh, or without a picture, a faint 4:3 box. Main thread.

#include "PluffCore/Image/Image.h"
#include "PluffCore/Watermark/WatermarksParams.h"

#include <QImage>
#include <QVariantAnimation>
#include <QWidget>

#include <optional>

class QLabel;

namespace pluff {

class WatermarkPreview : public QWidget {
    Q_OBJECT
public:
    explicit WatermarkPreview(QWidget* parent = nullptr);

    // Renders the picture of `source` (none: the placeholder picture) with the watermarks;
    // `itemWidth` is the real image's width.
    void refresh(const WatermarksParams& watermarks, const std::optional<Image>& source,
                 std::optional<double> itemWidth);
    void setLocation(WatermarkLocation location);
    // Where image watermarks are found (none: the shared store).
    void setStore(Watermarks* store) { m_store = store; }
    WatermarkLocation location() const { return m_location; }
    const QImage& picture() const { return m_picture; }
    QLabel* caption() const { return m_caption; }
    bool isHovering() const { return m_hovering; }
    // How visible the markers are now, 0…1.
    qreal markerOpacity() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

signals:
    void locationChosen(WatermarkLocation location);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QRectF pictureRect() const;
    void setHovering(bool hovering);

    QImage m_picture;
    WatermarkLocation m_location = WatermarkLocation::bottomRight;
    bool m_hovering = false;
    QVariantAnimation m_fade;
    Watermarks* m_store = nullptr;
    QLabel* m_caption;
};

} // namespace pluff
