/*
 * Assembles the main window and keeps its panes in step with the model, the drag session and the
 * screen. The constructor makes one edit history and hands it to the add button, menus, list,
 * preview and drop catchers, so their edits share one undo history. The content is a stack of two
 * pages: the splitter with list, preview and inspector, and the page that holds an effect pack
 * preview. Signals then drive it: drops and list changes go through followDrop, reveal requests
 * through reopenInspector. Column widths are set at the first show, and moves and resizes before
 * it are not stored.
 */
#include "Pluff/App/Widgets/MainWindow.h"

#include "Pluff/Inspector/Widgets/EffectPackPreview.h"

#include "Pluff/App/Widgets/AddImagesButton.h"
#include "Pluff/App/Widgets/ExportBar.h"
#include "Pluff/App/Widgets/ImportPanel.h"
#include "Pluff/App/Widgets/MenuBar.h"
#include "Pluff/Descriptions/ImageDescribeService.h"
#include "Pluff/Effects/EffectPackPreviewModel.h"
#include "Pluff/Estimates/ImageListSizeEstimator.h"
#include "Pluff/Export/ExportController.h"
#include "Pluff/Export/Widgets/GridDragOut.h"
#include "Pluff/ImageList/Widgets/DropOverlay.h"
#include "Pluff/ImageList/Widgets/ImageListThumbnail.h"
#include "Pluff/ImageList/Widgets/ImageListView.h"
#include "Pluff/Inspector/InspectorReveal.h"
#include "Pluff/Inspector/Widgets/EffectPackPreview.h"
#include "Pluff/Inspector/Widgets/PresetsButton.h"
#include "Pluff/Inspector/Widgets/SidePanel.h"
#include "Pluff/Interface/Widgets/PluffState.h"
#include "Pluff/Interface/Widgets/ShownText.h"
#include "Pluff/Interface/Widgets/WindowBackgrounds.h"
#include "Pluff/Items/EditHistory.h"
#include "Pluff/Model/DragSession.h"
#include "Pluff/Model/ImportController.h"
#include "Pluff/Model/Model.h"
#include "Pluff/Model/ReplaceNotice.h"
#include "Pluff/Model/Widgets/DropCard.h"
#include "Pluff/Model/Widgets/FileDropCatcher.h"
#include "Pluff/Preview/PreviewCropEditorState.h"
#include "Pluff/Preview/PreviewLayout.h"
#include "Pluff/Preview/RedactEditorState.h"
#include "Pluff/Preview/Widgets/ImagePreviewPane.h"
#include "Pluff/Preview/Widgets/PreviewCropHUD.h"
#include "Pluff/Preview/Widgets/PreviewZoom.h"
#include "Pluff/Runtime/UserDefaults.h"
#include "Pluff/Unsplash/Widgets/SourceCreditLabel.h"

#include <QApplication>
#include <QEvent>
#include <QResizeEvent>
#include <QGraphicsOpacityEffect>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPropertyAnimation>
#include <QScreen>
#include <QShowEvent>
#include <QSplitter>
#include <QStackedWidget>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <set>

namespace pluff {

namespace {

// Leaves the other parts unset, so the delegated constructor falls back to the shared defaults,
// state and zoom. A null model is passed on as it is and becomes the shared model there.
MainWindow::Parts withModel(Model* model) {
    MainWindow::Parts parts;
    parts.model = model;
    return parts;
}

} // namespace

MainWindow::MainWindow(Model* model, QWidget* parent) : MainWindow(withModel(model), parent) {}

MainWindow::MainWindow(Parts parts, QWidget* parent)
    : QMainWindow(parent), m_model(parts.model ? parts.model : &Model::shared()),
      m_defaults(parts.defaults ? *parts.defaults : UserDefaults::shared()),
      m_state(parts.state ? *parts.state : PluffState::shared()),
      m_zoom(parts.zoom ? *parts.zoom : PreviewZoom::shared()),
      m_renderer(parts.renderer ? parts.renderer : makeApplicationPreviewRenderer()),
      m_editHistory(std::make_shared<EditHistory>()), m_toolbar(new QToolBar(this)) {
    // True for a null model and also when the caller passes the shared one explicitly.
    // buildContent reads it to decide whether this window needs a drag session of its own.
    m_sharedModel = !parts.model || Model::isShared(parts.model);
    setObjectName(QString::fromLatin1(objectNamePrefix));
    setWindowTitle(QString());
    resize(defaultWidth, defaultHeight);
    setMinimumSize(minimumWidth, minimumHeight);
    m_frameStore = new QTimer(this);
    m_frameStore->setSingleShot(true);
    // Moves and resizes restart this timer, so a drag of the window is written once it rests:
    // events at 0, 100 and 200 ms lead to one store at about 500 ms.
    m_frameStore->setInterval(300);
    connect(m_frameStore, &QTimer::timeout, this, &MainWindow::storeFrame);

    m_toolbar->setObjectName(QStringLiteral("pluff-main-toolbar"));
    m_toolbar->setMovable(false);
    m_toolbar->setFloatable(false);
    // Keeps the toolbar out of the main window's context menu, where it could otherwise be
    // switched off.
    m_toolbar->toggleViewAction()->setVisible(false);
    m_toolbar->setMinimumHeight(38);
    applyWindowToolbarBackground(*m_toolbar, true);
    addToolBar(Qt::TopToolBarArea, m_toolbar);
    setUnifiedTitleAndToolBarOnMac(true);

    // Bringing images in, at the toolbar's leading end.
    AddImagesButton::Parts addParts;
    addParts.import.model = m_model;
    addParts.import.undoManager = m_editHistory;
    m_addImagesButton = new AddImagesButton(std::move(addParts), m_toolbar);
    m_toolbar->addWidget(m_addImagesButton);
    // Needs m_sharedModel, m_editHistory and m_renderer to be set already. It also has to stay
    // between the add button and the menu bar, so that the panes exist before the menus are made
    // for this window.
    buildContent();
    // The presets menu at the toolbar's trailing end.
    auto* toolbarSpace = new QWidget(m_toolbar);
    toolbarSpace->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_toolbar->addWidget(toolbarSpace);
    PresetActions::Parts presetParts;
    presetParts.model = m_model;
    presetParts.defaults = &m_defaults;
    m_presetsButton = new PresetsButton(false, presetParts, m_toolbar);
    m_toolbar->addWidget(m_presetsButton);
    connect(&InspectorReveal::shared(), &InspectorReveal::requested, this, &MainWindow::reopenInspector);
    connect(&m_model->exportController(), &ExportController::exportFailed, this, &MainWindow::showExportFailure);
    // Edits of images that left the list for good can no longer be undone.
    connect(m_model, &Model::itemsDiscarded, this, [history = m_editHistory](const std::vector<ItemPtr>& items) {
        // The ids of the whole batch are collected first, so the history is pruned in one call.
        // The lambda holds the history itself and doesn't go through the window.
        std::set<Uuid> ids;
        for (const auto& item : items) ids.insert(item->id());
        history->forget(ids);
    });

    MenuBar::Parts menuParts;
    menuParts.model = m_model;
    menuParts.defaults = &m_defaults;
    menuParts.zoom = &m_zoom;
    menuParts.history = m_editHistory;
    auto* menus = new MenuBar(std::move(menuParts), MenuServices::application(*this), this);
    setMenuBar(menus);
    // What the Pluff item asks of the estimator and the descriptions changes with them.
    ImageListSizeEstimator& estimator = ImageListSizeEstimator::shared();
    connect(&estimator, &ImageListSizeEstimator::estimatesChanged, menus, &MenuBar::scheduleRefresh);
    connect(&estimator, &ImageListSizeEstimator::estimatingIDsChanged, menus, &MenuBar::scheduleRefresh);
    connect(&estimator, &ImageListSizeEstimator::isProcessingChanged, menus, &MenuBar::scheduleRefresh);
    connect(&ImageDescribeService::shared(), &ImageDescribeService::changed, menus, &MenuBar::scheduleRefresh);
    connect(&RedactEditorState::shared(), &RedactEditorState::editingChanged, menus, &MenuBar::scheduleRefresh);
    connect(&RedactEditorState::shared(), &RedactEditorState::selectionChanged, menus, &MenuBar::scheduleRefresh);
    connect(&PreviewCropEditorState::shared(), &PreviewCropEditorState::editingChanged, menus, &MenuBar::scheduleRefresh);
}

MainWindow::~MainWindow() = default;

void MainWindow::buildContent() {
    m_pages = new QStackedWidget(this);
    m_pages->setObjectName(QStringLiteral("pluff-main-content"));

    m_splitter = new QSplitter(Qt::Horizontal, m_pages);
    m_splitter->setObjectName(QStringLiteral("pluff-main-splitter"));
    m_splitter->setChildrenCollapsible(false);
    m_splitter->setHandleWidth(1);

    // The list column.
    m_listColumn = new QWidget(m_splitter);
    m_listColumn->setObjectName(QStringLiteral("pluff-image-list-column"));
    m_listColumn->setMinimumWidth(int(listColumnMinimumWidth));
    m_listColumn->setMaximumWidth(int(listColumnMaximumWidth));
    // The list, and over it the empty list's drop card and the drop zones (one cell, later on top).
    auto* listLayout = new QGridLayout(m_listColumn);
    listLayout->setContentsMargins(0, 0, 0, 0);
    ImageListView::Parts listParts;
    listParts.model = m_sharedModel ? nullptr : m_model;
    listParts.defaults = &m_defaults;
    listParts.state = &m_state;
    m_list = new ImageListView(std::move(listParts), m_listColumn);
    listLayout->addWidget(m_list, 0, 0);
    // A window on its own model gets its own drag session and drag source, so its drags stay apart
    // from the shared ones. This must come before the first dragSession() call below: that call
    // would otherwise return the shared session, and the drop card would follow the wrong one.
    if (!m_sharedModel) {
        DragSession::Environment environment;
        environment.model = m_model;
        m_ownDragSession = std::make_unique<DragSession>(std::move(environment));
        GridExportDraggingSource::Parts dragParts;
        dragParts.model = m_model;
        dragParts.session = m_ownDragSession.get();
        m_ownDragSource = std::make_unique<GridExportDraggingSource>(std::move(dragParts));
    }
    m_dropCard = new DropImagesPlaceholder(dragSession(), m_listColumn);
    listLayout->addWidget(m_dropCard, 0, 0);
    m_dropZones = new DragOverlayContainer(dragSession(), *m_model, m_listColumn);
    listLayout->addWidget(m_dropZones, 0, 0);
    m_noticeToasts = new NoticeToasts(ReplaceNotice::shared(), ImportFailureNotice::shared(), m_listColumn);
    // The drop's feedback: files over a full list dim it; while a drop settles its rows stay
    // hidden (they come in one by one once it hands off) and the drop card shows over the list,
    // which it otherwise does only while the list is empty and nothing is being imported.
    m_listDimming = new QGraphicsOpacityEffect(m_list);
    m_listDimming->setOpacity(1);
    m_listDimming->setEnabled(false); // drawn through the effect only while it dims
    m_list->setGraphicsEffect(m_listDimming);
    m_listDim = new QPropertyAnimation(m_listDimming, "opacity", this);
    m_listDim->setDuration(150);
    m_listDim->setEasingCurve(QEasingCurve::OutCubic);
    connect(m_listDim, &QPropertyAnimation::finished, this, [this] {
        // The animation also finishes after dimming, at about 0.1, and then the effect has to stay
        // on. It is switched off after the fade back to 1, when the list can be drawn directly
        // again.
        if (m_listDimming->opacity() >= 1) m_listDimming->setEnabled(false);
    });
    connect(&dragSession(), &DragSession::changed, this, &MainWindow::followDrop);
    connect(m_model, &Model::itemsChanged, this, &MainWindow::followDrop);
    connect(m_model, &Model::importControllersChanged, this, &MainWindow::followDrop);
    // No signal has arrived yet, so the drop card and the hidden rows get their first state from
    // this call.
    followDrop();
    FileDropCatcher::Parts catcherParts;
    catcherParts.model = m_model;
    catcherParts.session = &dragSession();
    // The catchers receive a weak pointer, so they don't keep the history alive beyond its owners.
    // The same parts are copied into the catchers of the list, the preview and the pack page.
    catcherParts.undoManager = [history = std::weak_ptr<EditHistory>(m_editHistory)] { return history; };
    new FileDropCatcher(m_listColumn, DropTarget::sidebar, catcherParts);

    m_preview = new ImagePreviewPane(*m_model, m_defaults, m_state, m_zoom, m_renderer, m_splitter);
    m_preview->setHistory(m_editHistory);
    new FileDropCatcher(m_preview, DropTarget::preview, catcherParts);
    // The credit of an added stock photo, over the preview beside its control bar.
    new SourceCreditLabel(*m_preview, *m_model, m_preview->hud());

    // The inspector column; its sections and the export bar at its foot come with the inspector.
    m_inspector = new QWidget(m_splitter);
    m_inspector->setObjectName(QStringLiteral("pluff-inspector-column"));
    m_inspector->setMinimumWidth(inspectorMinimumWidth);
    m_inspector->setMaximumWidth(inspectorMaximumWidth);
    m_inspector->setAutoFillBackground(true);
    auto* inspectorLayout = new QVBoxLayout(m_inspector);
    inspectorLayout->setContentsMargins(8, 6, 8, 8);
    // Never narrower than its sections' controls need, so that none is cut at its right edge.
    m_inspector->installEventFilter(this);
    auto* header = new QHBoxLayout;
    header->addStretch();
    auto* close = new QToolButton(m_inspector);
    close->setObjectName(QStringLiteral("pluff-inspector-close"));
    close->setText(QStringLiteral("\u2715"));
    close->setToolTip(tr("Hide Inspector"));
    close->setAutoRaise(true);
    connect(close, &QToolButton::clicked, this, [this] { setInspectorPresented(false); });
    header->addWidget(close);
    inspectorLayout->addLayout(header);
    SidePanel::Parts panelParts;
    panelParts.defaults = &m_defaults;
    panelParts.model = m_model;
    panelParts.state = &m_state;
    m_sidePanel = new SidePanel(panelParts, m_inspector);
    inspectorLayout->addWidget(m_sidePanel, 1);
    ExportBar::Parts barParts;
    barParts.model = m_model;
    barParts.defaults = &m_defaults;
    m_exportBar = new ExportBar(std::move(barParts), m_inspector);
    inspectorLayout->addWidget(m_exportBar);
    ImageListActions listActions;
    listActions.copyOriginal = [this](const ItemPtr& item) { m_model->copyOriginal(item); };
    listActions.copyProcessed = [this](const ItemPtr& item, const ProcessParams& settings) {
        m_model->copyProcessed(item, settings);
    };
    // Exports from the list go through the bar's ExportStart, so they share one starter with the
    // export button. The bar is read when the action runs, not when it is set.
    listActions.exportItem = [this](const ItemPtr& item, const ProcessParams& settings) {
        m_exportBar->exportStart().exportItem(item, settings);
    };
    listActions.exportItemWithPreset = [this](const ItemPtr& item, const ProcessParams& settings) {
        m_exportBar->exportStart().exportItemUsingPreset(item, settings);
    };
    listActions.dragOut = [this](const ItemPtr& item, const ProcessParams& settings) {
        // The last argument supplies the picture for the drag: the thumbnail the list holds for
        // the dragged item, or a null image when it has none for that id.
        dragSource().beginDrag(item, settings, m_list, [this](const Item& dragged) {
            const auto* thumbnail = m_list->thumbnail(dragged.id());
            return thumbnail ? thumbnail->image() : QImage();
        });
    };
    listActions.ignoresClicks = [this] { return dragSource().ignoresClicks(); };
    listActions.undoManager = m_editHistory;
    m_list->setActions(std::move(listActions));

    // With factors 0, 1 and 0, a change of the window's width goes to the preview while the outer
    // columns keep theirs as far as possible.
    m_splitter->setStretchFactor(0, 0);
    m_splitter->setStretchFactor(1, 1);
    m_splitter->setStretchFactor(2, 0);
    // QSplitter emits this when a handle is moved, not on setSizes. The widths that showEvent and
    // keepPreviewRoom assign therefore don't overwrite the width the user chose.
    connect(m_splitter, &QSplitter::splitterMoved, this, [this] { listColumnWidthReported(m_listColumn->width()); });

    m_packPage = new QWidget(m_pages);
    auto* packLayout = new QVBoxLayout(m_packPage);
    packLayout->setContentsMargins(0, 0, 0, 0);
    // The pack preview's "Drop Images Here" card means it: images dropped on the page come in as
    // they would over the preview, and the page shows them with the previewed effect.
    new FileDropCatcher(m_packPage, DropTarget::preview, catcherParts);

    // The order matters: setPackPreviewShowing picks the pages by index, 0 for the splitter and 1
    // for the pack page.
    m_pages->addWidget(m_splitter);
    m_pages->addWidget(m_packPage);
    setCentralWidget(m_pages);
}

DragSession& MainWindow::dragSession() const {
    return m_ownDragSession ? *m_ownDragSession : DragSession::shared();
}

GridExportDraggingSource& MainWindow::dragSource() const {
    return m_ownDragSource ? *m_ownDragSource : GridExportDraggingSource::shared();
}

// Puts the control before the toolbar's first action, or removes the present one when given null.
// The earlier control is deleted before the new one goes in, so callers pass a new widget, not the
// one already set. It starts out visible or hidden according to the last setPackPreviewShowing
// call.
void MainWindow::setExitPreviewControl(QWidget* control) {
    if (m_exitPreviewAction) {
        m_toolbar->removeAction(m_exitPreviewAction);
        delete m_exitPreviewAction;
        m_exitPreviewAction = nullptr;
    }
    delete m_exitPreviewControl;
    m_exitPreviewControl = control;
    if (!control) return;
    const QList<QAction*> actions = m_toolbar->actions();
    m_exitPreviewAction = actions.isEmpty() ? m_toolbar->addWidget(control)
                                            : m_toolbar->insertWidget(actions.first(), control);
    m_exitPreviewAction->setVisible(m_previewShowing);
}

// Recomputes the list's whole drop appearance from the drag session and the model rather than from
// the signal that arrived. It can therefore be called at any time and in any order with respect to
// the three signals connected to it.
void MainWindow::followDrop() {
    const DragSession& session = dragSession();
    const bool empty = m_model->items().empty();
    m_list->setRowsHidden(session.isSettling() && !session.isHandingOff());
    m_dropCard->setVisible(session.isSettling() || (empty && m_model->importControllers().empty()));
    const double opacity = session.isTargeted() && session.target() == DropTarget::sidebar && !empty ? 0.1 : 1;
    // While a fade runs, its end value counts and not the opacity reached so far. If the list is
    // at 0.6 on its way to 0.1 and the session changes again with the same target, goal and
    // opacity are both 0.1 and the fade goes on undisturbed.
    const double goal = m_listDim->state() == QAbstractAnimation::Running ? m_listDim->endValue().toDouble()
                                                                          : m_listDimming->opacity();
    if (goal == opacity) return;
    m_listDim->stop();
    m_listDimming->setEnabled(true);
    // Starts from the opacity shown now, so a fade reversed at 0.6 turns back from 0.6 without a
    // jump. The effect must be enabled before this, since it is off while the list is at rest.
    m_listDim->setStartValue(m_listDimming->opacity());
    m_listDim->setEndValue(opacity);
    m_listDim->start();
}

double MainWindow::listOpacity() const { return m_listDimming->isEnabled() ? m_listDimming->opacity() : 1; }

void MainWindow::setPackPreview(EffectPackPreviewModel* preview, std::function<void(bool)> close) {
    // Setting the preview already shown keeps its view and its first close callback. Null is let
    // through even when no preview is set, so that the split preview is closed below.
    if (preview && preview == m_packPreview.data()) return;
    const bool hadPreview = !m_packPage->findChildren<EffectPackPreviewView*>(Qt::FindDirectChildrenOnly).isEmpty();
    // Deletion is deferred because this can be reached from a view's own close callback, while its
    // code is still running.
    for (auto* view : m_packPage->findChildren<EffectPackPreviewView*>(Qt::FindDirectChildrenOnly)) view->deleteLater();
    // The split preview is open only while the pack preview's page shows (whose pane draws its
    // own render of the chosen effect), so it ends with the preview, however the preview ends
    // (Cancel too), and no preview left means none.
    if (hadPreview || !preview) m_model->closeSplitPreview();
    m_packPreview = preview;
    if (!preview) return;
    // The ready pack opens the split preview on the next image, while it is still the one shown.
    connect(preview, &EffectPackPreviewModel::packReady, this, [this, preview] {
        // An earlier preview stays connected for as long as it lives. Comparing it with the
        // current one keeps a pack that gets ready late from opening the split preview for a
        // preview that has been replaced.
        if (m_packPreview == preview) m_model->updateSplitPreview(nullptr);
    });
    // The preview works on the preview's item controller; the chosen effect stays in the model.
    auto* view = new EffectPackPreviewView(*preview, *m_model, dragSession(), [close = std::move(close)](bool cancelOnly) {
        if (close) close(cancelOnly);
    });
    // Its image strip's "+" adds images to the list, which the strip then shows.
    view->setAddImagesAction([this] {
        ImportEnvironment environment;
        environment.model = m_model;
        environment.undoManager = m_editHistory;
        presentImportImagesPanel(
            [environment](const ImportPanelResult& result) {
                // The disposition is fixed to appending, so neither the replace preference nor the
                // Alt key decides here. The environment is captured by value because the panel may
                // answer after this function has returned.
                importChosenImages(result, ImportDisposition::append(), false, environment);
            },
            this);
    });
    m_packPage->layout()->addWidget(view);
}

void MainWindow::setPackPreviewShowing(bool showing) {
    // Remembered so that an exit control set later starts with the right visibility.
    m_previewShowing = showing;
    if (m_exitPreviewAction) m_exitPreviewAction->setVisible(showing);
    m_pages->setCurrentIndex(showing ? 1 : 0);
}

void MainWindow::setInspectorPresented(bool presented) {
    m_inspectorPresented = presented;
    m_inspector->setVisible(presented);
}

// Opens a closed inspector and sends the request once more after a delay. The second round ends at
// the check below, because m_inspectorPresented is true by then, so the request doesn't circle
// between the channel and this window.
void MainWindow::reopenInspector(const InspectorRevealRequest& request) {
    // An open inspector handles the request itself.
    if (m_inspectorPresented) return;
    setInspectorPresented(true);
    QTimer::singleShot(revealResendMilliseconds, this, [request] { InspectorReveal::shared().request(request); });
}

void MainWindow::listColumnWidthReported(double width) {
    // An empty result means that this width is not to be stored, and the earlier stored value
    // stays.
    if (const auto stored = listColumnStoredWidth(width))
        m_defaults.setValue(QString::fromLatin1(imagePreviewListWidthKey), *stored);
}

// All windows on the model receive the signal, so each one looks for the window that should speak
// and drops out unless it is that one. The active window wins; without one, the first visible
// window found does. With no window visible, no alert appears.
void MainWindow::showExportFailure(const std::shared_ptr<ExportOperation>& operation) {
    MainWindow* speaker = nullptr;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* window = qobject_cast<MainWindow*>(widget);
        if (!window || window->m_model != m_model || !window->isVisible()) continue;
        if (window->isActiveWindow()) {
            speaker = window;
            break;
        }
        if (!speaker) speaker = window;
    }
    if (speaker != this) return;
    auto* alert = new QMessageBox(QMessageBox::Warning, tr("Export Images"), {}, QMessageBox::Ok, this);
    alert->setObjectName(QStringLiteral("pluff-export-failure"));
    setAlertTexts(*alert, operation->statusText(), operation->failureDetails()); // file names among them
    // open() returns at once, so the alert lives on after this function and deletes itself when it
    // is closed.
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setWindowModality(Qt::WindowModal);
    alert->open();
}

void MainWindow::bringForward() {
    // Clears just the minimized flag, so a window that was also maximized comes back maximized.
    if (isMinimized()) setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
}

// Restores the stored frame, or falls back to the default size in the middle of the screen when
// nothing is stored or the data is rejected. Setting m_fitsScreen makes the first showEvent fit
// the window again, so this belongs before the first show.
void MainWindow::placeOnScreen() {
    const QByteArray stored = m_defaults.value(QString::fromLatin1(frameKey)).toByteArray();
    const bool restored = !stored.isEmpty() && restoreGeometry(stored);
    if (!restored) resize(defaultWidth, defaultHeight);
    m_fitsScreen = true;
    fitIntoScreen(!restored);
}

void MainWindow::fitIntoScreen(bool centre) {
    QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    if (!screen || isMaximized() || isFullScreen()) return;
    const QRect available = screen->availableGeometry();
    // The frame's edges (title bar, borders) as the desktop draws them; until the window has
    // shown they are not known, and room is left for a usual title bar and border.
    QMargins edges(geometry().left() - frameGeometry().left(), geometry().top() - frameGeometry().top(),
                   frameGeometry().right() - geometry().right(), frameGeometry().bottom() - geometry().bottom());
    if (edges.isNull() && !isVisible()) edges = QMargins(4, 32, 4, 4);
    // For an available area of 1366 × 768 and the assumed edges, the room for the content is 1358
    // × 732. The lower bound of 1 keeps the size valid however small the screen is.
    const QSize room = available.size().shrunkBy(edges).expandedTo(QSize(1, 1));
    // Comes before the resize, which could not go below the old minimum on a small screen.
    setMinimumSize(QSize(minimumWidth, minimumHeight).boundedTo(room));
    const QSize size = this->size().boundedTo(room);
    if (size != this->size()) resize(size);
    QRect frame(frameGeometry().topLeft(), size.grownBy(edges));
    if (centre) frame.moveCenter(available.center());
    // QRect's right() is left + width - 1, hence the + 1: with available 0 to 1365 and a frame
    // 1000 wide, left may go up to 366. The max keeps the upper bound from falling below the lower
    // one, which std::clamp requires; a frame too wide then sits at the left edge.
    frame.moveLeft(std::clamp(frame.left(), available.left(), std::max(available.left(), available.right() - frame.width() + 1)));
    frame.moveTop(std::clamp(frame.top(), available.top(), std::max(available.top(), available.bottom() - frame.height() + 1)));
    if (frame.topLeft() != frameGeometry().topLeft()) move(frame.topLeft());
}

void MainWindow::storeFrame() {
    if (!m_appeared || isMinimized()) return;
    m_defaults.setValue(QString::fromLatin1(frameKey), saveGeometry());
}

void MainWindow::moveEvent(QMoveEvent* event) {
    QMainWindow::moveEvent(event);
    if (m_appeared) m_frameStore->start();
}

void MainWindow::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    if (!m_appeared) return;
    m_frameStore->start();
    // A narrower window takes from the columns before the preview gets cramped.
    if (event->size().width() < event->oldSize().width()) keepPreviewRoom();
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // Stores now instead of waiting for the timer, so a move made less than 300 ms before closing
    // is kept.
    m_frameStore->stop();
    storeFrame();
    QMainWindow::closeEvent(event);
}

void MainWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // Later shows leave the columns as the user has set them. The flag also opens the way for
    // moveEvent, resizeEvent and storeFrame, which do nothing until it is set.
    if (m_appeared) return;
    m_appeared = true;
    // The frame's edges are known now (or soon, from the window manager): fit again with them.
    if (m_fitsScreen) QTimer::singleShot(0, this, [this] { fitIntoScreen(false); });
    // The columns start at their ideal widths; the preview takes the rest.
    const QVariant stored = m_defaults.value(QString::fromLatin1(imagePreviewListWidthKey));
    bool ok = false;
    const double storedWidth = stored.toDouble(&ok);
    // A missing or unreadable stored value fails the conversion and asks for the ideal width
    // without a preference.
    const int list = int(listColumnIdealWidth(ok ? std::optional<double>(storedWidth) : std::nullopt));
    const int total = std::max(m_splitter->width(), width());
    const int inspector = std::max(inspectorIdealWidth, m_inspector->minimumWidth());
    // With a total of 1200, a list of 220 and an inspector of 280, the preview gets 700. The lower
    // bound of 1 covers a window narrower than both columns together.
    m_splitter->setSizes({list, std::max(1, total - list - inspector), inspector});
    keepPreviewRoom();
    emit appeared();
}

// Widens the preview towards previewRoomyWidth without changing the sum of the three widths. If
// 100 are wanted, the list has 60 above its minimum and the inspector 70, then the list gives 60
// and the inspector 40. If both have less to spare, the preview gets what there is. With the
// inspector hidden nothing is moved.
void MainWindow::keepPreviewRoom() {
    const QList<int> sizes = m_splitter->sizes();
    if (sizes.size() != 3 || !m_inspector->isVisible()) return;
    int list = sizes[0], preview = sizes[1], inspector = sizes[2];
    const int wanted = previewRoomyWidth - preview;
    // Also guarantees a positive upper bound for the clamps below.
    if (wanted <= 0) return;
    // The list, then the inspector, give up what they have above their minimums.
    const int fromList = std::clamp(list - m_listColumn->minimumWidth(), 0, wanted);
    const int fromInspector = std::clamp(inspector - m_inspector->minimumWidth(), 0, wanted - fromList);
    if (fromList + fromInspector == 0) return;
    list -= fromList;
    inspector -= fromInspector;
    preview += fromList + fromInspector;
    m_splitter->setSizes({list, preview, inspector});
}

// Follows the layout requests of the inspector column and raises or lowers its minimum width to
// what the layout now needs, kept between the column's two limits. The event is not consumed, so
// the column still does its own layout.
bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_inspector && event->type() == QEvent::LayoutRequest && m_inspector->layout()) {
        const int needed =
            std::min(std::max(inspectorMinimumWidth, m_inspector->layout()->minimumSize().width()), inspectorMaximumWidth);
        // Only a minimum of ours follows: a width someone fixed (setFixedWidth) stays.
        if (m_inspector->minimumWidth() == m_inspectorMinimum && needed != m_inspectorMinimum) {
            m_inspectorMinimum = needed;
            m_inspector->setMinimumWidth(needed);
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

} // namespace pluff
