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

namespace pluff::showcaseparts {

QString qt(const std::string& text) { return QString::fromStdString(text); }

QLabel* headline(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    QFont font = label->font();
    font.setBold(true);
    font.setPointSizeF(font.pointSizeF() * 1.1);
    label->setFont(font);
    return label;
}

QLabel* caption(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    QFont font = label->font();
    font.setPointSizeF(font.pointSizeF() * 0.9);
    label->setFont(font);
    label->setForegroundRole(QPalette::PlaceholderText);
    label->setWordWrap(true);
    return label;
}

// A caption in a colour of its own, drawn at full strength (a style sheet's colour reaches the
// placeholder role of a secondary caption only half transparent).
QLabel* colouredCaption(const QString& text, const char* colour, QWidget* parent) {
    QLabel* label = caption(text, parent);
    label->setStyleSheet(QStringLiteral("color: %1;").arg(QLatin1String(colour)));
    label->setForegroundRole(QPalette::WindowText);
    return label;
}

QLabel* redCaption(QWidget* parent) {
    QLabel* label = colouredCaption({}, "#d13b2e", parent);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

QHBoxLayout* row(QWidget* parent, int spacing) {
    auto* layout = new QHBoxLayout(parent);
    layout->setContentsMargins(0, 0, 0, 0);
    if (spacing >= 0) layout->setSpacing(spacing);
    return layout;
}

QVBoxLayout* column(QWidget* parent, int spacing) {
    auto* layout = new QVBoxLayout(parent);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

void clear(QLayout* layout) {
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            // Out of sight at once; deleted once any of its own signals has returned.
            widget->hide();
            widget->deleteLater();
        }
        if (QLayout* inner = item->layout()) clear(inner);
        delete item;
    }
}

void setTextUnlessEditing(QLineEdit* field, const QString& text) {
    if (!field->hasFocus() && field->text() != text) field->setText(text);
}

void setTextUnlessEditing(QPlainTextEdit* editor, const QString& text) {
    if (!editor->hasFocus() && editor->toPlainText() != text) editor->setPlainText(text);
}

QPlainTextEdit* descriptionEditor(int height) {
    auto* editor = new QPlainTextEdit;
    editor->setFixedHeight(height);
    editor->setTabChangesFocus(true);
    return editor;
}

// The end of a copy heading: "Edited", a busy indicator while the copywriter works, "Regenerate".
std::tuple<QLabel*, QWidget*, QPushButton*> addCopyControls(QHBoxLayout* heading) {
    QLabel* edited = caption(QObject::tr("Edited"));
    heading->addWidget(edited);
    auto* busy = new QProgressBar;
    busy->setRange(0, 0);
    busy->setFixedWidth(40);
    heading->addWidget(busy);
    auto* regenerate = new QPushButton(QObject::tr("Regenerate"));
    heading->addWidget(regenerate);
    return {edited, busy, regenerate};
}

int wordCount(const QString& text) { return int(text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts).size()); }

// An effect's icon filling a square of `side` points, its corners rounded; null without an icon.
QPixmap effectIcon(const Effect& effect, int side) {
    const auto icon = effect.icon();
    if (!icon) return {};
    QImage image;
    try {
        image = toQImage(*icon);
    } catch (const std::exception&) {
        return {};
    }
    const qreal scale = qApp->devicePixelRatio();
    QPixmap pixmap(int(side * scale), int(side * scale));
    pixmap.setDevicePixelRatio(scale);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(0, 0, side, side), 3, 3);
    painter.setClipPath(clip);
    const QSize filled = image.size().scaled(QSize(side, side), Qt::KeepAspectRatioByExpanding);
    painter.drawImage(QRectF((side - filled.width()) / 2.0, (side - filled.height()) / 2.0, filled.width(), filled.height()), image);
    return pixmap;
}

QString countText(std::size_t n, const char* noun) {
    return QString::number(qulonglong(n)) + QLatin1Char(' ') + QLatin1String(noun) + (n == 1 ? "" : "s");
}

} // namespace pluff::showcaseparts
