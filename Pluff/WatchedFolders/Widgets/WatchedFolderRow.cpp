/*
 * Shows one watched folder and lets the user edit it. The row keeps the folder's id and looks the
 * record up in the store for each use; edits go through change to the store, whose signals lead
 * back to refresh, which sets the controls. The subfolder name is the exception: its text stays in
 * the field until editing ends or the field is hidden, and is then committed. Hiding the field can
 * thus reach the store in the middle of a refresh, which refresh is built to take. On a resize the
 * row moves its pickers to a second line or back.
 */
#include "Pluff/WatchedFolders/Widgets/WatchedFolderRow.h"

#include "Pluff/Export/FileManager.h"
#include "Pluff/Interface/Widgets/ShownText.h"
#include "Pluff/Interface/Widgets/Symbols.h"
#include "Pluff/Interface/Widgets/TextStyles.h"
#include "Pluff/Runtime/FileHelpers.h"
#include "Pluff/WatchedFolders/WatchedFoldersStore.h"
#include "Pluff/WatchedFolders/Widgets/WatchedFolderPanels.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>

namespace pluff {

namespace {

QString qt(const std::string& text) { return QString::fromStdString(text); }

// How many of the failed images' reasons the button's tooltip tells, the latest first.
constexpr int failedReasonLimit = 3;

QFont sizedFont(QFont font, int pixels, QFont::Weight weight = QFont::Normal) {
    font.setPixelSize(pixels);
    font.setWeight(weight);
    return font;
}

// A one-line label that ends in "…" when the room is short; at least 60 wide, 90 when it can.
class FolderNameLabel final : public QLabel {
public:
    using QLabel::QLabel;
    // The widths do not depend on the text, so a long name cannot push the pickers aside; the
    // label grows through its stretch in the layout. The 60 also enters oneLineWidth.
    QSize sizeHint() const override { return {90, QLabel::sizeHint().height()}; }
    QSize minimumSizeHint() const override { return {60, QLabel::minimumSizeHint().height()}; }

protected:
    // Drawn by hand because QLabel would clip a long text without an ellipsis. The cut is worked
    // out at each paint, so it follows the width.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setPen(palette().color(QPalette::WindowText));
        painter.setFont(font());
        painter.drawText(contentsRect(), Qt::AlignVCenter | Qt::AlignLeading,
                         fontMetrics().elidedText(text(), Qt::ElideRight, contentsRect().width()));
    }
};

// The folder's path as a plain button: its label alone in the secondary colour, cut in the middle
// when it does not fit, with the pointing hand over it.
class PathButton final : public QAbstractButton {
public:
    explicit PathButton(QWidget* parent = nullptr) : QAbstractButton(parent) {
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    QSize sizeHint() const override {
        // Slightly wider than the text, so a button held at its size hint, like the one for failed
        // images, is not elided.
        return {fontMetrics().horizontalAdvance(text()) + 2, fontMetrics().height()};
    }
    // Lets the path shrink far below its text; the cut in the middle keeps its start and its last
    // folder readable.
    QSize minimumSizeHint() const override { return {20, fontMetrics().height()}; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        QColor color = secondaryTextColor(palette());
        if (isDown()) color = palette().color(QPalette::WindowText);
        painter.setPen(color);
        painter.setFont(font());
        painter.drawText(rect(), Qt::AlignVCenter | Qt::AlignLeading,
                         fontMetrics().elidedText(text(), Qt::ElideMiddle, width()));
        // QAbstractButton paints nothing itself, so keyboard focus would be invisible without
        // this.
        if (hasFocus()) {
            QStyleOptionFocusRect focus;
            focus.initFrom(this);
            style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &painter, this);
        }
    }
};

} // namespace

// MARK: SubfolderNameField

SubfolderNameField::SubfolderNameField(std::function<void(const std::string&)> commit, QWidget* parent)
    : QLineEdit(parent), m_commit(std::move(commit)) {
    // The placeholder is the same name that commit puts in for an empty field.
    setPlaceholderText(QString::fromLatin1(WatchedFolder::defaultSubfolderName));
    connect(this, &QLineEdit::editingFinished, this, &SubfolderNameField::commit);
}

// Takes over the stored name but leaves the text alone, so a refresh does not overwrite what is
// being typed. The text is loaded when the field is next shown.
void SubfolderNameField::setFolder(const WatchedFolder& folder) { m_storedName = folder.subfolderName; }

// Trims the text, puts the default name in for an empty one, and hands the name on only if it
// differs from the stored one. " Out " becomes "Out"; if "Out" is stored already, nothing is
// called. Thus Return followed by a loss of focus does not write twice once setFolder has brought
// the new name back.
void SubfolderNameField::commit() {
    QString name = text().trimmed();
    if (name.isEmpty()) name = QString::fromLatin1(WatchedFolder::defaultSubfolderName);
    if (name != text()) setText(name);
    if (name.toStdString() != m_storedName && m_commit) m_commit(name.toStdString());
}

void SubfolderNameField::showEvent(QShowEvent* event) {
    QLineEdit::showEvent(event);
    setText(qt(m_storedName));
    m_onScreen = true;
}

// The flag is cleared before commit runs, because commit can reach the store and, through its
// signals, a refresh of this same field.
void SubfolderNameField::hideEvent(QHideEvent* event) {
    // A field that never came on screen holds nothing the user typed.
    if (std::exchange(m_onScreen, false)) commit();
    QLineEdit::hideEvent(event);
}

// MARK: WatchedFolderRow

QString WatchedFolderRow::outputTitle(int output) {
    // The numbers are also the positions in the output picker: the constructor adds 0, 1 and 2 in
    // order, and refreshOnce uses the stored value as the index. A new output has to keep the two
    // equal.
    switch (static_cast<WatchedFolder::Output>(output)) {
    case WatchedFolder::Output::subfolder: return tr("Subfolder");
    case WatchedFolder::Output::replaceOriginals: return tr("Replace originals");
    case WatchedFolder::Output::presetFolder: return tr("Preset’s folder");
    }
    return {};
}

namespace {

// The width a picker of the row's small font needs to show each of `titles` whole, at least
// `pickerWidth`.
int pickerWidthFor(const QStringList& titles) {
    // The probe is never shown; it has the font of the row's pickers, so its size hint includes
    // the style's frame and arrow around the longest title.
    QComboBox probe;
    probe.setFont(sizedFont(probe.font(), 11));
    probe.setSizeAdjustPolicy(QComboBox::AdjustToContents);
    probe.addItems(titles);
    return std::max(WatchedFolderRow::pickerWidth, probe.sizeHint().width());
}

} // namespace

int WatchedFolderRow::presetPickerWidth() {
    // Measured on the first call and then kept, so rows and the list's header get the same width.
    // Preset names do not count; longer ones are cut in the picker.
    static const int width = pickerWidthFor({tr("Choose Preset")});
    return width;
}

int WatchedFolderRow::outputPickerWidth() {
    static const int width = pickerWidthFor({outputTitle(0), outputTitle(1), outputTitle(2)});
    return width;
}

// Makes the controls and their connections once. setTwoLine then places them and refresh fills in
// the values, so both need the controls to exist.
WatchedFolderRow::WatchedFolderRow(const Uuid& folderID, std::vector<Preset> presets, WatchedFoldersStore& store,
                                   std::shared_ptr<WatchedFolderPanelHost> panels,
                                   std::shared_ptr<FileManager> fileManager, QWidget* parent)
    : QWidget(parent), m_folderID(folderID), m_presets(std::move(presets)), m_store(store),
      m_panels(panels ? std::move(panels) : std::make_shared<DialogWatchedFolderPanelHost>(this)),
      m_fileManager(fileManager ? std::move(fileManager) : desktopFileManager()), m_layout(new QVBoxLayout(this)),
      m_mainLine(new QHBoxLayout), m_pickerLine(new QHBoxLayout), m_enabled(new QCheckBox(this)),
      m_icon(new QLabel(this)), m_name(new FolderNameLabel(this)), m_preset(new QComboBox(this)),
      m_output(new QComboBox(this)),
      m_subfolder(new SubfolderNameField([this](const std::string& name) { change([&](WatchedFolder& f) { f.subfolderName = name; }); }, this)),
      m_placeholder(new QWidget(this)), m_options(new QToolButton(this)), m_menu(new QMenu(this)),
      m_problem(new QLabel(this)), m_path(new PathButton(this)) {
    const QFont small = sizedFont(font(), 11);

    m_enabled->setFixedWidth(checkboxWidth);
    m_icon->setFixedSize(iconSize, iconSize);
    m_name->setFont(sizedFont(font(), 13, QFont::Medium));
    m_name->setTextFormat(Qt::PlainText);
    m_name->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);

    m_preset->setAccessibleName(tr("Preset"));
    m_preset->setToolTip(tr("Preset"));
    m_output->setAccessibleName(tr("Save to"));
    m_output->setToolTip(tr("Where processed images are saved"));
    // The size hint no longer follows the entries, and the fixed widths below match the header's
    // columns, so a long preset name cannot shift a row.
    for (QComboBox* picker : {m_preset, m_output}) {
        picker->setFont(small);
        picker->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    }
    m_preset->setFixedWidth(presetPickerWidth());
    m_output->setFixedWidth(outputPickerWidth());
    for (int output = 0; output < 3; ++output) m_output->addItem(outputTitle(output), output);

    m_subfolder->setFont(small);
    m_subfolder->setFixedWidth(pickerWidth);
    m_subfolder->setToolTip(tr("Subfolder name"));
    m_subfolder->setAccessibleName(tr("Subfolder name"));
    m_subfolder->setAcceptDrops(false); // folders dropped on a row go to the list
    // Takes the field's room in the one-line form when another output is chosen, so the pickers
    // stay under their titles.
    m_placeholder->setFixedSize(pickerWidth, 1);

    m_options->setIcon(symbolIcon("gearshape"));
    m_options->setToolTip(tr("Folder options"));
    m_options->setAccessibleName(tr("Folder options"));
    m_options->setPopupMode(QToolButton::InstantPopup);
    m_options->setMenu(m_menu);
    m_options->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_includesSubfolders = m_menu->addAction(tr("Include Subfolders"));
    m_includesSubfolders->setCheckable(true);
    m_menu->addSeparator();
    connect(m_menu->addAction(tr("Show in File Manager")), &QAction::triggered, this, &WatchedFolderRow::showInFileManager);
    connect(m_menu->addAction(tr("Choose Folder Again…")), &QAction::triggered, this, &WatchedFolderRow::chooseFolderAgain);
    m_menu->addSeparator();
    connect(m_menu->addAction(tr("Remove")), &QAction::triggered, this, [this] {
        // Looked up at the click, since the folder may have left the store after the menu was
        // built.
        if (const WatchedFolder* shown = folder()) m_store.remove(*shown);
    });
    // Flips the stored value instead of taking the action's check; the refresh that follows sets
    // the check from the store.
    connect(m_includesSubfolders, &QAction::triggered, this,
            [this] { change([](WatchedFolder& f) { f.includesSubfolders = !f.includesSubfolders; }); });

    m_problem->setFont(small);
    m_problem->setTextFormat(Qt::PlainText);
    m_problem->setWordWrap(true);
    // Room for two lines; refreshOnce puts the whole message in the tooltip.
    m_problem->setMaximumHeight(2 * QFontMetrics(small).lineSpacing());
    m_problem->setAlignment(Qt::AlignLeading | Qt::AlignTop);
    QPalette red = m_problem->palette();
    red.setColor(QPalette::WindowText, QColor(255, 59, 48));
    m_problem->setPalette(red);
    m_path->setFont(small);
    m_path->setToolTip(tr("Show in File Manager"));
    connect(m_path, &QAbstractButton::clicked, this, &WatchedFolderRow::showInFileManager);
    m_failed = new PathButton(this);
    m_failed->setFont(small);
    m_failed->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_failed->hide();
    connect(m_failed, &QAbstractButton::clicked, this, &WatchedFolderRow::showFailedFiles);

    m_layout->setContentsMargins(horizontalPadding, verticalPadding, horizontalPadding, verticalPadding);
    // The row switches layouts below the one-line width instead of holding it as its minimum.
    m_layout->setSizeConstraint(QLayout::SetNoConstraint);
    m_mainLine->setSpacing(spacing);
    m_pickerLine->setSpacing(spacing);
    m_pickerLine->setContentsMargins(statusIndent, 0, 0, 0);
    auto* status = new QHBoxLayout;
    status->setContentsMargins(statusIndent, 0, 0, 0);
    status->setSpacing(0);
    // The problem text and the path share this place: refreshOnce shows one and hides the other.
    // The button for failed images keeps its own width at the end.
    status->addWidget(m_problem, 1);
    status->addWidget(m_path, 1);
    status->addSpacing(spacing);
    status->addWidget(m_failed, 0);
    m_layout->addLayout(m_mainLine);
    m_layout->addLayout(status);
    m_layout->addLayout(m_pickerLine);
    // Starts with one line, as the real width is not known yet; resizeEvent corrects it.
    setTwoLine(false);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);

    // The handlers listen to clicked, activated and triggered, which come from the user. Values
    // set by refresh do not raise them and so are not written back.
    connect(m_enabled, &QCheckBox::clicked, this, [this](bool on) { change([on](WatchedFolder& f) { f.enabled = on; }); });
    connect(m_preset, qOverload<int>(&QComboBox::activated), this, [this](int index) {
        const QString id = m_preset->itemData(index).toString();
        change([&](WatchedFolder& f) {
            // The "Choose Preset" entry carries an empty id, which is stored as no preset.
            f.presetID = id.isEmpty() ? std::nullopt : std::optional<std::string>(id.toStdString());
        });
    });
    connect(m_output, qOverload<int>(&QComboBox::activated), this, &WatchedFolderRow::outputChosen);
    connect(&m_store, &WatchedFoldersStore::foldersChanged, this, &WatchedFolderRow::refresh);
    connect(&m_store, &WatchedFoldersStore::statusesChanged, this, &WatchedFolderRow::refresh);
    connect(&m_store, &WatchedFoldersStore::activityChanged, this, &WatchedFolderRow::refresh);
    refresh();
}

// Null once the store no longer has the folder. Callers check for this, since a dialog or menu can
// outlast the record.
const WatchedFolder* WatchedFolderRow::folder() const { return m_store.folder(m_folderID); }

void WatchedFolderRow::setPresets(std::vector<Preset> presets) {
    if (presets == m_presets) return;
    m_presets = std::move(presets);
    refresh();
}

// Seven widgets stand in the one-line form (checkbox, icon, name, two pickers, name field, options
// button), hence six gaps. The name counts with its least width, 60.
int WatchedFolderRow::oneLineWidth() const {
    return 2 * horizontalPadding + checkboxWidth + iconSize + m_name->minimumSizeHint().width() + presetPickerWidth() + outputPickerWidth() + pickerWidth +
           m_options->sizeHint().width() + 6 * spacing;
}

// The larger of the two lines of the two-line form: four widgets with three gaps above, three with
// two gaps below after the indent. Giving the one-line width here would keep the row from becoming
// narrow enough to switch.
QSize WatchedFolderRow::minimumSizeHint() const {
    const int mainLine = 2 * horizontalPadding + checkboxWidth + iconSize + m_name->minimumSizeHint().width() +
                         m_options->sizeHint().width() + 3 * spacing;
    const int pickerLine = 2 * horizontalPadding + statusIndent + presetPickerWidth() + outputPickerWidth() + pickerWidth + 2 * spacing;
    return {std::max(mainLine, pickerLine), m_layout->minimumSize().height()};
}

// A call that arrives during a refresh only asks for another pass. Say the output changes while
// "Out" is typed: the first pass hides the field, the field commits "Out", and the store's signal
// calls back here. The second pass then draws the new record. Nested drawing would instead be
// overwritten by the outer pass with its older copy. The second pass finds the field already
// hidden, so it does not commit again.
void WatchedFolderRow::refresh() {
    if (m_refreshing) {
        m_refreshAgain = true;
        return;
    }
    m_refreshing = true;
    do {
        m_refreshAgain = false;
        refreshOnce();
    } while (m_refreshAgain);
    m_refreshing = false;
}

void WatchedFolderRow::refreshOnce() {
    const WatchedFolder* stored = folder();
    if (!stored) {
        // Just removed: nothing to draw until the list drops the row.
        hide();
        return;
    }
    // A copy, because hiding the field below can update the store while this pass still reads the
    // record.
    const WatchedFolder record = *stored;

    {
        const QSignalBlocker block(m_enabled);
        m_enabled->setChecked(record.enabled);
    }
    // Refresh runs on each of three store signals, so the icon is looked up only when the path is
    // new.
    if (record.path != m_iconPath) {
        m_iconPath = record.path;
        const QIcon icon = QFileIconProvider().icon(QFileInfo(qt(record.path)));
        m_icon->setPixmap(icon.pixmap(QSize(iconSize, iconSize), devicePixelRatioF()));
    }
    m_name->setText(qt(record.name()));
    m_name->setToolTip(shownToolTip(qt(record.path)));
    m_name->update();

    {
        const QSignalBlocker block(m_preset);
        m_preset->clear();
        // An id that is no longer among the presets is treated like no preset: the "Choose Preset"
        // entry comes first and is selected. With presets A and B, a stored B gives the entries A,
        // B and index 1; a deleted C gives "Choose Preset", A, B and index 0.
        const bool known = record.presetID && std::any_of(m_presets.begin(), m_presets.end(), [&](const Preset& p) {
                               return p.id == *record.presetID;
                           });
        if (!known) m_preset->addItem(tr("Choose Preset"), QString());
        int current = 0;
        for (const Preset& preset : m_presets) {
            // The count before adding is the index this entry is about to get.
            if (known && preset.id == *record.presetID) current = m_preset->count();
            m_preset->addItem(qt(preset.name), qt(preset.id));
        }
        m_preset->setCurrentIndex(current);
    }
    {
        const QSignalBlocker block(m_output);
        m_output->setCurrentIndex(static_cast<int>(record.output));
    }
    m_includesSubfolders->setChecked(record.includesSubfolders);
    // Has to come before the field is shown or hidden below: showing loads this name, and hiding
    // compares the typed text with it.
    m_subfolder->setFolder(record);

    const auto status = m_store.status(m_folderID);
    const bool problem = status && status->kind == WatchedFolderStatus::Kind::problem;
    m_problem->setText(problem ? qt(status->message) : QString());
    m_problem->setToolTip(problem ? shownToolTip(qt(status->message)) : QString());
    m_path->setText(qt(abbreviatedFolderPath(record.path)));
    m_problem->setVisible(problem);
    m_path->setVisible(!problem);
    m_path->updateGeometry();
    const WatchedFolderActivity& activity = m_store.activity(m_folderID);
    const std::size_t failed = activity.failedFiles.size();
    m_failed->setText(failed == 1 ? tr("Show Failed Image") : tr("Show %1 Failed Images").arg(failed));
    // Why the latest of them failed, where the engine could tell, as the export's list says it.
    QString why = tr("Show the images that couldn’t be processed in the file manager");
    int told = 0;
    // Walks back from the end of the list. Files without a known reason are skipped and do not use
    // up the limit: with five failures and no reason for the last, the three before it can be
    // told. A blank line precedes the first reason, a line break the others.
    for (auto file = activity.failedFiles.rbegin(); file != activity.failedFiles.rend() && told < failedReasonLimit; ++file) {
        const auto reason = activity.failureReasons.find(*file);
        if (reason == activity.failureReasons.end()) continue;
        why += (told++ == 0 ? "\n\n" : "\n") + qt(file->filename().string() + ": " + reason->second);
    }
    m_failed->setToolTip(shownToolTip(why));
    m_failed->setVisible(failed > 0);
    m_failed->updateGeometry();

    // Last: hiding the field hands its text on, which comes back here.
    const bool subfolder = record.output == WatchedFolder::Output::subfolder;
    // In the one-line form either the placeholder or the field fills the slot; in the two-line
    // form nothing has to hold it.
    m_placeholder->setVisible(!subfolder && !m_twoLine);
    m_subfolder->setVisible(subfolder);
    // Undoes the hide of an earlier pass that found no record.
    show();
}

void WatchedFolderRow::setTwoLine(bool twoLine) {
    m_twoLine = twoLine;
    // Taken from both lines, whichever holds them; removing a widget that a layout lacks does
    // nothing. The stretch of the picker line is no widget, so the loop after this deletes it, or
    // one more would pile up with each switch.
    for (QWidget* widget : std::initializer_list<QWidget*>{m_enabled, m_icon, m_name, m_preset, m_output, m_subfolder,
                                                           m_placeholder, m_options}) {
        m_mainLine->removeWidget(widget);
        m_pickerLine->removeWidget(widget);
    }
    while (QLayoutItem* item = m_pickerLine->takeAt(0)) delete item;
    m_mainLine->addWidget(m_enabled);
    m_mainLine->addWidget(m_icon);
    m_mainLine->addWidget(m_name, 1);
    QHBoxLayout* pickers = twoLine ? m_pickerLine : m_mainLine;
    pickers->addWidget(m_preset);
    pickers->addWidget(m_output);
    pickers->addWidget(m_subfolder);
    if (!twoLine) pickers->addWidget(m_placeholder);
    if (twoLine) m_pickerLine->addStretch(1);
    // Added last, so the options button ends the main line in both forms.
    m_mainLine->addWidget(m_options);
    m_layout->setSpacing(twoLine ? 8 : 2);
    const WatchedFolder* stored = folder();
    // Set here too, because a resize switches the form without a refresh.
    m_placeholder->setVisible(!twoLine && stored && stored->output != WatchedFolder::Output::subfolder);
}

void WatchedFolderRow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // At exactly oneLineWidth the row stays on one line. The layout is rebuilt only when the form
    // changes, not on each resize.
    const bool twoLine = width() < oneLineWidth();
    if (twoLine != m_twoLine) setTwoLine(twoLine);
}

// Edits a fresh copy of the stored record, so fields changed elsewhere in the meantime are kept.
// An edit to a folder that has been removed is dropped.
void WatchedFolderRow::change(const std::function<void(WatchedFolder&)>& edit) {
    const WatchedFolder* stored = folder();
    if (!stored) return;
    WatchedFolder record = *stored;
    edit(record);
    m_store.update(record);
}

void WatchedFolderRow::outputChosen(int index) {
    const auto output = static_cast<WatchedFolder::Output>(m_output->itemData(index).toInt());
    const WatchedFolder* stored = folder();
    // Picking the output already in use neither writes nor asks.
    if (!stored || stored->output == output) return;
    if (output == WatchedFolder::Output::replaceOriginals) {
        // Nothing changes until the user agrees; the picker keeps showing the stored output.
        const QSignalBlocker block(m_output);
        // The picker has moved to the chosen entry by now, so it is set back by hand.
        m_output->setCurrentIndex(static_cast<int>(stored->output));
        confirmReplacingOriginals();
        return;
    }
    // The typed subfolder name is handed on before the field goes.
    if (m_subfolder->isVisible()) m_subfolder->commit();
    // Reads the record anew, so the name committed just before is part of it.
    change([output](WatchedFolder& f) { f.output = output; });
}

void WatchedFolderRow::confirmReplacingOriginals() {
    const WatchedFolder* stored = folder();
    // One question at a time; the pointer is cleared when the box finishes, so the user can be
    // asked again.
    if (!stored || m_confirmation) return;
    auto* box = new QMessageBox(QMessageBox::Warning, tr("Replace original images?"), {}, QMessageBox::NoButton, window());
    setAlertTexts(*box, tr("Replace original images?"),
                  tr("Images added to “%1” will be overwritten with the processed version. This can’t be undone.")
                      .arg(shownName(qt(stored->name()))));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    auto* replace = box->addButton(tr("Replace Originals"), QMessageBox::DestructiveRole);
    auto* cancel = box->addButton(QMessageBox::Cancel);
    // Return and Escape both cancel, so overwriting takes a deliberate choice of the other button.
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    // open returns at once and the answer arrives here. With the row as context the handler does
    // not run after the row is deleted, and change looks the folder up again.
    connect(box, &QMessageBox::finished, this, [this, box, replace] {
        if (box->clickedButton() == replace) {
            if (m_subfolder->isVisible()) m_subfolder->commit();
            change([](WatchedFolder& f) { f.output = WatchedFolder::Output::replaceOriginals; });
        }
        m_confirmation = nullptr;
    });
    m_confirmation = box;
    box->open();
}

void WatchedFolderRow::showInFileManager() {
    if (const WatchedFolder* stored = folder()) m_fileManager->openFolder(stored->path);
}

void WatchedFolderRow::showFailedFiles() {
    std::vector<std::filesystem::path> present;
    // Files that have gone since they failed are left out, and so are those whose check gives an
    // error, as the error_code form does not throw. If none remain, nothing is opened.
    for (const auto& file : m_store.activity(m_folderID).failedFiles)
        if (std::error_code error; std::filesystem::exists(file, error)) present.push_back(file);
    if (!present.empty()) m_fileManager->revealFiles(present);
}

void WatchedFolderRow::chooseFolderAgain() {
    const WatchedFolder* stored = folder();
    if (!stored) return;
    // The panel answers later, so the record is copied and the row is held by a guarded pointer.
    // The store gets the record as it was when the panel opened, with the one folder chosen.
    const WatchedFolder record = *stored;
    QPointer<WatchedFolderRow> row(this);
    m_panels->chooseFolders(tr("Choose Folder Again"), tr("Watch"), record.path, false,
                            [row, record](std::vector<std::filesystem::path> chosen) {
                                if (!row || chosen.empty()) return;
                                row->m_store.relocate(record, chosen.front());
                            });
}

} // namespace pluff
