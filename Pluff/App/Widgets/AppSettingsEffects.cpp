/*
 * Lists the effect packs and turns the pane's buttons and switches into calls on the shared
 * EffectsController. When the controller emits packsChanged, rebuild refills m_listed and makes
 * one row per entry, so a row number in the widget is also an index into m_listed. Load, export
 * and remove first open a window-modal dialog, whose answer arrives later by signal and leads to
 * loadPacks, exportPacks or removePack. Exceptions caught from installing, saving and deleting,
 * and the failures an export returns, end in showAlert.
 */
#include "Pluff/App/Widgets/AppSettingsEffects.h"
#include "Pluff/Interface/Widgets/FileDialogs.h"

#include "Pluff/Effects/EffectsController.h"
#include "Pluff/ImageList/ImageListSettings.h"
#include "Pluff/Inspector/EffectBrowser.h"
#include "Pluff/Interface/Widgets/InspectorControls.h"
#include "Pluff/Interface/Widgets/ShownText.h"
#include "Pluff/Runtime/UserDefaults.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <set>

namespace pluff {

namespace {

// The packs the list shows: built-in and installed ones, by name (equal names in load order).
std::vector<std::shared_ptr<PluffPack>> listed(const std::vector<std::shared_ptr<PluffPack>>& packs) {
    std::vector<std::shared_ptr<PluffPack>> shown;
    for (const auto& pack : packs)
        if (pack->location() == PackLocation::bundle || pack->location() == PackLocation::installed) shown.push_back(pack);
    // The order comes from the effect browser's sort key, not the raw name, so two different names
    // that give the same key count as equal and keep the controller's order.
    std::stable_sort(shown.begin(), shown.end(), [](const auto& a, const auto& b) {
        return EffectBrowser::sortName(a->name()) < EffectBrowser::sortName(b->name());
    });
    return shown;
}

} // namespace

AppSettingsEffects::AppSettingsEffects(EffectsController& effects, UserDefaults& defaults, QWidget* parent)
    : SettingsPane(true, parent), m_effects(effects), m_list(new QListWidget), m_load(new QPushButton(tr("Load Pack…"))),
      m_export(new QPushButton(tr("Export Packs"))), m_remove(new QPushButton(tr("Remove"))) {
    rows()->setSpacing(0);
    auto* title = new QLabel(tr("Installed Effect Packs"));
    QFont titleFont = title->font();
    titleFont.setPixelSize(13);
    titleFont.setWeight(QFont::Medium);
    title->setFont(titleFont);
    rows()->addWidget(title);
    rows()->addSpacing(10);

    // The selectors in applyListStyle match this object name; changing it here alone would leave
    // the list unstyled.
    m_list->setObjectName(QStringLiteral("EffectPackList"));
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setMinimumHeight(180);
    applyListStyle();
    rows()->addWidget(m_list);
    rows()->addSpacing(12);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addWidget(m_load);
    buttons->addWidget(m_export);
    buttons->addStretch();
    buttons->addWidget(m_remove);
    rows()->addLayout(buttons);
    rows()->addSpacing(20);
    auto* divider = new QFrame;
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    rows()->addWidget(divider);
    rows()->addSpacing(20);
    rows()->addWidget(new SettingsCheckbox(defaults, showEffectOnThumbnailsKey,
                                           tr("Show effect on image list thumbnails"),
                                           tr("Previews the chosen effect on each image in the list.")));

    connect(m_load, &QPushButton::clicked, this, &AppSettingsEffects::chooseFiles);
    connect(m_export, &QPushButton::clicked, this, &AppSettingsEffects::chooseFolder);
    connect(m_remove, &QPushButton::clicked, this, &AppSettingsEffects::confirmRemove);
    connect(m_list, &QListWidget::currentRowChanged, this, &AppSettingsEffects::updateButtons);
    connect(&m_effects, &EffectsController::packsChanged, this, &AppSettingsEffects::rebuild);
    // packsChanged only reports later changes, so the packs already loaded are shown by this
    // direct call. It also sets the first state of the Remove and Export buttons.
    rebuild();
}

// Writes the palette's colours into the style sheet as fixed text. They don't follow a later
// palette by themselves, which is why changeEvent runs this again on PaletteChange.
void AppSettingsEffects::applyListStyle() {
    // A light selection, so the row's name and its switch stay legible on it.
    QColor selection = palette().color(QPalette::Highlight);
    // alpha() later returns this on the 0 to 255 scale: 0.22 becomes 56, the value that fills %6.
    selection.setAlphaF(0.22f);
    // The first arg call fills %1 and %2 together and each later one fills the lowest marker left,
    // so the order of the calls must match the numbering up to %7.
    m_list->setStyleSheet(QStringLiteral("QListWidget#EffectPackList { border: 1px solid %1; border-radius: 6px; "
                                         "background: %2; }"
                                         "QListWidget#EffectPackList::item:selected { background: rgba(%3, %4, %5, %6); }"
                                         "QListWidget#EffectPackList QLabel { color: %7; }")
                              .arg(palette().color(QPalette::Mid).name(), palette().color(QPalette::Base).name())
                              .arg(selection.red())
                              .arg(selection.green())
                              .arg(selection.blue())
                              .arg(selection.alpha())
                              .arg(palette().color(QPalette::Text).name()));
}

void AppSettingsEffects::changeEvent(QEvent* event) {
    SettingsPane::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) applyListStyle();
}

// In Qt a row can be current without being selected, so both are tested. The range check comes
// first because item(row) is only dereferenced for a row that exists.
std::shared_ptr<PluffPack> AppSettingsEffects::selectedPack() const {
    const int row = m_list->currentRow();
    if (row < 0 || row >= int(m_listed.size()) || !m_list->item(row)->isSelected()) return nullptr;
    return m_listed[std::size_t(row)];
}

// Looks the pack up by pointer, not by name. A null or unlisted pack is not found and so clears
// the selection; the third entry of m_listed gives row 2.
void AppSettingsEffects::selectPack(const std::shared_ptr<PluffPack>& pack) {
    const auto found = std::find(m_listed.begin(), m_listed.end(), pack);
    if (found == m_listed.end()) {
        m_list->setCurrentRow(-1);
        m_list->clearSelection();
    } else {
        m_list->setCurrentRow(int(found - m_listed.begin()));
    }
    // Called directly because rebuild blocks the list's signals while it selects, and
    // currentRowChanged would not reach the buttons then.
    updateButtons();
}

void AppSettingsEffects::rebuild() {
    // Read before m_listed is replaced: the current row only means something against the old
    // vector. The shared pointer also keeps the pack alive until it is looked up again.
    const std::shared_ptr<PluffPack> selected = selectedPack();
    m_listed = listed(m_effects.allPacks());
    // Holds back currentRowChanged until the end of the function, so the buttons are not updated
    // from a half-filled list.
    const QSignalBlocker block(m_list);
    m_list->clear();
    for (const auto& pack : m_listed) {
        auto* item = new QListWidgetItem(m_list);
        // The widget set on the item does not give the row its height; this hint does.
        item->setSizeHint({0, 28});
        auto* row = new QWidget;
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(8, 0, 8, 0);
        auto* name = new QLabel(QString::fromStdString(pack->name()));
        // A pack name that contains markup is shown as written instead of being rendered.
        name->setTextFormat(Qt::PlainText);
        layout->addWidget(name);
        layout->addStretch();
        auto* toggle = new InspectorToggle;
        toggle->setOn(pack->isEnabled());
        toggle->setAccessibleName(QString::fromStdString(pack->name()));
        // The click handler lives as long as the row, and a strong pointer in it would keep a
        // dropped pack alive.
        std::weak_ptr<PluffPack> weak = pack;
        connect(toggle, &QAbstractButton::clicked, this, [this, weak, toggle] {
            // The new state is the opposite of the pack's own, not of the switch's. The pack is
            // then read again, so the switch ends up showing what the pack holds.
            if (const auto held = weak.lock()) setPackEnabled(*held, !held->isEnabled());
            if (const auto held = weak.lock()) toggle->setOn(held->isEnabled());
        });
        layout->addWidget(toggle);
        m_list->setItemWidget(item, row);
    }
    selectPack(selected);
    // Asks for all packs rather than m_listed, so a pack that the list leaves out also makes the
    // Export button appear.
    const auto all = m_effects.allPacks();
    const bool anyNotBuiltIn =
        std::any_of(all.begin(), all.end(), [](const auto& pack) { return pack->location() != PackLocation::bundle; });
    m_export->setVisible(anyNotBuiltIn);
}

// With no selection, or with a built-in pack selected, Remove is disabled.
void AppSettingsEffects::updateButtons() {
    const auto pack = selectedPack();
    m_remove->setEnabled(pack && pack->location() == PackLocation::installed);
}

void AppSettingsEffects::showAlert(const QString& title, const QString& message) {
    m_alert = showWarningAlert(this, title, message);
}

// open() returns at once. Accepting emits filesSelected, which leads to loadPacks; cancelling
// emits nothing. The dialog deletes itself when closed.
void AppSettingsEffects::chooseFiles() {
    auto* dialog = new QFileDialog(window(), tr("Load Pack…"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::ExistingFiles);
    dialog->setNameFilter(tr("Effect Packs (*.pluffEffectPack)"));
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setWindowModality(Qt::WindowModal);
    connect(dialog, &QFileDialog::filesSelected, this, &AppSettingsEffects::loadPacks);
    dialog->open();
}

void AppSettingsEffects::loadPacks(const QStringList& files) {
    if (files.isEmpty()) return;
    std::vector<std::filesystem::path> paths;
    std::set<std::string> names;
    for (const QString& file : files) {
        paths.emplace_back(file.toStdString());
        // Only the file name is kept for finding the packs again, since an installed pack's path
        // differs from the chosen one in its folder.
        names.insert(paths.back().filename().string());
    }
    // A failure shows an alert but does not return, so the selection step below still runs and
    // picks any installed pack with a chosen name.
    try {
        m_effects.installPacks(paths);
    } catch (const std::exception& e) {
        showAlert(tr("The effect packs couldn’t be loaded."), QString::fromStdString(e.what()));
    }
    // The names are captured by copy because this function has returned by the time the timer
    // fires. With this as context, the call is dropped if the pane is destroyed first. The first
    // match in the controller's order wins, not the first in the sorted list.
    QTimer::singleShot(0, this, [this, names] {
        for (const auto& pack : m_effects.allPacks()) {
            if (pack->location() == PackLocation::installed && pack->packURL() &&
                names.count(pack->packURL()->filename().string())) {
                selectPack(pack);
                return;
            }
        }
        // None of the chosen names is installed, so no pack stays selected.
        selectPack(nullptr);
    });
}

void AppSettingsEffects::chooseFolder() {
    auto* dialog = new QFileDialog(window(), tr("Save effect packs to…"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly);
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setLabelText(QFileDialog::Accept, tr("Choose"));
    dialog->setWindowModality(Qt::WindowModal);
    connect(dialog, &QFileDialog::fileSelected, this, &AppSettingsEffects::exportPacks);
    dialog->open();
}

// Failures come back as a list instead of an exception. They share one alert, one line each, and a
// complete export shows nothing.
void AppSettingsEffects::exportPacks(const QString& folder) {
    if (folder.isEmpty()) return;
    const auto result = m_effects.exportPacks(folder.toStdString());
    if (result.failures.empty()) return;
    QStringList lines;
    for (const auto& failure : result.failures) lines << QString::fromStdString(failure);
    showAlert(tr("Some effect packs couldn’t be exported."), lines.join(QLatin1Char('\n')));
}

void AppSettingsEffects::setPackEnabled(PluffPack& pack, bool enabled) {
    m_effects.setEnabled(pack, enabled);
    // The switch stays as chosen for this session; a state that could not be stored is told.
    try {
        m_effects.saveMeta();
    } catch (const std::exception& e) {
        showAlert(tr("The effect pack settings couldn’t be saved."), QString::fromStdString(e.what()));
    }
}

void AppSettingsEffects::confirmRemove() {
    const auto pack = selectedPack();
    const QString name = pack ? shownName(QString::fromStdString(pack->name())) : QString();
    auto* confirm = new QMessageBox(QMessageBox::Warning, tr("Are you sure you want to remove %1?").arg(name), {},
                                    QMessageBox::NoButton, window());
    setAlertTexts(*confirm, tr("Are you sure you want to remove %1?").arg(name),
                  tr("This action will remove the pack from Pluff."));
    QPushButton* remove = confirm->addButton(tr("Remove %1").arg(name), QMessageBox::DestructiveRole);
    confirm->addButton(QMessageBox::Cancel);
    confirm->setAttribute(Qt::WA_DeleteOnClose);
    confirm->setWindowModality(Qt::WindowModal);
    // An open question does not keep the pack alive; if it is gone when the answer comes, nothing
    // is removed.
    std::weak_ptr<PluffPack> weak = pack;
    connect(confirm, &QMessageBox::buttonClicked, this, [this, remove, weak](QAbstractButton* button) {
        if (button != remove) return;
        // Removal waits for the next turn of the event loop, so the box finishes handling its
        // click before a failure can open an alert. The inner lambda holds a strong pointer, which
        // keeps the pack alive until then.
        if (const auto held = weak.lock()) QTimer::singleShot(0, this, [this, held] { removePack(held); });
    });
    m_alert = confirm;
    confirm->open();
}

// Does not touch the list itself: rows change only through rebuild. The null check is needed
// because deletePack takes a reference.
void AppSettingsEffects::removePack(const std::shared_ptr<PluffPack>& pack) {
    if (!pack) return;
    try {
        m_effects.deletePack(*pack);
    } catch (const std::exception& e) {
        showAlert(tr("The effect pack couldn’t be removed."), QString::fromStdString(e.what()));
    }
}

} // namespace pluff
