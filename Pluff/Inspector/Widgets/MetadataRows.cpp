/*
 * Small building blocks shared by the metadata rows: a caption that follows its parent's secondary
 * text colour, a control with a button at its side, and a compact check box.
 */
#include "Pluff/Inspector/Widgets/MetadataRows.h"

#include "Pluff/Interface/Widgets/ShownText.h"
#include "Pluff/Interface/Widgets/TextStyles.h"

#include <QApplication>
#include <QCheckBox>
#include <QEvent>
#include <QHBoxLayout>

namespace pluff {

SecondaryCaption::SecondaryCaption(const QString& text, QWidget* parent) : QLabel(text, parent) {
    setFont(textStyleFont(TextStyle::caption));
    setWordWrap(true);
    updateColor();
}

void SecondaryCaption::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    // The colour is derived from the parent's palette, so it is worked out again when the label
    // moves to another parent as well as when palettes change.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ParentChange) updateColor();
}

void SecondaryCaption::updateColor() {
    // From the surroundings: this label's own text colour is the one being set.
    const QColor color = secondaryTextColor(parentWidget() ? parentWidget()->palette() : QApplication::palette());
    // Setting the palette below sends another PaletteChange, which leads back here; this
    // comparison ends that loop.
    if (palette().color(QPalette::WindowText) == color) return;
    QPalette secondary = palette();
    secondary.setColor(QPalette::WindowText, color);
    setPalette(secondary);
}

QWidget* besideEachOther(QWidget* control, QWidget* button) {
    auto* line = new QWidget;
    auto* layout = new QHBoxLayout(line);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    // The control has the only stretch, so it takes the spare width and the button keeps its own
    // size.
    layout->addWidget(control, 1, Qt::AlignVCenter);
    layout->addWidget(button, 0, Qt::AlignVCenter);
    return line;
}

QCheckBox* smallCheckBox(const QString& text) {
    auto* box = new QCheckBox(shownMenuText(text));
    QFont small = box->font();
    small.setPixelSize(11);
    box->setFont(small);
    return box;
}

} // namespace pluff
