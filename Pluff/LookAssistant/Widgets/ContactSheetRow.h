#pragma once
// One reference photo in the look assistant panel: the photo before and after the effect side by
// side, each cell in the photo's proportions on a faint grey ground (the after cell stays grey
// until a render exists), the file name shortened in the middle, and for an added photo a remove
// button. Without an effect to render (the panel of the pack as a whole) the photo stands alone
// across the row, with no after cell. The row holds no state of its own; the panel makes it again
// when the photos change.

#include "Pluff/LookAssistant/LookAssistantPhoto.h"

#include <QImage>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QToolButton;

namespace pluff {

// A picture cell that keeps an aspect ratio at whatever width it gets (its row sets its height, so
// that the panel's layout counts it as a plain fixed height).
class PhotoCell : public QWidget {
    Q_OBJECT
public:
    PhotoCell(double aspectRatio, std::optional<QImage> image, QWidget* parent = nullptr);
    // The height that keeps the ratio at a width.
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    bool hasImage() const { return m_image.has_value(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double m_aspectRatio;
    std::optional<QImage> m_image;
};

class ContactSheetRow : public QWidget {
    Q_OBJECT
public:
    ContactSheetRow(const LookAssistantPhoto& photo, std::optional<QImage> before, std::optional<QImage> after,
                    std::function<void()> remove, bool showsAfter = true, QWidget* parent = nullptr);

    // Width over height of the photo, the height taken as at least 1.
    static double aspectRatio(const LookAssistantPhoto& photo);

    QLabel* nameLabel() const { return m_name; }
    QToolButton* removeButton() const { return m_remove; }
    PhotoCell* beforeCell() const { return m_before; }
    PhotoCell* afterCell() const { return m_after; } // none without an effect

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void elideName();

    QString m_fileName;
    QLabel* m_name = nullptr;
    QToolButton* m_remove = nullptr;
    PhotoCell* m_before = nullptr;
    PhotoCell* m_after = nullptr;
};

// The picture as a QImage (8-bit RGBA); none when it cannot be rendered.
std::optional<QImage> qImage(const Image& image);

} // namespace pluff
