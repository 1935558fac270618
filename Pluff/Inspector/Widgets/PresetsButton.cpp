/*
 * Draws the presets button and turns its menu items into calls on PresetActions. The menu is built
 * again from the model each time it is about to open, and the face asks for the title while
 * painting, so neither keeps a copy of the selection that has to be kept up to date. Saving and
 * renaming go through the name dialog and finish in a callback; updating and removing wait for a
 * confirmation. The outcome of these four goes to report(), which repaints and shows an error if
 * there is one.
 */
#include "Pluff/Inspector/Widgets/PresetsButton.h"

#include "Pluff/Inspector/Widgets/PresetNameEditor.h"
#include "Pluff/Interface/Widgets/ShownText.h"
#include "Pluff/Interface/Widgets/Symbols.h"
#include "Pluff/Model/Model.h"
#include "Pluff/Runtime/UserDefaults.h"

#include <QActionGroup>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>

namespace pluff {

namespace {

constexpr int faceHeight = 26;
constexpr int fixedWidth = 160;

// Fills the gaps in the given parts. The defaults have to be settled before `play`, since the
// default sound function captures that pointer and reads the settings through it at the time of
// each sound.
PresetActions::Parts completed(PresetActions::Parts parts) {
    if (!parts.model) parts.model = &Model::shared();
    if (!parts.defaults) parts.defaults = &UserDefaults::shared();
    if (!parts.selection) parts.selection = &PresetSelection::shared();
    if (!parts.play) {
        UserDefaults* defaults = parts.defaults;
        parts.play = [defaults](Sound sound) { playSound(sound, defaults->settings().get()); };
    }
    return parts;
}

} // namespace

PresetsButton::PresetsButton(bool expands, QWidget* parent) : PresetsButton(expands, PresetActions::Parts(), parent) {}

// m_actions is built from m_parts after completed() has filled it, which relies on m_parts being
// declared first.
PresetsButton::PresetsButton(bool expands, PresetActions::Parts parts, QWidget* parent)
    : QToolButton(parent), m_expands(expands), m_parts(completed(std::move(parts))),
      m_actions(std::make_unique<PresetActions>(m_parts)), m_menu(new QMenu(this)) {
    setObjectName(QStringLiteral("pluff-presets-button"));
    setToolTip(tr("Presets"));
    setAccessibleName(tr("Presets"));
    setPopupMode(QToolButton::InstantPopup);
    setMenu(m_menu);
    setCursor(Qt::ArrowCursor);
    setSizePolicy(expands ? QSizePolicy::Expanding : QSizePolicy::Fixed, QSizePolicy::Fixed);
    QFont face = font();
    face.setPixelSize(13);
    setFont(face);
    connect(m_menu, &QMenu::aboutToShow, this, &PresetsButton::rebuildMenu);
    // A repaint is enough for a new selection or a renamed preset, as paintEvent() reads title()
    // afresh.
    connect(m_parts.selection, &PresetSelection::changed, this, qOverload<>(&QWidget::update));
    connect(m_parts.model, &Model::presetsChanged, this, qOverload<>(&QWidget::update));
    rebuildMenu();
}

QSize PresetsButton::sizeHint() const {
    if (!m_expands) return {fixedWidth, faceHeight};
    const QFontMetrics metrics(font());
    // Left margin 10, title, gap 6, symbol 10, right margin 8, as paintEvent() lays them out: a
    // title 50 wide gives 84. Change the two together.
    return {10 + metrics.horizontalAdvance(title()) + 6 + 10 + 8, faceHeight};
}

// An expanding button may shrink to 60, below the width of its title, because the title is elided
// when drawn.
QSize PresetsButton::minimumSizeHint() const { return m_expands ? QSize(60, faceHeight) : sizeHint(); }

void PresetsButton::rebuildMenu() {
    m_menu->clear();
    const Preset* selected = m_actions->selectedPreset();
    auto* group = new QActionGroup(m_menu);
    group->setExclusive(true);
    QAction* defaults = m_menu->addAction(tr("Default"));
    defaults->setCheckable(true);
    // No selected preset means the default is in use, so exactly one entry of the exclusive group
    // starts checked as long as the selected preset is in the list.
    defaults->setChecked(!selected);
    group->addAction(defaults);
    connect(defaults, &QAction::triggered, this, [this] { m_actions->applyDefault(); });
    const std::vector<Preset>& presets = m_parts.model->presets();
    if (!presets.empty()) m_menu->addSeparator();
    for (const Preset& preset : presets) {
        QAction* entry = m_menu->addAction(shownMenuText(QString::fromStdString(preset.name)));
        entry->setCheckable(true);
        entry->setChecked(selected && selected->id == preset.id);
        group->addAction(entry);
        // The id is copied, not a pointer or index, because the list may have changed by the time
        // the entry is triggered. The handler looks the preset up again and falls back to the
        // default if it is gone.
        const std::string id = preset.id;
        connect(entry, &QAction::triggered, this, [this, id] {
            const auto& list = m_parts.model->presets();
            const auto it = std::find_if(list.begin(), list.end(), [&](const Preset& p) { return p.id == id; });
            // applyPreset() gets a copy of its own, so a change of the model's list while it runs
            // cannot leave it with a dangling reference.
            if (it == list.end()) m_actions->applyDefault();
            else m_actions->applyPreset(Preset(*it));
        });
    }
    m_menu->addSeparator();
    m_menu->addAction(tr("Save New Preset…"), this, &PresetsButton::saveNewPreset);
    m_menu->addAction(tr("Update Preset"), this, &PresetsButton::updatePreset)->setEnabled(selected);
    m_menu->addAction(tr("Rename Preset…"), this, &PresetsButton::renamePreset)->setEnabled(selected);
    m_menu->addAction(tr("Remove Preset"), this, &PresetsButton::removePreset)->setEnabled(selected);
    update();
}

// No error means success, and even then the face is repainted because the title may have changed.
// A function given by setShowError() replaces the message box.
void PresetsButton::report(const std::optional<QString>& error) {
    update();
    if (!error) return;
    if (m_showError) {
        m_showError(*error);
        return;
    }
    QMessageBox box(QMessageBox::Warning, *error, {}, QMessageBox::Ok, window());
    setAlertTexts(box, tr("The presets file “%1” couldn’t be written.")
                           .arg(QString::fromStdString(m_parts.model->presetsFile().string())));
    box.exec();
}

bool PresetsButton::confirm(const QString& title, const QString& message, const QString& confirmation) {
    if (m_confirm) return m_confirm(title, message, confirmation);
    QMessageBox box(QMessageBox::Warning, title, {}, QMessageBox::NoButton, window());
    setAlertTexts(box, message);
    QPushButton* yes = box.addButton(confirmation, QMessageBox::DestructiveRole);
    box.addButton(tr("Cancel"), QMessageBox::RejectRole);
    box.exec();
    // Cancel and closing the box both give false, as the clicked button is then not `yes`.
    return box.clickedButton() == yes;
}

void PresetsButton::saveNewPreset() {
    // The dialog belongs to the active window and stays open after this method returns, so the
    // button may be destroyed first. The QPointer then reads null and the name is dropped.
    QPointer<PresetsButton> self(this);
    PresetNameEditor::present(tr("Save New Preset"), QString(), [self](const QString& name) {
        if (self) self->report(self->m_actions->saveNewPreset(name));
    });
}

void PresetsButton::renamePreset() {
    const Preset* selected = m_actions->selectedPreset();
    if (!selected) return;
    QPointer<PresetsButton> self(this);
    PresetNameEditor::present(tr("Rename Preset"), QString::fromStdString(selected->name),
                              [self](const QString& name) {
                                  if (self) self->report(self->m_actions->renameSelectedPreset(name));
                              });
}

void PresetsButton::updatePreset() {
    // The preset is only tested for, and its pointer is not kept: the message box in confirm()
    // runs an event loop, during which the list could change. The name is fetched once so that
    // title and button agree.
    if (!m_actions->selectedPreset()) return;
    const QString name = m_actions->confirmationName();
    if (!confirm(tr("Are you sure you want to update %1?").arg(name),
                 tr("This action will update the preset with your current settings."), tr("Update %1").arg(name)))
        return;
    report(m_actions->updateSelectedPreset());
}

void PresetsButton::removePreset() {
    if (!m_actions->selectedPreset()) return;
    // The name has to be taken before the removal, while the preset is still there to be named.
    const QString name = m_actions->confirmationName();
    if (!confirm(tr("Are you sure you want to remove %1?").arg(name), tr("This action will remove the preset from Pluff."),
                 tr("Remove %1").arg(name)))
        return;
    report(m_actions->removeSelectedPreset());
}

// Paints the whole face itself; without a call to the base class the tool button's own frame, text
// and menu arrow do not appear.
void PresetsButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The bottom edge is pulled in by 1 and not 0.5, which leaves room for the shadow, the same
    // shape moved down by 0.5.
    const QRectF face = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -1);
    const bool dark = palette().color(QPalette::Window).lightnessF() < 0.5;
    QPainterPath shape;
    shape.addRoundedRect(face, 7, 7);
    painter.fillPath(shape.translated(0, 0.5), QColor(0, 0, 0, int(0.12 * 255)));
    painter.fillPath(shape, palette().color(dark ? QPalette::Button : QPalette::Base));
    QColor outline = palette().color(QPalette::WindowText);
    outline.setAlphaF(0.12);
    painter.setPen(QPen(outline, 0.5));
    painter.drawPath(shape);

    const int chevron = 10;
    const QRect content = rect().adjusted(10, 0, -8, 0);
    // QRect::right() is the last pixel inside, hence the + 1. At a width of 160 the content runs
    // from 10 to 151, the symbol takes 142 to 151, and the text below ends at 135, leaving the gap
    // of 6.
    const QRect chevronRect(content.right() - chevron + 1, (height() - chevron) / 2, chevron, chevron);
    QColor secondary = palette().color(QPalette::WindowText);
    secondary.setAlphaF(0.55);
    painter.drawPixmap(chevronRect, symbolPixmap("chevron.up.chevron.down", chevronRect.size(), secondary,
                                                 devicePixelRatioF()));
    const QRect text = content.adjusted(0, 0, -(chevron + 6), 0);
    painter.setPen(palette().color(QPalette::WindowText));
    painter.setFont(font());
    painter.drawText(text, Qt::AlignLeft | Qt::AlignVCenter,
                     fontMetrics().elidedText(title(), Qt::ElideRight, text.width()));
}

} // namespace pluff
