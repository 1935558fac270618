/*
 * Small builders and helpers shared by the showcase views: labels in a few set styles, layouts
 * without margins, text fields that can be refreshed while in use, and the editor block for a
 * description. The builders return plain pointers. Ownership passes to Qt once a widget has a
 * parent or its layout is installed on one, so a result made without a parent has to be added
 * somewhere. The helpers keep no state between calls.
 */
#include "Pluff/Showcase/Widgets/ShowcaseViewParts.h"

#include "Pluff/Effects/Effect.h"
#include "Pluff/Interface/Widgets/ImageHelpers.h"
#include "Pluff/Interface/Widgets/ShownText.h"
#include "Pluff/Showcase/Widgets/MiddleTruncatedLabel.h"
#include "Pluff/Showcase/ShowcaseModel.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>


namespace pluff::showcaseparts {

QString qt(const std::string& text) { return QString::fromStdString(text); }

namespace {

void setHeadlineFont(QLabel& label) {
    QFont font = label.font();
    font.setBold(true);
    // Relative to the font the label already has, so 10 points become 11; a second call would
    // enlarge it again.
    font.setPointSizeF(font.pointSizeF() * 1.1);
    label.setFont(font);
}

} // namespace

QLabel* headline(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    setHeadlineFont(*label);
    return label;
}

QLabel* nameLabel(const std::string& name, bool isHeadline, QWidget* parent) {
    auto* label = new MiddleTruncatedLabel(parent);
    label->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred); // whole while there is room
    label->setText(qt(name));
    // The tool tip carries the full name for when the label has to shorten it.
    label->setToolTip(shownToolTip(qt(name)));
    if (isHeadline) setHeadlineFont(*label);
    return label;
}

QLabel* caption(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    QFont font = label->font();
    font.setPointSizeF(font.pointSizeF() * 0.9);
    label->setFont(font);
    label->setForegroundRole(QPalette::PlaceholderText);
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText); // names, replies and errors among them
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
    // Selectable, so that an error message can be copied.
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

QHBoxLayout* row(QWidget* parent, int spacing) {
    // With a parent the layout is installed on that widget; with null it waits to be added to
    // another layout.
    auto* layout = new QHBoxLayout(parent);
    layout->setContentsMargins(0, 0, 0, 0);
    // A negative spacing keeps the style's own.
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
    // takeAt() hands over the item, so the loop ends when the layout is empty. The layout passed
    // in survives and can be filled again.
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            // Out of sight at once; deleted once any of its own signals has returned.
            widget->hide();
            widget->deleteLater();
        }
        // A nested layout is its own item: it is emptied first, so its widgets go too, and then
        // deleted by the line below.
        if (QLayout* inner = item->layout()) clear(inner);
        delete item;
    }
}

void setTextUnlessEditing(QLineEdit* field, const QString& text) {
    // Text being typed is not overwritten, and equal text is not set again, which would move the
    // cursor.
    if (!field->hasFocus() && field->text() != text) field->setText(text);
}

void setTextUnlessEditing(QPlainTextEdit* editor, const QString& text) {
    // setPlainText() also clears the undo history, another reason to skip text that hasn't
    // changed.
    if (!editor->hasFocus() && editor->toPlainText() != text) editor->setPlainText(text);
}

// Adds the mark, the busy bar and the button after whatever the caller has already put in
// `heading`, then puts `heading` into `column`. The caller must not have added `heading` to a
// layout itself. The returned struct merely points at the widgets, and connecting them is left to
// the caller.
CopyEditor CopyEditor::add(QHBoxLayout* heading, QVBoxLayout* column, int height) {
    CopyEditor copy;
    copy.edited = caption(QObject::tr("Edited"));
    heading->addWidget(copy.edited);
    auto* busy = new QProgressBar;
    // Equal ends make Qt show a moving bar with no percentage.
    busy->setRange(0, 0);
    busy->setFixedWidth(40);
    copy.busy = busy;
    heading->addWidget(busy);
    copy.regenerate = new QPushButton(QObject::tr("Regenerate"));
    heading->addWidget(copy.regenerate);
    column->addLayout(heading);
    copy.description = new QPlainTextEdit;
    copy.description->setFixedHeight(height);
    // Tab goes on to the next control instead of typing a tab.
    copy.description->setTabChangesFocus(true);
    column->addWidget(copy.description);
    copy.error = redCaption();
    column->addWidget(copy.error);
    return copy;
}

void CopyEditor::show(bool isEdited, bool isBusy, bool canRegenerate, const std::string* message) const {
    edited->setVisible(isEdited);
    busy->setVisible(isBusy);
    // A running request keeps the button off even when `canRegenerate` is true, so a second can't
    // be started from it.
    regenerate->setEnabled(!isBusy && canRegenerate);
    // A null message empties the label as well as hiding it, so no old error is left in it.
    setShownText(*error, message ? qt(*message) : QString());
    error->setVisible(message != nullptr);
}

// Runs of white space count as one gap and empty parts are dropped: "  two  words " gives 2, and
// an empty text gives 0.
int wordCount(const QString& text) { return int(text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts).size()); }

// An effect's icon filling a square of `side` points, its corners rounded; null without an icon.
QPixmap effectIcon(const Effect& effect, int side) {
    const auto icon = effect.icon();
    if (!icon) return {};
    QImage image;
    try {
        image = toQImage(*icon);
    } catch (const std::exception&) {
        // An icon that can't be converted is treated like a missing one.
        return {};
    }
    const qreal scale = qApp->devicePixelRatio();
    // Sized in device pixels but drawn in points: a side of 24 on a screen with ratio 2 makes
    // 48×48 pixels, while the painter still works in 24×24.
    QPixmap pixmap(int(side * scale), int(side * scale));
    pixmap.setDevicePixelRatio(scale);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(0, 0, side, side), 3, 3);
    painter.setClipPath(clip);
    // Expanding covers the whole square and lets the longer side run over. For a side of 24, a
    // 200×100 icon becomes 48×24 and is drawn from x = -12, so 12 points are cut off at the left
    // and at the right.
    const QSize filled = image.size().scaled(QSize(side, side), Qt::KeepAspectRatioByExpanding);
    painter.drawImage(QRectF((side - filled.width()) / 2.0, (side - filled.height()) / 2.0, filled.width(), filled.height()), image);
    return pixmap;
}

QString countText(std::size_t n, const char* noun) {
    return qt(countedText(n, noun));
}

} // namespace pluff::showcaseparts
