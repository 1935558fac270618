#include "Pluff/App/Widgets/MainWindow.h"

#include "Pluff/Inspector/Widgets/EffectPackPreview.h"

#include "Pluff/App/UserDefaults.h"
#include "Pluff/App/Widgets/ExportBar.h"
#include "Pluff/App/Widgets/InspectorReveal.h"
#include "Pluff/App/Widgets/PluffState.h"
#include "Pluff/Inspector/Widgets/EffectPackPreview.h"
#include "Pluff/Inspector/Widgets/PresetsButton.h"
#include "Pluff/Inspector/Widgets/SidePanel.h"
#include "Pluff/Interface/Widgets/WindowBackgrounds.h"
#include "Pluff/ImageList/Widgets/ImageListView.h"
#include "Pluff/Effects/EffectPackPreviewModel.h"
#include "Pluff/Items/EditHistory.h"
#include "Pluff/Model/Model.h"
#include "Pluff/Preview/PreviewLayout.h"
#include "Pluff/Preview/Widgets/ImagePreviewPane.h"
#include "Pluff/Preview/Widgets/PreviewZoom.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QShowEvent>
#include <QSplitter>
#include <QStackedWidget>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace pluff {

namespace {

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
    m_sharedModel = !parts.model;
    setObjectName(QString::fromLatin1(objectNamePrefix));
    setWindowTitle(QString());
    resize(defaultWidth, defaultHeight);
    setMinimumSize(minimumWidth, minimumHeight);

    m_toolbar->setObjectName(QStringLiteral("pluff-main-toolbar"));
    m_toolbar->setMovable(false);
    m_toolbar->setFloatable(false);
    m_toolbar->toggleViewAction()->setVisible(false);
    m_toolbar->setMinimumHeight(38);
    applyWindowToolbarBackground(*m_toolbar, true);
    addToolBar(Qt::TopToolBarArea, m_toolbar);
    setUnifiedTitleAndToolBarOnMac(true);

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
    auto* listLayout = new QVBoxLayout(m_listColumn);
    listLayout->setContentsMargins(0, 0, 0, 0);
    ImageListView::Parts listParts;
    listParts.model = m_sharedModel ? nullptr : m_model;
    listParts.defaults = &m_defaults;
    listParts.state = &m_state;
    m_list = new ImageListView(std::move(listParts), m_listColumn);
    listLayout->addWidget(m_list);

    m_preview = new ImagePreviewPane(*m_model, m_defaults, m_state, m_zoom, m_renderer, m_splitter);
    m_preview->setHistory(m_editHistory);

    // The inspector column; its sections and the export bar at its foot come with the inspector.
    m_inspector = new QWidget(m_splitter);
    m_inspector->setObjectName(QStringLiteral("pluff-inspector-column"));
    m_inspector->setMinimumWidth(inspectorMinimumWidth);
    m_inspector->setMaximumWidth(inspectorMaximumWidth);
    m_inspector->setAutoFillBackground(true);
    auto* inspectorLayout = new QVBoxLayout(m_inspector);
    inspectorLayout->setContentsMargins(8, 6, 8, 8);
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
    listActions.exportItem = [this](const ItemPtr& item, const ProcessParams& settings) {
        m_exportBar->exportStart().exportItem(item, settings);
    };
    listActions.exportItemWithPreset = [this](const ItemPtr& item, const ProcessParams& settings) {
        m_exportBar->exportStart().exportItemUsingPreset(item, settings);
    };
    m_list->setActions(std::move(listActions));

    m_splitter->setStretchFactor(0, 0);
    m_splitter->setStretchFactor(1, 1);
    m_splitter->setStretchFactor(2, 0);
    connect(m_splitter, &QSplitter::splitterMoved, this, [this] { listColumnWidthReported(m_listColumn->width()); });

    m_packPage = new QWidget(m_pages);
    auto* packLayout = new QVBoxLayout(m_packPage);
    packLayout->setContentsMargins(0, 0, 0, 0);

    m_pages->addWidget(m_splitter);
    m_pages->addWidget(m_packPage);
    setCentralWidget(m_pages);
}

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

void MainWindow::setPackPreview(EffectPackPreviewModel* preview, std::function<void(bool)> close) {
    if (preview && preview == m_packPreview.data()) return;
    const bool hadPreview = !m_packPage->findChildren<EffectPackPreviewView*>(Qt::FindDirectChildrenOnly).isEmpty();
    for (auto* view : m_packPage->findChildren<EffectPackPreviewView*>(Qt::FindDirectChildrenOnly)) view->deleteLater();
    // Leaving the preview closes the split preview too; Cancel during the download keeps it.
    if (hadPreview && !m_previewCancelled) m_model->closeSplitPreview();
    m_previewCancelled = false;
    m_packPreview = preview;
    if (!preview) return;
    // The ready pack opens the split preview on the next image.
    connect(preview, &EffectPackPreviewModel::packReady, m_model, [model = m_model] { model->updateSplitPreview(nullptr); });
    // The preview works on the preview's item controller; the chosen effect stays in the model.
    m_packPage->layout()->addWidget(new EffectPackPreviewView(
        *preview, &m_model->previewItemController(), &m_model->effectsPreview(),
        [this, close = std::move(close)](bool cancelOnly) {
            m_previewCancelled = cancelOnly;
            if (close) close(cancelOnly);
        }));
}

void MainWindow::setPackPreviewShowing(bool showing) {
    m_previewShowing = showing;
    if (m_exitPreviewAction) m_exitPreviewAction->setVisible(showing);
    m_pages->setCurrentIndex(showing ? 1 : 0);
}

void MainWindow::setInspectorPresented(bool presented) {
    m_inspectorPresented = presented;
    m_inspector->setVisible(presented);
}

void MainWindow::reopenInspector(const InspectorRevealRequest& request) {
    // An open inspector handles the request itself.
    if (m_inspectorPresented) return;
    setInspectorPresented(true);
    QTimer::singleShot(revealResendMilliseconds, this, [request] { InspectorReveal::shared().request(request); });
}

void MainWindow::listColumnWidthReported(double width) {
    if (const auto stored = listColumnStoredWidth(width))
        m_defaults.setValue(QString::fromLatin1(imagePreviewListWidthKey), *stored);
}

void MainWindow::bringForward() {
    if (isMinimized()) setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
}

void MainWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (m_appeared) return;
    m_appeared = true;
    // The columns start at their ideal widths; the preview takes the rest.
    const QVariant stored = m_defaults.value(QString::fromLatin1(imagePreviewListWidthKey));
    bool ok = false;
    const double storedWidth = stored.toDouble(&ok);
    const int list = int(listColumnIdealWidth(ok ? std::optional<double>(storedWidth) : std::nullopt));
    const int total = std::max(m_splitter->width(), width());
    m_splitter->setSizes({list, std::max(1, total - list - inspectorIdealWidth), inspectorIdealWidth});
    emit appeared();
}

} // namespace pluff
