#include "Pluff/App/Widgets/MainWindow.h"

#include "Pluff/Interface/Widgets/WindowBackgrounds.h"
#include "Pluff/Items/EditHistory.h"
#include "Pluff/Model/Model.h"

#include <QListWidget>
#include <QShowEvent>
#include <QToolBar>

namespace pluff {

MainWindow::MainWindow(Model* model, QWidget* parent)
    : QMainWindow(parent), m_model(model ? model : &Model::shared()), m_editHistory(std::make_shared<EditHistory>()),
      m_toolbar(new QToolBar(this)), m_placeholder(new QListWidget(this)) {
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

    m_placeholder->setObjectName(QStringLiteral("pluff-image-list-placeholder"));
    m_placeholder->setFrameShape(QFrame::NoFrame);
    setCentralWidget(m_placeholder);
    connect(m_model, &Model::itemsChanged, this, &MainWindow::showItems);
    showItems();
}

MainWindow::~MainWindow() = default;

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

void MainWindow::setPackPreviewShowing(bool showing) {
    m_previewShowing = showing;
    if (m_exitPreviewAction) m_exitPreviewAction->setVisible(showing);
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
    emit appeared();
}

void MainWindow::showItems() {
    m_placeholder->clear();
    for (const auto& item : m_model->items()) {
        const auto& url = item->volatileURL();
        const auto& original = url->originalURL();
        m_placeholder->addItem(QString::fromStdString((original ? *original : url->tmpURL()).filename().string()));
    }
}

} // namespace pluff
