/*
 * Builds the settings pane for watched folders: a heading, the framed list, and a line with the
 * add button and the options menu. Clicks go out to the store or the login item, and their change
 * signals come back to refreshMenu, which sets both checks again from there. Preset changes in the
 * model are handed on to the list, and a palette change recolours the note. Folders are added from
 * the panel's completion, which may run long after addFolders has returned.
 */
#include "Pluff/WatchedFolders/Widgets/AppSettingsWatchedFolders.h"

#include "Pluff/Interface/Widgets/Symbols.h"
#include "Pluff/Interface/Widgets/TextStyles.h"
#include "Pluff/Model/Model.h"
#include "Pluff/WatchedFolders/LoginItemSetting.h"
#include "Pluff/WatchedFolders/WatchedFoldersStore.h"
#include "Pluff/WatchedFolders/Widgets/WatchedFolderList.h"
#include "Pluff/WatchedFolders/Widgets/WatchedFolderPanels.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace pluff {

// The list shares the pane's panel host, so m_panels must stay declared before m_list: members are
// initialised in declaration order. A null file manager is passed on as it is, and each row then
// falls back to the desktop's.
AppSettingsWatchedFolders::AppSettingsWatchedFolders(Model& model, WatchedFoldersStore& store, Options options,
                                                     QWidget* parent)
    : SettingsPane(true, parent), m_model(model), m_store(store),
      m_loginItem(options.loginItem ? std::move(options.loginItem) : std::make_shared<LoginItemSetting>()),
      m_panels(options.panels ? std::move(options.panels) : std::make_shared<DialogWatchedFolderPanelHost>(this)),
      m_list(new WatchedFolderList(model.presets(), store, m_panels, std::move(options.fileManager))),
      m_add(new QPushButton(symbolIcon("plus"), tr("Add Folder…"))), m_options(new QToolButton),
      m_menu(new QMenu(this)) {
    auto* header = new QWidget;
    auto* headerLayout = new QVBoxLayout(header);
    headerLayout->setContentsMargins(0, 0, 0, 0);
    headerLayout->setSpacing(4);
    auto* title = new QLabel(tr("Watched Folders"));
    QFont titleFont = title->font();
    titleFont.setPixelSize(15);
    titleFont.setWeight(QFont::DemiBold);
    title->setFont(titleFont);
    auto* note = new QLabel(tr("Images will only be processed while Pluff is open."));
    QFont noteFont = note->font();
    noteFont.setPixelSize(11);
    note->setFont(noteFont);
    note->setWordWrap(true);
    m_note = note;
    headerLayout->addWidget(title);
    headerLayout->addWidget(note);
    rows()->addWidget(header);
    rows()->addWidget(m_list);

    m_options->setIcon(symbolIcon("gearshape"));
    m_options->setToolTip(tr("Watched folder options"));
    m_options->setAccessibleName(tr("Watched folder options"));
    m_options->setPopupMode(QToolButton::InstantPopup);
    m_options->setMenu(m_menu);
    m_login = m_menu->addAction(tr("Open Pluff at Login"));
    m_login->setCheckable(true);
    m_notify = m_menu->addAction(tr("Notify When Images Are Processed"));
    m_notify->setCheckable(true);
    auto* toolbar = new QHBoxLayout;
    toolbar->setSpacing(8);
    toolbar->addWidget(m_add);
    toolbar->addWidget(m_options);
    toolbar->addStretch(1);
    rows()->addLayout(toolbar);

    connect(m_add, &QPushButton::clicked, this, &AppSettingsWatchedFolders::addFolders);
    // QAction::triggered comes from the user's click and not from setChecked, so refreshMenu can
    // set the checks without writing back through these handlers.
    connect(m_login, &QAction::triggered, this, [this](bool on) {
        m_loginItem->setEnabled(on);
        refreshMenu();
    });
    connect(m_notify, &QAction::triggered, this, [this](bool on) { m_store.setNotifiesWhenProcessed(on); });
    connect(m_menu, &QMenu::aboutToShow, this, &AppSettingsWatchedFolders::refreshMenu);
    connect(m_loginItem.get(), &LoginItemSetting::statusChanged, this, &AppSettingsWatchedFolders::refreshMenu);
    connect(&m_store, &WatchedFoldersStore::notifiesWhenProcessedChanged, this, &AppSettingsWatchedFolders::refreshMenu);
    connect(&m_model, &Model::presetsChanged, this, [this] { m_list->setPresets(m_model.presets()); });
    refreshMenu();
    applyColors();
}

// The colour is worked out from the pane's palette but set on the label alone, so no PaletteChange
// comes back to the pane.
void AppSettingsWatchedFolders::applyColors() {
    QPalette colors = m_note->palette();
    colors.setColor(QPalette::WindowText, secondaryTextColor(palette()));
    m_note->setPalette(colors);
}

void AppSettingsWatchedFolders::changeEvent(QEvent* event) {
    SettingsPane::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) applyColors();
}

void AppSettingsWatchedFolders::refreshMenu() {
    // The toggles show what the entry and the store say, also after a change that failed.
    m_login->setChecked(m_loginItem->isEnabled());
    m_notify->setChecked(m_store.notifiesWhenProcessed());
}

void AppSettingsWatchedFolders::showEvent(QShowEvent* event) {
    SettingsPane::showEvent(event);
    // Comes before refreshMenu, which asks isEnabled and should find the entry as it is now.
    m_loginItem->refresh();
    refreshMenu();
}

void AppSettingsWatchedFolders::addFolders() {
    // The panel may answer after the pane was deleted; the guarded pointer is null then.
    QPointer<AppSettingsWatchedFolders> pane(this);
    m_panels->chooseFolders(tr("Choose folders for Pluff to watch for new images."), tr("Watch"), {}, true,
                            [pane](std::vector<std::filesystem::path> folders) {
                                if (!pane) return;
                                // Read when the panel answers, so presets changed while it was
                                // open count. With presets A and B, two chosen folders both get
                                // A's id.
                                const std::optional<std::string> presetID =
                                    WatchedFolderList::newFolderPresetID(pane->m_model.presets());
                                for (const auto& folder : folders) pane->m_store.add(folder, presetID);
                            });
}

} // namespace pluff
