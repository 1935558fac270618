/*
 * Draws the rounded panel behind a card's content and turns file drags into calls of the drop
 * handler. Dragging sets `targeted_`, which paintEvent() reads to add the outline last, over
 * whatever paintContent() drew.
 */
#include "Pluff/Showcase/Widgets/ShowcaseCardFrame.h"

#include <QDragEnterEvent>
#include <QMimeData>
#include <QPainter>
#include <QUrl>

namespace pluff {

namespace fs = std::filesystem;

std::vector<fs::path> droppedFiles(const QMimeData* data) {
    std::vector<fs::path> files;
    if (!data) return files;
    // Web links and other non-local URLs are skipped, so the list may be empty.
    for (const QUrl& url : data->urls())
        if (url.isLocalFile()) files.push_back(url.toLocalFile().toStdString());
    return files;
}

CardFrame::CardFrame(double fill, QWidget* parent) : QFrame(parent), fill_(fill) {}

void CardFrame::acceptFileDrops(DropHandler handler) {
    onDrop_ = std::move(handler);
    // An empty handler turns drops off again.
    setAcceptDrops(bool(onDrop_));
}

void CardFrame::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = palette().color(QPalette::PlaceholderText);
    fill.setAlphaF(fill_);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(rect(), 8, 8);
    paintContent(painter);
    if (targeted_) {
        painter.setPen(QPen(palette().color(QPalette::Highlight), 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(rect().adjusted(1, 1, -1, -1), 8, 8);
    }
}

void CardFrame::setTargeted(bool targeted) {
    targeted_ = targeted;
    update();
}

void CardFrame::dragEnterEvent(QDragEnterEvent* event) {
    // An ignored drag is not highlighted here, and Qt can offer it to a parent widget.
    if (!onDrop_ || !event->mimeData()->hasUrls()) return event->ignore();
    setTargeted(true);
    event->acceptProposedAction();
}

void CardFrame::dragLeaveEvent(QDragLeaveEvent*) { setTargeted(false); }

void CardFrame::dropEvent(QDropEvent* event) {
    // No leave event follows a drop, so the outline is cleared here too.
    setTargeted(false);
    event->acceptProposedAction();
    if (onDrop_) onDrop_(droppedFiles(event->mimeData()));
}

} // namespace pluff
