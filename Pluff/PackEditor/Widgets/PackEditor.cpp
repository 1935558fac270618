/*
 * Shows and edits one effect pack in a window: a sidebar of pages and effects, a toolbar, and a
 * page that showPage() builds anew at each switch. The model holds the pack and the selected
 * effect; commands set the selection there, and its change signal leads to
 * selectRowOfSelectedEffect(), which opens the effect's page and marks its row. Signals of the
 * pack and its effects rebuild the rows, with m_rebuilding muting the list meanwhile. Page
 * switches that could delete the control behind a change are queued. Saving, reverting and closing
 * go through the packs controller.
 */
#include "Pluff/PackEditor/Widgets/PackEditor.h"

#include "Pluff/Effects/Effect.h"
#include "Pluff/Effects/EffectRecipe.h"
#include "Pluff/Effects/EffectsController.h"
#include "Pluff/Effects/PluffPack.h"
#include "Pluff/Interface/Widgets/Symbols.h"
#include "Pluff/LookAssistant/LookAssistant.h"
#include "Pluff/LookAssistant/Widgets/LookAssistantPanel.h"
#include "Pluff/PackEditor/Widgets/EffectInspector.h"
#include "Pluff/PackEditor/Widgets/PackEditorViews.h"
#include "Pluff/PackEditor/Widgets/PackSettingsForm.h"
#include "Pluff/PackEditor/Widgets/PackSoundTracks.h"
#include "Pluff/PackEditor/Widgets/PackTextures.h"
#include "Pluff/Runtime/UserDefaults.h"
#include "Pluff/Interface/Widgets/FileDialogs.h"
#include "Pluff/Interface/Widgets/ShownText.h"
#include "Pluff/Interface/Widgets/UnsavedWork.h"
#include "Pluff/Runtime/ShellRequests.h"

#include "PluffCore/Naming/NameTemplate.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QFileDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QListWidget>
#include <QMenu>
#include <QShortcut>
#include <QSplitter>
#include <QStackedWidget>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

namespace pluff {

namespace fs = std::filesystem;

namespace {

// Each sidebar row keeps its Page value, or headerPage for a heading, under pageRole; effect rows
// also keep the effect's id under effectRole. Rows hold ids, not pointers, so handlers look the
// effect up in the current pack.
constexpr int pageRole = Qt::UserRole;
constexpr int effectRole = Qt::UserRole + 1;
// Shares pageRole with the Page values, so it must differ from all of them.
constexpr int headerPage = -1;

QString text(const std::string& value) { return QString::fromStdString(value); }

} // namespace

// The id is percent-encoded whole, "/" included, so it stays a single path segment: "a b/c"
// becomes "a%20b%2Fc". The result is plain ASCII, which makes the Latin-1 conversion lossless.
QString packEditorLink(const std::string& packID) {
    return QStringLiteral("zorizuze://effect-pack-editor/") +
           QString::fromLatin1(QUrl::toPercentEncoding(QString::fromStdString(packID)));
}

PackEditor::PackEditor(QWidget* parent) : PackEditor(Environment{}, parent) {}

PackSettingsForm* PackEditor::settingsForm() const { return m_settingsForm; }
PackTextures* PackEditor::texturesPage() const { return m_textures; }
PackSoundTracks* PackEditor::soundTracksPage() const { return m_soundTracks; }
EffectInspector* PackEditor::inspector() const { return m_inspector; }

// Empty members of the environment fall back to the program's shared objects or to newly made
// ones. The parameter is moved from first, so the other initialisers read m_environment, which
// must therefore be declared ahead of the members that use it.
PackEditor::PackEditor(Environment environment, QWidget* parent)
    : QMainWindow(parent), m_environment(std::move(environment)),
      m_packs(m_environment.packs ? *m_environment.packs : EffectsController::shared()),
      m_defaults(m_environment.defaults ? *m_environment.defaults : UserDefaults::shared()),
      m_model(std::make_unique<PackEditorModel>(m_environment.model)),
      m_assistant(m_environment.makeAssistant ? m_environment.makeAssistant() : std::make_unique<LookAssistant>(true)),
      m_players(std::make_unique<TrackPlayers>(m_environment.playback ? m_environment.playback
                                                                      : multimediaTrackPlayback())) {
    setObjectName(QStringLiteral("packEditor"));
    setMinimumSize(400, 300);
    resize(1100, 720);

    m_split = new QSplitter(Qt::Horizontal);
    m_split->setChildrenCollapsible(false);
    buildSidebar();
    m_split->addWidget(m_sidebarSide);
    m_pages = new QStackedWidget;
    m_startPage = new QWidget;
    m_pages->addWidget(m_startPage);
    m_split->addWidget(m_pages);
    // Extra width goes to the pages while the sidebar keeps its own; the sizes below, 220 + 880,
    // add up to the initial width of 1100.
    m_split->setStretchFactor(1, 1);
    m_split->setSizes({220, 880});
    setCentralWidget(m_split);
    // Must come before the first showPage(), which ends in updateLookAssistant() and so needs the
    // action made here.
    buildToolbar();

    connect(m_model.get(), &PackEditorModel::changed, this, [this] {
        // Another pack in the model (the pack generator's new pack): the window follows it.
        if (m_model->pack() != m_followedPack.lock()) {
            // Runs at once so that rows and title match the new pack; only the page switch waits.
            // openPack() sets m_followedPack beforehand and so doesn't come through here.
            followPack();
            // Later: the change may come from a control of the page that would go.
            QMetaObject::invokeMethod(this, [this] {
                // Tested when the call is delivered, not when it is queued: by then the pack may
                // be gone, or an effect selected whose page is already shown.
                if (m_model->pack() && !m_model->selectedEffect() && m_page != Page::start) showPage(Page::general);
            }, Qt::QueuedConnection);
        }
        selectRowOfSelectedEffect();
        updateTitle();
    });
    connect(&m_defaults, &UserDefaults::changed, this, [this](const QString& key) {
        if (key == showLookAssistantPanelKey) updateLookAssistant();
    });
    followPack();
    showPage(Page::start);
    updateLookAssistant();
    // Every loaded pack that differs from its file, whether an editor shows it or not.
    registerUnsavedWork(&m_packs, [packs = &m_packs] {
        // The lambda captures the controller and not the window, so the answer doesn't depend on
        // this editor or the pack it shows.
        QStringList names;
        for (const auto& pack : packs->unsavedPacks()) names << text(pack->name());
        return names;
    });
}

PackEditor::~PackEditor() {
    // The General page applies a typed id as it goes; it must go while the model is still here.
    if (m_pageWidget) delete m_pageWidget;
    // Qt would cut these connections only in the base class destructor, after the members their
    // handlers use are gone.
    QObject::disconnect(m_packChanges);
    for (const auto& connection : m_effectNames) QObject::disconnect(connection);
}

void PackEditor::buildSidebar() {
    m_sidebarSide = new QWidget;
    m_sidebarSide->setObjectName(QStringLiteral("sidebar"));
    m_sidebarSide->setMinimumWidth(200);
    auto* column = new QVBoxLayout(m_sidebarSide);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_sidebar = new QListWidget;
    m_sidebar->setObjectName(QStringLiteral("sidebarList"));
    m_sidebar->setFrameShape(QFrame::NoFrame);
    m_sidebar->setSelectionMode(QAbstractItemView::SingleSelection);
    m_sidebar->setContextMenuPolicy(Qt::CustomContextMenu);
    m_sidebar->setBackgroundRole(QPalette::Window);
    column->addWidget(m_sidebar, 1);
    column->addWidget(packEditorDivider());
    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(5, 5, 5, 5);
    auto button = [](const char* symbol, const QString& name, const QString& help) {
        auto* made = new QToolButton;
        made->setIcon(symbolIcon(symbol));
        made->setAutoRaise(true);
        made->setObjectName(name);
        // The button shows only an icon, so the one help text serves as tooltip and as the name
        // for screen readers.
        made->setToolTip(help);
        made->setAccessibleName(help);
        return made;
    };
    m_addButton = button("plus", QStringLiteral("addEffect"), tr("New Effect"));
    m_removeButton = button("minus", QStringLiteral("removeEffect"), tr("Remove Effect"));
    m_recipesButton = button("ellipsis.circle", QStringLiteral("recipes"), tr("Effect recipes"));
    m_recipesButton->setPopupMode(QToolButton::InstantPopup);
    auto* recipes = new QMenu(m_recipesButton);
    // The selection is read when the action is triggered, so the menu needs no rebuilding when
    // another effect is selected.
    m_copyRecipe = recipes->addAction(tr("Copy Effect as Recipe"), this, [this] { copyAsRecipe(m_model->selectedEffect()); });
    recipes->addSeparator();
    recipes->addAction(tr("Paste Recipe as New Effect"), this, &PackEditor::pasteRecipeAsNewEffect);
    m_pasteInto = recipes->addAction(tr("Paste Recipe into Selected Effect"), this,
                                     &PackEditor::pasteRecipeIntoSelectedEffect);
    m_recipesButton->setMenu(recipes);
    bar->addWidget(m_addButton);
    bar->addWidget(m_removeButton);
    bar->addStretch();
    bar->addWidget(m_recipesButton);
    column->addLayout(bar);

    connect(m_addButton, &QToolButton::clicked, this, &PackEditor::addEffect);
    connect(m_removeButton, &QToolButton::clicked, this, &PackEditor::removeSelectedEffect);
    // Works anywhere in the window, unlike the Delete shortcut that follows, which has to leave
    // the key to the lists and the graph of the pages.
    new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_N), this, this, &PackEditor::addEffect, Qt::WindowShortcut);
    // The Delete key removes an effect only while the sidebar has the focus.
    new QShortcut(QKeySequence(Qt::Key_Delete), m_sidebarSide, this, &PackEditor::removeSelectedEffect,
                  Qt::WidgetWithChildrenShortcut);
    // Clearing the list and selecting rows in code send this signal too; without the flag a mere
    // rebuild would be taken for a click and switch the page.
    connect(m_sidebar, &QListWidget::itemSelectionChanged, this, [this] {
        if (!m_rebuilding) sidebarSelectionChanged();
    });
    connect(m_sidebar, &QListWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        QListWidgetItem* item = m_sidebar->itemAt(at);
        // Headings, page rows and the empty space below the rows have no menu.
        if (!item || item->data(pageRole).toInt() != int(Page::effect) || !m_model->pack()) return;
        const std::string id = item->data(effectRole).toString().toStdString();
        for (const auto& effect : m_model->pack()->effects())
            if (effect->id() == id) {
                QMenu menu;
                menu.addActions(effectRowActions(effect));
                menu.exec(m_sidebar->viewport()->mapToGlobal(at));
                // QMenu doesn't take ownership of actions added this way, and effectRowActions()
                // makes them without a parent.
                qDeleteAll(menu.actions());
                // Leaves the loop at once, since the chosen command may have added an effect to
                // the list being walked.
                return;
            }
    });
    // Last, because it also enables or disables the remove button and the recipe actions made
    // above.
    rebuildEffectRows();
}

// The caller owns the returned actions and must delete them. Each one holds the effect by shared
// pointer, so it stays alive while the menu is open.
QList<QAction*> PackEditor::effectRowActions(const std::shared_ptr<Effect>& effect) {
    auto* duplicate = new QAction(tr("Duplicate"));
    connect(duplicate, &QAction::triggered, this, [this, effect] { duplicateEffect(effect); });
    auto* copy = new QAction(tr("Copy as Recipe"));
    connect(copy, &QAction::triggered, this, [this, effect] { copyAsRecipe(effect); });
    return {duplicate, copy};
}

void PackEditor::buildToolbar() {
    auto* toolbar = addToolBar(tr("Pack"));
    toolbar->setObjectName(QStringLiteral("packEditorToolbar"));
    toolbar->setMovable(false);
    toolbar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_toggleSidebar = toolbar->addAction(symbolIcon("sidebar.left"), tr("Toggle Sidebar"));
    m_toggleSidebar->setToolTip(tr("Show or hide the sidebar"));
    connect(m_toggleSidebar, &QAction::triggered, this, [this] { m_sidebarSide->setVisible(!m_sidebarSide->isVisible()); });
    // Set after the toolbar's own style, which the toolbar passes on to its buttons and which
    // would otherwise put the text back beside this icon.
    toolbar->widgetForAction(m_toggleSidebar)->setProperty("toolButtonStyle", int(Qt::ToolButtonIconOnly));
    auto* spacer = new QWidget;
    // The expanding spacer pushes the actions added after it to the far end of the toolbar.
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    toolbar->addWidget(spacer);
    m_savePreview = toolbar->addAction(tr("Save Preview"), this, &PackEditor::savePreview);
    m_savePreview->setObjectName(QStringLiteral("savePreview"));
    m_save = toolbar->addAction(symbolIcon("square.and.arrow.down"), tr("Save"), this, &PackEditor::save);
    m_save->setObjectName(QStringLiteral("save"));
    m_save->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
    m_save->setToolTip(tr("Save the pack (Ctrl+S)"));
    m_lookAssistant = toolbar->addAction(symbolIcon("wand.and.stars"), tr("Look Assistant"));
    m_lookAssistant->setObjectName(QStringLiteral("lookAssistant"));
    m_lookAssistant->setCheckable(true);
    m_lookAssistant->setToolTip(tr("Look Assistant"));
    // The button only writes the default; the change signal of the defaults then runs
    // updateLookAssistant(), which shows or hides the panel. The comparison ends the circle, as
    // setChecked() there fires this handler again with the value already stored.
    connect(m_lookAssistant, &QAction::toggled, this, [this](bool on) {
        if (m_defaults.read(showLookAssistantPanelKey) != on)
            m_defaults.write(showLookAssistantPanelKey, on);
    });
}

QString PackEditor::packID() const { return m_model->pack() ? text(m_model->pack()->id()) : QString(); }

// An id for which the controller has no pack gives the start page. Clearing the selection while an
// effect's page is open may queue a page switch in selectRowOfSelectedEffect(); by the time it is
// delivered, showPage() has changed m_page and the queued call does nothing.
void PackEditor::openPack(const QString& packID) {
    const auto pack = m_packs.pack(packID.toStdString());
    m_followedPack = pack; // followed below, on the General page
    m_model->setPack(pack);
    m_model->setSelectedEffect(nullptr);
    followPack();
    showPage(pack ? Page::general : Page::start);
}

bool PackEditor::hasUnsavedChanges() const {
    const auto& pack = m_model->pack();
    return pack && pack->hasUnsavedChanges();
}

void PackEditor::closeEvent(QCloseEvent* event) {
    // A confirmed end of the program asks nothing more.
    if (!endingConfirmed()) {
        // This window's pack is settled first: past this line it has been saved or put back, or
        // had no changes, so the question about ending the program concerns the others.
        if (!settleUnsavedChanges()) return event->ignore();
        bool othersShown = false;
        // Menus, tooltips and popups don't count as windows that keep the program running.
        for (QWidget* window : QApplication::topLevelWidgets())
            if (window != this && window->isVisible() && window->isWindow() && !qobject_cast<QMenu*>(window) &&
                window->windowType() != Qt::ToolTip && window->windowType() != Qt::Popup)
                othersShown = true;
        if (!othersShown && lastWindowEndsProgram() && !confirmEndingWithUnsavedWork(this)) return event->ignore();
    }
    QMainWindow::closeEvent(event);
}

// Returns true when closing may go on. The local shared pointer keeps the pack alive while it is
// saved or replaced, and lets its state be tested again after save().
bool PackEditor::settleUnsavedChanges() {
    const auto pack = m_model->pack();
    if (!pack || !pack->hasUnsavedChanges()) return true;
    switch (askToSaveBeforeClosing(this, text(pack->name()))) {
    case CloseAnswer::save:
        save();
        return !pack->hasUnsavedChanges(); // a cancelled panel or a failed save keeps the window
    case CloseAnswer::discard:
        try {
            // Without a saved pack to return to, the empty id leads openPack() to the start page.
            const auto saved = m_packs.revert(*pack);
            // Shown should the window stay after all (the program's end cancelled).
            openPack(saved ? text(saved->id()) : QString());
        } catch (const std::exception& error) {
            showWarningAlert(this, tr("The pack couldn’t be put back as it was saved."), QString::fromUtf8(error.what()));
            return false;
        }
        return true;
    case CloseAnswer::cancel:
        return false;
    }
    return false;
}

void PackEditor::followPack() {
    // Drops the previous pack's connection first, so only the pack now in the model can rebuild
    // the rows.
    QObject::disconnect(m_packChanges);
    m_followedPack = m_model->pack();
    if (const auto& pack = m_model->pack())
        m_packChanges = connect(pack.get(), &PluffPack::changed, this, [this] {
            rebuildEffectRows();
            updateTitle();
        });
    rebuildEffectRows();
    updateTitle();
}

void PackEditor::rebuildEffectRows() {
    // Each handler holds its effect by shared pointer, so disconnecting also releases effects that
    // were removed from the pack. Without it every rebuild would add one more handler per effect.
    for (const auto& connection : m_effectNames) QObject::disconnect(connection);
    m_effectNames.clear();
    std::vector<std::shared_ptr<Effect>> effects;
    if (const auto& pack = m_model->pack()) effects = pack->effects();
    // Sorts a copy, so the pack keeps its own order, which also decides between equal names. The
    // comparison is bytewise: "Zoom" comes before "amber", as capitals precede small letters.
    std::stable_sort(effects.begin(), effects.end(),
                     [](const auto& a, const auto& b) { return a->name() < b->name(); });

    // What is selected now, to select it again.
    int selectedPage = int(m_page);
    if (const auto items = m_sidebar->selectedItems(); !items.isEmpty()) selectedPage = items.front()->data(pageRole).toInt();
    const std::string selectedEffect = m_model->selectedEffect() ? m_model->selectedEffect()->id() : std::string();

    m_rebuilding = true;
    m_sidebar->clear();
    auto header = [&](const QString& title) {
        auto* item = new QListWidgetItem(title);
        // Without flags a heading can't be selected, so neither the mouse nor the arrow keys stop
        // on it.
        item->setFlags(Qt::NoItemFlags);
        item->setData(pageRole, headerPage);
        QFont font = m_sidebar->font();
        font.setBold(true);
        // Scales with the list's font: 13 points give 10, and 26 give 20.
        font.setPointSizeF(font.pointSizeF() * 10 / 13);
        item->setFont(font);
        item->setForeground(m_sidebar->palette().color(QPalette::PlaceholderText));
        m_sidebar->addItem(item);
    };
    auto link = [&](const QString& title, Page page) {
        auto* item = new QListWidgetItem(title);
        item->setData(pageRole, int(page));
        m_sidebar->addItem(item);
        if (selectedPage == int(page) && page != Page::effect) item->setSelected(true);
    };
    header(tr("SETTINGS"));
    link(tr("General"), Page::general);
    link(tr("Textures"), Page::textures);
    link(tr("Sound Tracks"), Page::soundTracks);
    header(tr("EFFECTS"));
    for (const auto& effect : effects) {
        auto* item = new QListWidgetItem(text(effect->name()));
        item->setData(pageRole, int(Page::effect));
        item->setData(effectRole, text(effect->id()));
        m_sidebar->addItem(item);
        // Found again by id, and only on an effect's page; elsewhere one of the page rows above
        // carries the selection.
        if (m_page == Page::effect && effect->id() == selectedEffect) item->setSelected(true);
        // An effect reports other changes through the same signal. Comparing with the name held
        // since the last rebuild limits the work to renames, and the rebuild connects anew with
        // the new name.
        m_effectNames.push_back(connect(effect.get(), &Effect::changed, this, [this, effect, name = effect->name()] {
            if (effect->name() != name) {
                rebuildEffectRows();
                updateTitle();
            }
        }));
    }
    m_rebuilding = false;
    m_removeButton->setEnabled(m_model->selectedEffect() != nullptr);
    m_copyRecipe->setEnabled(m_model->selectedEffect() != nullptr);
    m_pasteInto->setEnabled(m_model->selectedEffect() != nullptr);
}

void PackEditor::sidebarSelectionChanged() {
    const auto items = m_sidebar->selectedItems();
    if (items.isEmpty()) return;
    QListWidgetItem* item = items.front();
    // Copied out of the row, like the effect's id further down, because a page switch may rebuild
    // the rows and delete the item.
    const int page = item->data(pageRole).toInt();
    if (page == headerPage) return;
    if (page != int(Page::effect)) {
        // The page has to change before the selection is cleared. Going from an effect to
        // Textures, m_page is then no longer Page::effect, so selectRowOfSelectedEffect() doesn't
        // queue a switch to the General page.
        showPage(Page(page));
        m_model->setSelectedEffect(nullptr);
        return;
    }
    const std::string id = item->data(effectRole).toString().toStdString();
    if (!m_model->pack()) return;
    for (const auto& effect : m_model->pack()->effects())
        if (effect->id() == id) {
            // Selecting another effect opens its page through the model's change signal. If it is
            // selected already, no change is to be expected, so the page is shown from here.
            if (m_model->selectedEffect() != effect) m_model->setSelectedEffect(effect);
            else if (m_page != Page::effect) showPage(Page::effect);
            return;
        }
}

void PackEditor::selectRowOfSelectedEffect() {
    const auto& effect = m_model->selectedEffect();
    m_removeButton->setEnabled(effect != nullptr);
    m_copyRecipe->setEnabled(effect != nullptr);
    m_pasteInto->setEnabled(effect != nullptr);
    if (!effect) {
        // The effect went (removed, or an assistant's change undone): the pack's own page, with
        // its assistant panel, takes its place. Later: the change may come from a control of the
        // page that goes.
        if (m_page == Page::effect)
            QMetaObject::invokeMethod(this, [this] {
                // Looks again on delivery: another effect may have been selected meanwhile, as
                // when one is removed and another added, or the page left by other means.
                if (m_model->selectedEffect() || m_page != Page::effect) return;
                m_sidebar->clearSelection();
                showPage(m_model->pack() ? Page::general : Page::start);
            }, Qt::QueuedConnection);
        return;
    }
    // Builds the page only if it isn't this effect's already. Other model changes arrive here too,
    // and a rebuild would delete the inspector in use along with its selected step.
    if (m_page != Page::effect || !m_inspector || m_inspector->effect() != effect) showPage(Page::effect);
    for (int i = 0; i < m_sidebar->count(); ++i) {
        QListWidgetItem* item = m_sidebar->item(i);
        if (item->data(pageRole).toInt() == int(Page::effect) && item->data(effectRole).toString() == text(effect->id())) {
            if (!item->isSelected()) {
                // The flag covers both calls, so the new selection isn't handled as a click.
                m_rebuilding = true;
                m_sidebar->clearSelection();
                item->setSelected(true);
                m_rebuilding = false;
            }
            m_sidebar->scrollToItem(item, QAbstractItemView::PositionAtCenter);
        }
    }
}

// Puts the page and the assistant panel side by side; only the page stretches. The panel is built
// even while it is switched off, and updateLookAssistant(), which showPage() calls once the page
// is in place, sets its visibility. A null effect makes it the panel of the whole pack.
QWidget* PackEditor::withAssistantSlot(QWidget* page, std::shared_ptr<Effect> effect) {
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(page, 1);
    // The look assistant panel's place: a divider and the panel while "PackEditorAI.showPanel" is on.
    auto* slot = new QWidget;
    slot->setObjectName(QStringLiteral("lookAssistantSlot"));
    auto* slotLayout = new QHBoxLayout(slot);
    slotLayout->setContentsMargins(0, 0, 0, 0);
    slotLayout->setSpacing(0);
    slotLayout->addWidget(packEditorDivider(Qt::Vertical));
    slotLayout->addWidget(new LookAssistantPanel(std::move(effect), *m_assistant, *m_model, m_defaults));
    layout->addWidget(slot);
    // Kept for updateLookAssistant(). The slot belongs to the row returned here and goes when that
    // page is deleted.
    m_assistantSlot = slot;
    return row;
}

QWidget* PackEditor::lookAssistantSlot() const { return m_assistantSlot; }

// Replaces the page in three steps: the old one is deleted, the new one built from the model as it
// then stands, and the sidebar, toolbar and title brought into line. Deleting comes first so that
// an id applied by the General page is in the pack before anything new reads it. Since the old
// page's controls die here, callers reacting to a signal that may come from one of them must queue
// the call.
void PackEditor::showPage(Page page) {
    if (m_pageWidget) {
        // The stack only lets go of the widget; deleting it is a separate step.
        m_pages->removeWidget(m_pageWidget);
        delete m_pageWidget; // the General page applies its id as it goes
    }
    m_page = page;
    QWidget* content = nullptr;
    const auto& pack = m_model->pack();
    switch (page) {
    case Page::start:
        break;
    case Page::general:
        if (pack) content = withAssistantSlot(m_settingsForm = new PackSettingsForm(pack, m_packs), nullptr);
        else content = new QWidget;
        break;
    case Page::textures:
        content = m_textures = new PackTextures(*m_model);
        break;
    case Page::soundTracks:
        content = m_soundTracks = new PackSoundTracks(*m_model, *m_players);
        break;
    case Page::effect:
        // Without a selected effect content stays null, and the end of this method falls back to
        // the start page.
        if (const auto& effect = m_model->selectedEffect())
            content = withAssistantSlot(m_inspector = new EffectInspector(effect, *m_model, *m_assistant, m_defaults), effect);
        break;
    }
    // The sidebar shows which page this is.
    if (page != Page::effect) {
        m_rebuilding = true;
        m_sidebar->clearSelection();
        for (int i = 0; i < m_sidebar->count(); ++i)
            if (page != Page::start && m_sidebar->item(i)->data(pageRole).toInt() == int(page))
                m_sidebar->item(i)->setSelected(true);
        m_rebuilding = false;
    }
    m_pageWidget = content;
    if (content) {
        m_pages->addWidget(content);
        m_pages->setCurrentWidget(content);
    } else {
        // Corrects m_page as well, so the title and the assistant button follow the page really
        // shown.
        m_page = Page::start;
        m_pages->setCurrentWidget(m_startPage);
    }
    updateLookAssistant();
    updateTitle();
}

void PackEditor::updateTitle() {
    const QString title = text(m_model->title());
    const auto& pack = m_model->pack();
    switch (m_page) {
    case Page::start:
        setWindowTitle(title);
        break;
    case Page::general:
        setWindowTitle(tr("%1 - Settings").arg(title));
        break;
    case Page::textures: {
        // A pack may have no texture store at all, which counts as 0 and reads "0 Textures"; only
        // exactly 1 takes the singular.
        const std::size_t count = pack && pack->textures() ? pack->textures()->textures().size() : 0;
        setWindowTitle(count == 1 ? tr("%1 - 1 Texture").arg(title) : tr("%1 - %2 Textures").arg(title).arg(count));
        break;
    }
    case Page::soundTracks: {
        const std::size_t count = pack ? pack->soundTracks().size() : 0;
        setWindowTitle(count == 1 ? tr("%1 - 1 Sound Track").arg(title) : tr("%1 - %2 Sound Tracks").arg(title).arg(count));
        break;
    }
    case Page::effect:
        // The two-argument arg() fills both places in one pass, so a title that itself holds "%2"
        // isn't filled in.
        setWindowTitle(tr("%1 - %2").arg(title, m_model->selectedEffect() ? text(m_model->selectedEffect()->name())
                                                                            : QString()));
        break;
    }
}

void PackEditor::updateLookAssistant() {
    const bool on = m_defaults.read(showLookAssistantPanelKey);
    // Compared first, so that setChecked() doesn't set off the toggled handler without need.
    if (m_lookAssistant->isChecked() != on) m_lookAssistant->setChecked(on);
    // Only the General page and the effect pages have a slot for the panel, so the button is
    // hidden on the others.
    m_lookAssistant->setVisible(m_page == Page::general || m_page == Page::effect);
    if (m_assistantSlot) m_assistantSlot->setVisible(on);
}

// MARK: Effects

void PackEditor::addEffect() {
    const auto& pack = m_model->pack();
    if (!pack) return m_model->setSelectedEffect(nullptr);
    // Two signals follow in turn: the pack's change rebuilds the rows with the new effect, then
    // the model's change opens its page and marks that row.
    m_model->setSelectedEffect(pack->addNewEffect());
}

void PackEditor::removeSelectedEffect() {
    // A copy of the shared pointer, needed because removeEffect() takes a reference and the pack
    // may hold the last other owner.
    const auto effect = m_model->selectedEffect();
    if (!effect || !m_model->pack()) return;
    m_model->pack()->removeEffect(*effect);
    m_model->setSelectedEffect(nullptr);
}

void PackEditor::duplicateEffect(const std::shared_ptr<Effect>& effect) {
    if (!effect || !m_model->pack()) return;
    m_model->setSelectedEffect(m_model->pack()->duplicateEffect(*effect));
}

void PackEditor::copyAsRecipe(const std::shared_ptr<Effect>& effect) {
    if (!effect) return;
    const EffectRecipe::WithNotes converted = EffectRecipe::fromEffect(*effect, EffectRecipe::allKinds());
    // The recipe is on the clipboard before any alert appears, so it can be pasted even when some
    // filters had to be left out and the notes say so.
    QApplication::clipboard()->setText(QString::fromStdString(converted.recipe.jsonString()));
    if (converted.notes.empty()) return;
    QStringList notes;
    for (const std::string& note : converted.notes) notes << text(note);
    showWarningAlert(this, tr("Some filters aren’t in the recipe"), notes.join(QLatin1Char('\n')));
}

namespace {

std::optional<EffectRecipe> readPastedRecipe(QWidget* window, const PluffPack& pack) {
    const QString clipboard = QApplication::clipboard()->text();
    // Must outlive the call below, which gets only a view of this string.
    const std::string held = clipboard.toStdString();
    const PastedRecipe pasted =
        pastedRecipe(clipboard.isNull() ? std::nullopt : std::optional<std::string_view>(held), pack.textures().get());
    if (pasted.alert)
        showWarningAlert(window, QString::fromStdString(pasted.alert->title), QString::fromStdString(pasted.alert->message));
    // Returned whether or not an alert was shown, so callers go by the recipe alone.
    return pasted.recipe;
}

} // namespace

void PackEditor::pasteRecipeAsNewEffect() {
    // Held by a shared pointer of its own, so the pack stays alive while the recipe is read and an
    // alert may be open.
    const auto pack = m_model->pack();
    if (!pack) return;
    if (const auto recipe = readPastedRecipe(this, *pack)) m_model->setSelectedEffect(pack->addEffect(*recipe));
}

void PackEditor::pasteRecipeIntoSelectedEffect() {
    const auto pack = m_model->pack();
    // Taken before the clipboard is read, so the recipe goes into the effect that was selected
    // when the command was given.
    const auto effect = m_model->selectedEffect();
    if (!pack || !effect) return;
    if (const auto recipe = readPastedRecipe(this, *pack)) effect->apply(*recipe, EffectRecipe::allKinds());
}

// MARK: Saving

std::optional<fs::path> PackEditor::chooseSaveFile(const QString& title, const QString& extension) {
    // A chooser from the environment replaces the dialog altogether. Either way no value means the
    // user cancelled, and callers then stop without a message.
    if (m_environment.chooseSaveFile) return m_environment.chooseSaveFile(this, title, extension);
    QFileDialog dialog(this, title);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    // arg() fills every "%1", so the extension appears both in the label and in the pattern.
    dialog.setNameFilter(tr("%1 files (*.%1)").arg(extension));
    dialog.setDefaultSuffix(extension);
    dialog.setFilter(dialog.filter() & ~QDir::Hidden);
    // A pack's name may hold "/" or ":", which no file name can: the proposed name is path-safe.
    QString proposed = QString::fromStdString(
        NameTemplate::componentSafe(NameTemplate::pathSafe(shownLine(text(m_model->title())).toStdString())));
    // A name made only of spaces, or one with nothing left after the clean-up, would propose a
    // file with just an extension.
    if (proposed.trimmed().isEmpty()) proposed = tr("Untitled Pack");
    dialog.selectFile(proposed + QLatin1Char('.') + extension);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return fs::path(QFile::encodeName(dialog.selectedFiles().front()).toStdString());
}

void PackEditor::save() {
    const auto pack = m_model->pack();
    if (!pack) return;
    std::optional<fs::path> target;
    if (pack->location() == PackLocation::bundle) {
        // A built-in pack is saved as a copy of its own, never over the program's resource.
        target = chooseSaveFile(tr("Save a copy of the effect pack"), QString::fromLatin1(packFileExtension));
        if (!target) return;
    } else if (!pack->packURL()) {
        target = chooseSaveFile(tr("Save an effect pack"), QString::fromLatin1(packFileExtension));
        if (!target) return;
    }
    try {
        // On a failure the pack keeps its unsaved state, which is how settleUnsavedChanges()
        // learns that the window has to stay open.
        m_packs.saveAndInstall(*pack, target);
    } catch (const std::exception& error) {
        showWarningAlert(this, tr("The pack couldn’t be saved."), QString::fromUtf8(error.what()));
    }
}

void PackEditor::savePreview() {
    const auto pack = m_model->pack();
    if (!pack) return;
    // Asks for a place each time, as the preview is a separate file with its own extension and not
    // the pack's saved state.
    const auto target = chooseSaveFile(tr("Save an effect pack preview"), QString::fromLatin1(packPreviewExtension));
    if (!target) return;
    try {
        pack->savePreview(*target);
    } catch (const std::exception& error) {
        showWarningAlert(this, tr("The preview couldn’t be saved."), QString::fromUtf8(error.what()));
    }
}

} // namespace pluff
