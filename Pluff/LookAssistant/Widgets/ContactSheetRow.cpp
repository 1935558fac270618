/*
 * Builds and lays out one photo's row, and converts library images to QImage for it. The row sets
 * the height of its cells from its own width on each resize, and a cell then paints its picture
 * centred inside that space. The full file name is kept apart from the label, so the shortened
 * text can be worked out anew whenever the width changes.
 */
#include "Pluff/LookAssistant/Widgets/ContactSheetRow.h"

#include "Pluff/Interface/Widgets/ShownText.h"

#include "PluffCore/Encoding/ImageEncoders.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace pluff {

std::optional<QImage> qImage(const Image& image) {
    if (image.isEmpty()) return std::nullopt;
    auto pixels = renderRGBA8(image);
    if (!pixels) return std::nullopt;
    // This QImage only borrows the rendered bytes, which go away with `pixels` at the end of the
    // function; copy() gives the result its own memory.
    QImage made(pixels->bytes.data(), int(pixels->size.width), int(pixels->size.height), int(pixels->stride),
                QImage::Format_RGBA8888);
    return made.copy();
}

// A ratio of zero or less becomes 1, since the height is found by dividing by it. The height for a
// width of 140 holds until the row's first resize.
PhotoCell::PhotoCell(double aspectRatio, std::optional<QImage> image, QWidget* parent)
    : QWidget(parent), m_aspectRatio(aspectRatio > 0 ? aspectRatio : 1), m_image(std::move(image)) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setMinimumWidth(40);
    setFixedHeight(heightForWidth(140));
}

// Adding 0.5 rounds to the nearest pixel: width 140 at ratio 1.5 gives 93.
int PhotoCell::heightForWidth(int width) const { return std::max(1, int(width / m_aspectRatio + 0.5)); }

QSize PhotoCell::sizeHint() const { return {140, heightForWidth(140)}; }

void PhotoCell::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // The cell in the photo's proportions, fitted into the space given.
    QSizeF box(width(), width() / m_aspectRatio);
    // A 200 by 100 widget at ratio 1.5 first gets a box 133 high, too tall, so the box becomes 150
    // by 100 with 25 free on either side.
    if (box.height() > height()) box = QSizeF(height() * m_aspectRatio, height());
    const QRectF cell(QPointF((width() - box.width()) / 2, (height() - box.height()) / 2), box);
    QColor grey = palette().color(QPalette::WindowText);
    grey.setAlphaF(0.1);
    painter.fillRect(cell, grey);
    if (!m_image) return;
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // The picture is fitted by its own size, so one whose proportions differ from the cell's
    // leaves grey showing rather than being stretched.
    const QSizeF fitted = QSizeF(m_image->size()).scaled(cell.size(), Qt::KeepAspectRatio);
    painter.drawImage(QRectF(cell.center() - QPointF(fitted.width() / 2, fitted.height() / 2), fitted), *m_image);
}

double ContactSheetRow::aspectRatio(const LookAssistantPhoto& photo) {
    return double(photo.image.width()) / double(std::max<std::int64_t>(1, photo.image.height()));
}

ContactSheetRow::ContactSheetRow(const LookAssistantPhoto& photo, std::optional<QImage> before,
                                 std::optional<QImage> after, std::function<void()> remove, bool showsAfter,
                                 QWidget* parent)
    : QWidget(parent), m_fileName(QString::fromStdString(photo.name())) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    auto* cells = new QHBoxLayout;
    cells->setSpacing(4);
    const double ratio = aspectRatio(photo);
    cells->addWidget(m_before = new PhotoCell(ratio, std::move(before)), 1);
    if (showsAfter) cells->addWidget(m_after = new PhotoCell(ratio, std::move(after)), 1);
    column->addLayout(cells);
    auto* nameRow = new QHBoxLayout;
    nameRow->setSpacing(4);
    m_name = new QLabel;
    m_name->setTextFormat(Qt::PlainText);
    QFont small = m_name->font();
    small.setPointSizeF(small.pointSizeF() * 0.8);
    m_name->setFont(small);
    m_name->setForegroundRole(QPalette::PlaceholderText);
    m_name->setToolTip(shownToolTip(m_fileName));
    m_name->setMinimumWidth(20);
    // Ignoring the width hint keeps a long file name from widening the row.
    m_name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    nameRow->addWidget(m_name, 1);
    if (photo.isAdded) {
        m_remove = new QToolButton;
        m_remove->setAutoRaise(true);
        m_remove->setIcon(style()->standardIcon(QStyle::SP_TitleBarCloseButton));
        m_remove->setToolTip(tr("Remove"));
        m_remove->setAccessibleName(tr("Remove"));
        connect(m_remove, &QToolButton::clicked, this, [remove = std::move(remove)] {
            if (remove) remove();
        });
        nameRow->addWidget(m_remove);
    }
    column->addLayout(nameRow);
    elideName();
}

void ContactSheetRow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The 4 is the spacing between the two cells, so a row 284 wide gives each cell 140. Both
    // numbers must change together.
    const int cellWidth = std::max(1, m_after ? (width() - 4) / 2 : width());
    for (PhotoCell* cell : {m_before, m_after})
        if (cell && cell->height() != cell->heightForWidth(cellWidth)) cell->setFixedHeight(cell->heightForWidth(cellWidth));
    elideName();
}

void ContactSheetRow::elideName() {
    // The constructor calls this before any layout has run; resizeEvent() repeats it with the real
    // width.
    const int room = std::max(20, m_name->width());
    m_name->setText(m_name->fontMetrics().elidedText(shownLine(m_fileName), Qt::ElideMiddle, room));
}

} // namespace pluff
