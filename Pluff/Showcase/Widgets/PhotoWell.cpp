#include "Pluff/Showcase/Widgets/PhotoWell.h"

#include "Pluff/Showcase/Widgets/ShowcaseViewParts.h"
#include "Pluff/Effects/Effect.h"
#include "Pluff/Effects/EffectThumbnails.h"
#include "Pluff/Effects/PluffPack.h"
#include "Pluff/Interface/Widgets/FileDialogs.h"
#include "Pluff/Interface/Widgets/ImageHelpers.h"
#include "Pluff/Showcase/Widgets/ShowcaseWindow.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLineEdit>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QResizeEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QSpinBox>
#include <QStyle>
#include <QTimer>
#include <QUrl>

#include <cmath>
#include <tuple>

namespace pluff {

namespace fs = std::filesystem;
using namespace showcaseparts;

std::vector<fs::path> droppedFiles(const QMimeData* data) {
    std::vector<fs::path> files;
    if (!data) return files;
    for (const QUrl& url : data->urls())
        if (url.isLocalFile()) files.push_back(url.toLocalFile().toStdString());
    return files;
}

PhotoWell::PhotoWell(std::function<void(const std::vector<fs::path>&)> onDrop, QWidget* parent)
    : QFrame(parent), onDrop_(std::move(onDrop)) {
    setFixedSize(180, 120);
    setAcceptDrops(true);
}

void PhotoWell::setPicture(const std::optional<Image>& picture) {
    QImage next;
    if (picture) {
        try {
            next = toQImage(*picture);
        } catch (const std::exception&) {
        }
    }
    picture_ = next;
    update();
}

void PhotoWell::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = palette().color(QPalette::PlaceholderText);
    fill.setAlphaF(0.12);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(rect(), 8, 8);
    if (!picture_.isNull()) {
        const QRect area = rect().adjusted(4, 4, -4, -4);
        QSize fitted = picture_.size().scaled(area.size(), Qt::KeepAspectRatio);
        const QRect target(area.center() - QPoint(fitted.width() / 2, fitted.height() / 2), fitted);
        painter.drawImage(target, picture_);
    } else {
        painter.setPen(palette().color(QPalette::PlaceholderText));
        painter.drawText(rect(), Qt::AlignCenter, tr("Drop a photo here"));
    }
    if (targeted_) {
        painter.setPen(QPen(palette().color(QPalette::Highlight), 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(rect().adjusted(1, 1, -1, -1), 8, 8);
    }
}

void PhotoWell::dragEnterEvent(QDragEnterEvent* event) {
    if (!event->mimeData()->hasUrls()) return event->ignore();
    targeted_ = true;
    update();
    event->acceptProposedAction();
}

void PhotoWell::dragLeaveEvent(QDragLeaveEvent*) {
    targeted_ = false;
    update();
}

void PhotoWell::dropEvent(QDropEvent* event) {
    targeted_ = false;
    update();
    event->acceptProposedAction();
    if (onDrop_) onDrop_(droppedFiles(event->mimeData()));
}

} // namespace pluff
