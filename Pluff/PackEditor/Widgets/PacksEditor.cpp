/*
 * Shows the loaded effect packs in a list and turns its toolbar and mouse actions into calls on
 * the pack manager. The manager's packsChanged signal runs refresh, which rebuilds all rows from
 * allPacks, so loading and removing packs needs no list code of its own. The selection lives
 * beside the list as a pack pointer and so survives each rebuild, while a row carries only the
 * pack's id, looked up again when the row is used. Editors are reached through a link handed to
 * the environment.
 */
#include "Pluff/PackEditor/Widgets/PacksEditor.h"

#include "Pluff/Effects/EffectsController.h"
#include "Pluff/Effects/PluffPack.h"
#include "Pluff/Interface/Widgets/ShownText.h"
#include "Pluff/PackEditor/Widgets/PackEditor.h"
#include "Pluff/PackEditor/Widgets/PackEditorViews.h"
#include "Pluff/Interface/Widgets/FileDialogs.h"

#include <QAction>
#include <QFileDialog>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QToolBar>
#include <QVBoxLayout>

namespace pluff {

PacksEditor::PacksEditor(QWidget* parent) : PacksEditor(Environment{}, parent) {}

// m_packs is a reference bound from m_environment, not from the moved-from parameter, so
// m_environment must stay declared before m_packs in the class.
PacksEditor::PacksEditor(Environment environment, QWidget* parent)
    : QWidget(parent), m_environment(std::move(environment)),
      m_packs(m_environment.packs ? *m_environment.packs : EffectsController::shared()), m_list(new QListWidget) {
    setObjectName(QStringLiteral("packsList"));
    setWindowTitle(tr("Effects Pack Editor"));
    setMinimumSize(140, 300);
    resize(260, 420);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* toolbar = new QToolBar;
    toolbar->setObjectName(QStringLiteral("packsToolbar"));
    m_close = toolbar->addAction(tr("Close"), this, &PacksEditor::closeSelectedPack);
    m_close->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_W));
    m_load = toolbar->addAction(tr("Load"), this, &PacksEditor::loadPacks);
    m_load->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    m_new = toolbar->addAction(tr("New"), this, &PacksEditor::newPack);
    m_new->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_N));
    // The shortcuts work only while the window holding this widget is active, so Ctrl+W pressed in
    // another window closes no pack here.
    for (QAction* action : {m_close, m_load, m_new}) action->setShortcutContext(Qt::WindowShortcut);
    column->addWidget(toolbar);
    auto* title = new QLabel(tr("Packs"));
    title->setObjectName(QStringLiteral("packsTitle"));
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    title->setContentsMargins(8, 6, 8, 4);
    column->addWidget(title);
    m_list->setObjectName(QStringLiteral("packs"));
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setAccessibleName(tr("Packs"));
    column->addWidget(m_list, 1);

    // An empty selection is ignored, so m_selected keeps its last pack even when no row is
    // highlighted. An id the manager doesn't find leaves it unchanged too.
    connect(m_list, &QListWidget::itemSelectionChanged, this, [this] {
        if (m_refreshing) return;
        const auto items = m_list->selectedItems();
        if (items.isEmpty()) return;
        const auto pack = m_packs.pack(items.front()->data(Qt::UserRole).toString().toStdString());
        if (pack) m_selected = pack;
    });
    connect(m_list, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* item) {
        if (const auto pack = m_packs.pack(item->data(Qt::UserRole).toString().toStdString())) openEditor(*pack);
    });
    connect(&m_packs, &EffectsController::packsChanged, this, &PacksEditor::refresh);
    refresh();
}

void PacksEditor::refresh() {
    m_refreshing = true;
    // These connections must go before clear(), because their lambdas hold raw pointers to the
    // items that clear() deletes. m_refreshing stays set for the whole rebuild so that selection
    // signals it causes don't reach m_selected.
    for (const auto& connection : m_nameConnections) QObject::disconnect(connection);
    m_nameConnections.clear();
    m_list->clear();
    for (const auto& pack : m_packs.allPacks()) {
        auto* item = new QListWidgetItem(QString::fromStdString(pack->name()));
        item->setData(Qt::UserRole, QString::fromStdString(pack->id()));
        item->setSizeHint(QSize(0, 20));
        m_list->addItem(item);
        // The match is by object, not by id or name, so two packs both called "New Pack" are told
        // apart.
        if (pack == m_selected) item->setSelected(true);
        // Names follow the editor as they are typed.
        m_nameConnections.push_back(connect(pack.get(), &PluffPack::changed, this, [item, pack = pack.get()] {
            item->setText(QString::fromStdString(pack->name()));
        }));
    }
    m_refreshing = false;
}

// Null clears the selection. A pack the manager doesn't list is still kept as selected, only
// without a highlighted row.
void PacksEditor::setSelectedPack(std::shared_ptr<PluffPack> pack) {
    m_selected = std::move(pack);
    refresh();
}

void PacksEditor::openEditor(const PluffPack& pack) {
    if (m_environment.openLink) m_environment.openLink(packEditorLink(pack.id()));
}

void PacksEditor::newPack() {
    auto pack = std::make_shared<PluffPack>(PackEffectType::effect, "New Pack", std::vector<std::shared_ptr<Effect>>{},
                                            PackLocation::external);
    // Adding comes first: refresh can highlight only what allPacks returns, and the editor link
    // carries just the pack's id.
    m_packs.add(pack);
    setSelectedPack(pack);
    openEditor(*pack);
}

void PacksEditor::closeSelectedPack() {
    if (!m_selected) return;
    // The question below doesn't block, so its handler keeps this pointer. The answer then applies
    // to the pack that was asked about, even if m_selected changes meanwhile.
    const auto pack = m_selected;
    // A pack without a packURL counts as unsaved unless it is a bundled one. For example, an
    // external pack without a URL is asked about even when no editor shows it, while a bundled
    // pack open nowhere is removed at once.
    const bool neverSaved = !pack->packURL() && pack->location() != PackLocation::bundle;
    const bool open = m_environment.isOpenInEditor && m_environment.isOpenInEditor(pack->id());
    if (neverSaved || open) {
        // Its edits live only in memory: closing it unsaved would lose them.
        const QString name = shownName(QString::fromStdString(pack->name()));
        auto* question = new QMessageBox(QMessageBox::Question, tr("Close “%1”?").arg(name), {}, QMessageBox::Cancel, this);
        question->setObjectName(QStringLiteral("closeQuestion"));
        // When both conditions hold, the never-saved text wins, as it names the greater loss.
        setAlertTexts(*question, tr("Close “%1”?").arg(name),
                      neverSaved ? tr("The pack has never been saved; its effects will be lost.")
                                 : tr("The pack is open in an editor; changes not saved will be lost."));
        QPushButton* close = question->addButton(tr("Close Pack"), QMessageBox::DestructiveRole);
        question->setDefaultButton(QMessageBox::Cancel);
        question->setAttribute(Qt::WA_DeleteOnClose);
        question->setWindowModality(Qt::WindowModal);
        connect(question, &QMessageBox::buttonClicked, this, [this, pack, close](QAbstractButton* clicked) {
            if (clicked == static_cast<QAbstractButton*>(close)) m_packs.remove(*pack);
        });
        // open() returns at once, so the pack is still loaded when this method returns; only the
        // button handler removes it, and WA_DeleteOnClose disposes of the box.
        question->open();
        return;
    }
    m_packs.remove(*pack);
}

void PacksEditor::loadPacks() {
    // No value means the user cancelled, in which case nothing is loaded.
    std::optional<QStringList> files;
    if (m_environment.choosePackFiles) {
        files = m_environment.choosePackFiles(this);
    } else {
        QFileDialog dialog(this, tr("Choose an effect pack / directory"));
        dialog.setFileMode(QFileDialog::ExistingFiles);
        dialog.setNameFilter(tr("Effect packs (*.%1)").arg(QString::fromLatin1(packFileExtension)));
        if (dialog.exec() == QDialog::Accepted) files = dialog.selectedFiles();
    }
    if (files) loadPackFiles(*files);
}

void PacksEditor::loadPackFiles(const QStringList& files) {
    if (files.isEmpty()) return;
    std::vector<std::filesystem::path> paths;
    // encodeName gives the bytes the file system uses for the name, so names with non-ASCII
    // characters reach the manager intact.
    for (const QString& file : files) paths.emplace_back(QFile::encodeName(file).toStdString());
    const std::vector<std::string> messages = m_packs.loadPacks(paths);
    if (messages.empty()) return;
    QStringList lines;
    // All messages go into one alert, one per line, rather than one alert per file.
    for (const std::string& message : messages) lines << QString::fromStdString(message);
    showWarningAlert(this, tr("Some packs couldn’t be loaded."), lines.join(QLatin1Char('\n')));
}

} // namespace pluff
