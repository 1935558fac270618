/*
 * Builds the filter showcase window around a model that the window owns. Control runs in a loop:
 * clicks, menu choices, drops and the Return key call the model, and the model's `changed` signal
 * runs `refresh`, which writes the model's state back into the widgets. The constructor has to
 * keep its order, since the sections, output settings and export bar are built on the model, and
 * `refresh` uses the widgets without checking that they exist. Projects arrive through the file
 * dialog or by drag and drop, and both routes end in the model's `openProject`.
 */
#include "Pluff/Showcase/Widgets/ShowcaseWindow.h"

#include "Pluff/Effects/PluffPack.h"
#include "Pluff/Interface/Widgets/ShownText.h"
#include "Pluff/Runtime/UserDefaults.h"
#include "Pluff/Showcase/Widgets/ShowcaseViews.h"

#include <QAbstractSpinBox>
#include <QButtonGroup>
#include <QDragEnterEvent>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTextEdit>
#include <QToolButton>

#include <cmath>

namespace pluff {

namespace fs = std::filesystem;

// Rounds to the nearest whole percent, halves away from zero: 0.5 gives "50%" and 0.125, which is
// 12.5 percent, gives "13%". The value is not clamped, so 1.2 gives "120%".
QString percentText(double intensity) {
    return QString::number(std::lround(intensity * 100)) + QLatin1Char('%');
}

namespace {

QFrame* divider() {
    auto* line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

// Puts a view on a page with a 16-pixel margin inside a frameless scroll area. The layout and
// `setWidget` hand the view to the page and the page to the area, so the caller only has to place
// the returned area in a parent.
template <class View>
QScrollArea* scrolled(View* view) {
    auto* area = new QScrollArea;
    // Without this the page would keep its own size instead of following the width of the window.
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->addWidget(view);
    area->setWidget(page);
    return area;
}

} // namespace

ShowcaseWindow::ShowcaseWindow(ShowcaseModel::Parts parts, UserDefaults* defaults, fs::path packInfoURL, QWidget* parent)
    : QWidget(parent) {
    setWindowTitle(tr("Filter Showcase"));
    setObjectName(QStringLiteral("filter-showcase"));
    setAcceptDrops(true);
    setMinimumSize(800, 720);
    resize(800, 920);
    // A null `defaults` falls back to the shared store and an empty path to the model's default
    // location. The model must exist before any of the build steps below, because they dereference
    // it.
    model_ = std::make_unique<ShowcaseModel>(defaults ? *defaults : UserDefaults::shared(),
                                             packInfoURL.empty() ? ShowcaseModel::defaultPackInfoURL() : packInfoURL, parts);
    // The model asks for a folder through this callback, so it needs no dialog code of its own.
    // The callback captures the window, which owns the model.
    model_->setAskForDestination([this](const std::optional<fs::path>& start) { return askForDestination(start); });

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(buildHeader());
    layout->addWidget(divider());
    buildSections(*layout);
    layout->addWidget(divider());
    buildLowerPart(*layout);
    // Connected only after all the parts are built, because `refresh` touches every one of them.
    connect(model_.get(), &ShowcaseModel::changed, this, &ShowcaseWindow::refresh);
    // Fills the widgets for the first time by the same path as any later change.
    emit model_->changed();
}

// Blocks until the dialog is closed, since the caller needs the answer as a return value.
// Cancelling, or accepting with nothing selected, gives `nullopt`; the emptiness check also guards
// the `front()` below.
std::optional<fs::path> ShowcaseWindow::askForDestination(const std::optional<fs::path>& start) {
    QFileDialog dialog(this, tr("Choose where to export"));
    dialog.setWindowModality(Qt::WindowModal);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    dialog.setLabelText(QFileDialog::Accept, tr("Choose"));
    if (start) dialog.setDirectory(QString::fromStdString(start->string()));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return fs::path(dialog.selectedFiles().front().toStdString());
}

// Open Project… and Save Project, the mode picker and the packs menu; the two outer parts share
// the free width, so the picker stays in the middle.
QWidget* ShowcaseWindow::buildHeader() {
    auto* header = new QWidget;
    auto* headerLayout = new QHBoxLayout(header);
    headerLayout->setContentsMargins(12, 10, 12, 10);
    auto* projectButtons = new QWidget;
    auto* projectLayout = new QHBoxLayout(projectButtons);
    projectLayout->setContentsMargins(0, 0, 0, 0);
    openButton_ = new QPushButton(tr("Open Project…"));
    saveButton_ = new QPushButton(tr("Save Project"));
    openButton_->setObjectName(QStringLiteral("openProject"));
    openButton_->setToolTip(tr("Opens a showcase-project.json, or the export folder that holds one. You can drop either onto this window."));
    saveButton_->setObjectName(QStringLiteral("saveProject"));
    saveButton_->setToolTip(tr("Saves everything in this window to showcase-project.json and the photos to originals in the export folder. Export does this too."));
    projectLayout->addWidget(openButton_);
    projectLayout->addWidget(saveButton_);
    projectLayout->addStretch();
    headerLayout->addWidget(projectButtons, 1);
    connect(openButton_, &QPushButton::clicked, this, &ShowcaseWindow::chooseProject);
    connect(saveButton_, &QPushButton::clicked, this, [this] { model_->saveProject(); });
    headerLayout->addWidget(buildModePicker());

    auto* packsHolder = new QWidget;
    auto* packsLayout = new QHBoxLayout(packsHolder);
    packsLayout->setContentsMargins(0, 0, 0, 0);
    packsLayout->addStretch();
    packsButton_ = new QToolButton;
    packsButton_->setObjectName(QStringLiteral("packsMenu"));
    packsButton_->setPopupMode(QToolButton::InstantPopup);
    // `setMenu` does not take ownership, so the button is made the menu's parent. The menu starts
    // empty and is filled by `rebuildPacksMenu`.
    packsButton_->setMenu(new QMenu(packsButton_));
    packsLayout->addWidget(packsButton_);
    headerLayout->addWidget(packsHolder, 1);
    return header;
}

// One checkable button a mode, side by side, exactly one down.
QWidget* ShowcaseWindow::buildModePicker() {
    auto* picker = new QWidget;
    auto* pickerLayout = new QHBoxLayout(picker);
    pickerLayout->setContentsMargins(0, 0, 0, 0);
    pickerLayout->setSpacing(0);
    modes_ = new QButtonGroup(this);
    modes_->setExclusive(true);
    const std::pair<ShowcaseMode, QString> modeTitles[] = {{ShowcaseMode::showcase, tr("Showcase")},
                                                           {ShowcaseMode::gallery, tr("Gallery")},
                                                           {ShowcaseMode::packs, tr("Packs")},
                                                           {ShowcaseMode::hero, tr("Hero")}};
    for (const auto& [mode, title] : modeTitles) {
        auto* button = new QPushButton(title);
        button->setCheckable(true);
        // The length is passed along with the data, so the text need not end in a zero byte.
        button->setObjectName(QStringLiteral("mode-") + QString::fromUtf8(textValue(mode).data(), qsizetype(textValue(mode).size())));
        // The mode's integer value is the button's id. The click handler casts it back to a mode,
        // and `refresh` looks the button up by it.
        modes_->addButton(button, int(mode));
        pickerLayout->addWidget(button);
    }
    // `idClicked` comes from a user's click and not from `setChecked`, so `refresh` can move the
    // selection without calling `setMode` again.
    connect(modes_, &QButtonGroup::idClicked, this, [this](int id) { model_->setMode(ShowcaseMode(id)); });
    return picker;
}

// The section of each mode in its own scroll area, the one of the current mode on show; it takes
// the height the header and the lower part leave.
void ShowcaseWindow::buildSections(QVBoxLayout& layout) {
    sections_ = new QStackedWidget;
    showcase_ = new ShowcaseSectionView(*model_);
    gallery_ = new GallerySectionView(*model_);
    packs_ = new PacksSectionView(*model_);
    hero_ = new HeroSectionView(*model_);
    // `refresh` uses the mode's integer value as the page index, so the pages must be added in the
    // order of the `ShowcaseMode` values. A new mode needs its page at the matching place, a
    // button in the picker and a case in `refresh`.
    sections_->addWidget(scrolled(showcase_));
    sections_->addWidget(scrolled(gallery_));
    sections_->addWidget(scrolled(packs_));
    sections_->addWidget(scrolled(hero_));
    // In a low window the output settings give up height first, down to what leaves the section
    // this much: about half of a 384-point-high window.
    sections_->setMinimumHeight(130);
    // The stretch of 1 sends spare height here; the output area and the export bar are added with
    // none.
    layout.addWidget(sections_, 1);
}

// The output settings and the export bar, in every mode. The settings scroll when the window is
// too low to show them whole (a small screen, or a large scale), so their rows never lie over one
// another and the export bar below stays in view.
void ShowcaseWindow::buildLowerPart(QVBoxLayout& layout) {
    output_ = new ShowcaseOutputView(*model_);
    output_->setContentsMargins(16, 10, 16, 10);
    outputArea_ = new QScrollArea;
    outputArea_->setObjectName(QStringLiteral("outputArea"));
    outputArea_->setWidgetResizable(true);
    outputArea_->setFrameShape(QFrame::NoFrame);
    // As tall as the settings when there is room, never taller.
    outputArea_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    outputArea_->setWidget(output_);
    layout.addWidget(outputArea_);
    layout.addWidget(divider());
    exportBar_ = new ShowcaseExportBar(*model_);
    exportBar_->setObjectName(QStringLiteral("exportBar"));
    exportBar_->setContentsMargins(16, 10, 16, 12);
    layout.addWidget(exportBar_);
}

ShowcaseWindow::~ShowcaseWindow() = default;

// Runs on every `changed`, so it has to be cheap to repeat and must not feed changes back to the
// model. It also switches the page, so a section coming into view is refreshed in the same pass.
void ShowcaseWindow::refresh() {
    if (QAbstractButton* button = modes_->button(int(model_->mode())); button && !button->isChecked()) button->setChecked(true);
    sections_->setCurrentIndex(int(model_->mode()));
    openButton_->setEnabled(!model_->isExporting());
    saveButton_->setEnabled(model_->canSaveProject());
    rebuildPacksMenu();
    // Only the section on show is brought up to date; the others when they are shown.
    switch (model_->mode()) {
    case ShowcaseMode::showcase: showcase_->refresh(); break;
    case ShowcaseMode::gallery: gallery_->refresh(); break;
    case ShowcaseMode::packs: packs_->refresh(); break;
    case ShowcaseMode::hero: hero_->refresh(); break;
    }
    output_->refresh();
    exportBar_->refresh();
}

// Builds the menu afresh on each refresh: the installed packs with their check marks, then the
// project's missing packs as disabled entries. The separator appears only when something is
// missing.
void ShowcaseWindow::rebuildPacksMenu() {
    // A pack's name as the title: never wider than forty characters of the button's type.
    const QString title = QString::fromStdString(model_->packsMenuTitle());
    // The limit follows the button's font: with an average character width of 7 pixels it is 280
    // pixels. A longer title loses its middle, and the tooltip is given the uncut title.
    packsButton_->setText(shownMenuText(packsButton_->fontMetrics().elidedText(
        shownName(title), Qt::ElideMiddle, packsButton_->fontMetrics().averageCharWidth() * 40)));
    packsButton_->setToolTip(shownToolTip(title));
    QMenu* menu = packsButton_->menu();
    menu->clear();
    const auto packs = model_->effectPacks();
    if (packs.empty()) menu->addAction(tr("No effect packs installed"))->setEnabled(false);
    for (const auto& pack : packs) {
        QAction* action = menu->addAction(shownMenuText(QString::fromStdString(pack->name())));
        action->setCheckable(true);
        // Set before `toggled` is connected. The other way round, rebuilding the menu would call
        // `setPack` for each pack already selected.
        action->setChecked(model_->selectedPackIds().contains(pack->id()));
        // The menu entry holds the pack weakly, so it does not keep the pack alive. If the pack is
        // gone by the time the entry is toggled, nothing happens.
        std::weak_ptr<PluffPack> weak = pack;
        connect(action, &QAction::toggled, this, [this, weak](bool on) {
            if (auto p = weak.lock()) model_->setPack(*p, on);
        });
    }
    const auto missing = model_->missingProjectPacks();
    if (!missing.empty()) menu->addSeparator();
    for (const auto& name : missing) menu->addAction(shownMenuText(QString::fromStdString(name)) + tr(" (missing)"))->setEnabled(false);
}

// Unlike `askForDestination`, this returns at once: `open` shows the dialog and `fileSelected`
// delivers the file later. The dialog therefore lives on the heap and deletes itself on closing.
// Cancelling emits no `fileSelected`, so the model is left alone.
void ShowcaseWindow::chooseProject() {
    auto* dialog = new QFileDialog(this, tr("Open a Filter Showcase project"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setLabelText(QFileDialog::Accept, tr("Open"));
    dialog->setNameFilter(tr("Filter Showcase projects (showcase-project.json)"));
    connect(dialog, &QFileDialog::fileSelected, this, [this](const QString& file) { model_->openProject(file.toStdString()); });
    dialog->open();
}

// Takes either a folder that holds a project file or the project file itself, recognised by its
// exact name. The location is passed on as it came, so `openProject` receives a folder in the
// first case. True means the location was handed to the model, not that the project loaded.
bool ShowcaseWindow::openDroppedLocation(const fs::path& location) {
    // With an error code the file checks return false on failure, such as an unreadable path,
    // instead of throwing.
    std::error_code error;
    if (fs::is_directory(location, error)) {
        if (!fs::is_regular_file(location / showcaseProjectFileName, error)) return false;
    } else if (location.filename() != showcaseProjectFileName) {
        return false;
    }
    model_->openProject(location);
    return true;
}

// Runs at every show and not just the first, so it also covers a window that was closed and opened
// again.
void ShowcaseWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    model_->refreshAPIKey();
}

// Return and Enter start an export when the focus is outside a text or number field and the model
// allows one. Every other case goes to the base class, which leaves the event unaccepted so that a
// parent may still handle it.
void ShowcaseWindow::keyPressEvent(QKeyEvent* event) {
    if (event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter) return QWidget::keyPressEvent(event);
    // Finishing an entry in a field never starts an export.
    QWidget* focus = focusWidget();
    // With no focus widget all four casts give null, which counts as not being in a field.
    const bool inField = qobject_cast<QLineEdit*>(focus) || qobject_cast<QPlainTextEdit*>(focus) ||
                         qobject_cast<QTextEdit*>(focus) || qobject_cast<QAbstractSpinBox*>(focus);
    if (inField || !model_->canExport()) return QWidget::keyPressEvent(event);
    event->accept();
    model_->exportShowcase();
}

// Looks only at whether the drag carries URLs; whether one of them is a project is decided on the
// drop.
void ShowcaseWindow::dragEnterEvent(QDragEnterEvent* event) {
    if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void ShowcaseWindow::dropEvent(QDropEvent* event) {
    event->acceptProposedAction();
    // Each dropped item is tried in turn, and those that are not projects are passed over
    // silently, as the result is not used.
    for (const auto& file : droppedFiles(event->mimeData())) openDroppedLocation(file);
}

} // namespace pluff
