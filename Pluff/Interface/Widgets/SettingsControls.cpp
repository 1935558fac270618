/*
 * Builds the frame, rows, checkboxes and captions of the settings panes and keeps each checkbox in
 * step with its stored value. A user's toggle goes to the change handler or straight to the store,
 * and the store's change signal comes back through refresh. Layouts take over the widgets put into
 * them, so the parts are created without a parent.
 */
#include "Pluff/Interface/Widgets/SettingsControls.h"

#include "Pluff/Runtime/UserDefaults.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

namespace pluff {

SettingsPane::SettingsPane(bool fitsContent, QWidget* parent) : QWidget(parent), m_fitsContent(fitsContent) {
    // A fitting pane carries the rows itself; a scrolling one needs a separate widget, which the
    // scroll area owns once setWidget is called.
    auto* content = fitsContent ? static_cast<QWidget*>(this) : new QWidget;
    m_rows = new QVBoxLayout(content);
    m_rows->setSpacing(20);
    m_rows->setContentsMargins(28, 28, 28, 28);
    m_rows->setAlignment(Qt::AlignTop | Qt::AlignLeading);
    if (fitsContent) {
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        return;
    }
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll->setWidget(content);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scroll);
}

QSize SettingsPane::sizeHint() const {
    QSize hint = QWidget::sizeHint();
    // Wrapped text makes the height depend on the width, so the plain hint is replaced once a fit
    // width is known. With the initial 0 the ordinary hint stands.
    if (m_fitsContent && m_fitWidth > 0 && m_rows->hasHeightForWidth())
        hint.setHeight(m_rows->totalHeightForWidth(m_fitWidth));
    return hint;
}

void SettingsPane::setFitWidth(int width) {
    m_fitWidth = width;
    // Tells the parent layout that the size hint has changed; without it the old height would stay
    // in use.
    updateGeometry();
}

SettingsRow::SettingsRow(const QString& title, QWidget* content, QWidget* parent) : QWidget(parent) {
    auto* label = new QLabel(title);
    label->setAlignment(Qt::AlignTrailing | Qt::AlignTop);
    label->setFixedWidth(titleWidth);
    label->setWordWrap(true);
    m_title = label;
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    layout->addWidget(label, 0, Qt::AlignTop);
    // A fixed-width control (a pop-up) keeps its width at the leading edge; the rest take the row.
    layout->addWidget(content, 1);
    layout->addStretch(0);
}

SettingsCheckbox::SettingsCheckbox(UserDefaults& defaults, const SettingKey<bool>& key, const QString& title,
                                   const QString& caption, QWidget* parent)
    : QWidget(parent), m_defaults(defaults), m_key(key), m_checkbox(new QCheckBox(title)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    layout->addWidget(m_checkbox);
    if (!caption.isEmpty()) {
        m_caption = settingsCaption(caption);
        layout->addWidget(m_caption);
    }
    // Runs before the toggled connection exists, so showing the first value cannot be taken for a
    // user's choice.
    refresh();
    connect(m_checkbox, &QCheckBox::toggled, this, [this](bool on) {
        // A toggle that agrees with the value already in force stores nothing, so an absent key is
        // not filled with its own fallback.
        if (on == m_defaults.read(m_key)) return;
        if (m_onChange) m_onChange(on);
        else m_defaults.write(m_key, on);
    });
    // Follows changes made elsewhere too, and ignores those to other keys.
    connect(&m_defaults, &UserDefaults::changed, this, [this](const QString& changed) {
        if (changed == m_key) refresh();
    });
}

void SettingsCheckbox::refresh() {
    // setChecked would otherwise emit toggled and send a value just read from the store through
    // the user's path.
    const QSignalBlocker block(m_checkbox);
    m_checkbox->setChecked(m_defaults.read(m_key));
}

QLabel* settingsCaption(const QString& text) {
    auto* label = new QLabel(text);
    label->setWordWrap(true);
    QFont font = label->font();
    font.setPointSizeF(font.pointSizeF() * 11 / 13); // 11 beside the panes' 13
    label->setFont(font);
    label->setForegroundRole(QPalette::PlaceholderText);
    label->setContentsMargins(20, 0, 0, 0);
    return label;
}

void setSettingsPopUpWidth(QComboBox* popUp, int width) {
    // Keeps the size hint from following the longest item, while the fixed width below settles the
    // actual size.
    popUp->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    popUp->setFixedWidth(width);
}

} // namespace pluff
