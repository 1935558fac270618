#pragma once
// The main image window: its frame, toolbar, undo history and content.
//
// - Object name "pluff-main-window" (every main window's name begins with it), no title text
//   (the desktop shows the program's name), 1200 × 760 at first, never smaller than 900 × 500.
// - The toolbar has the window colour and a hairline under it. Its leading slot holds the control
//   that leaves an effect-pack preview; it shows only while a preview shows. Then the add-images
//   button; the presets menu (PresetsButton) sits at its trailing end.
// - The list column and the preview take drops of files and stock photos (FileDropCatcher); the
//   column shows the empty list's drop card, the drop zones and the notices, and its grid tiles
//   can be dragged out as files.
// - Content: a stack of two pages, the working layout and the effect-pack preview (shown while a
//   preview shows). The working layout is a splitter of three columns: the image list (240…520
//   points wide, starting at "imagePreviewListWidth", default 320, and storing the width the user
//   drags it to), the before/after preview (ImagePreviewPane), and the inspector column
//   (300…440, 340 at first, never narrower than its sections' controls), which the user can
//   close. While the preview is narrower than previewRoomyWidth (a small screen, a narrowed
//   window) the list and then the inspector give it their width above their minimums. A reveal request (InspectorReveal) while
//   the inspector is closed opens it and sends the request again 0.35 s later, once the panel
//   can take it. The inspector column holds the side panel (SidePanel); the export bar and the
//   pack preview are stand-ins until they are built.
// - The window's EditHistory is the one undo history of its hand edits.
// - Its menu bar (MenuBar) works on the window's model, zoom and undo history.
// - `appeared()` is emitted once, the first time the window is shown.
// Main thread.

#include "Pluff/Preview/PreviewRenderer.h"

#include <QMainWindow>
#include <QPointer>

#include <functional>
#include <memory>

class QGraphicsOpacityEffect;
class QPropertyAnimation;
class QSplitter;
class QStackedWidget;
class QToolBar;

class QTimer;

namespace pluff {

class EffectPackPreviewModel;
class ExportOperation;
class AddImagesButton;
class DragOverlayContainer;
class DragSession;
class DropImagesPlaceholder;
class EditHistory;
class GridExportDraggingSource;
class NoticeToasts;
class ExportBar;
class ImageListView;
class ImagePreviewPane;
class Model;
class PluffState;
class PresetsButton;
class PreviewZoom;
class SidePanel;
class UserDefaults;
struct InspectorRevealRequest;

inline constexpr const char* imagePreviewListWidthKey = "imagePreviewListWidth";

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    static constexpr const char* objectNamePrefix = "pluff-main-window";
    static constexpr int defaultWidth = 1200;
    static constexpr int defaultHeight = 760;
    static constexpr int minimumWidth = 900;
    static constexpr int minimumHeight = 500;
    // Where the window's frame (size, place, screen, maximised) is kept between launches.
    static constexpr const char* frameKey = "mainWindowFrame";
    static constexpr int inspectorMinimumWidth = 300;
    static constexpr int inspectorIdealWidth = 340;
    static constexpr int inspectorMaximumWidth = 440;
    // How long after opening the inspector a reveal request is sent again.
    static constexpr int revealResendMilliseconds = 350;
    // The preview's width below which the list and the inspector give up width (down to their
    // minimums) as the window first shows or narrows: room for the Before and After labels side
    // by side over an image.
    static constexpr int previewRoomyWidth = 320;

    // What the window is made with; a missing part is the application's shared one.
    struct Parts {
        Model* model = nullptr;
        UserDefaults* defaults = nullptr;
        PluffState* state = nullptr;
        PreviewZoom* zoom = nullptr;
        std::shared_ptr<PreviewRenderer> renderer;
    };

    // `model`: none means the shared model.
    explicit MainWindow(Model* model = nullptr, QWidget* parent = nullptr);
    explicit MainWindow(Parts parts, QWidget* parent = nullptr);
    ~MainWindow() override;

    Model& model() const { return *m_model; }
    const std::shared_ptr<EditHistory>& editHistory() const { return m_editHistory; }
    QToolBar* toolbar() const { return m_toolbar; }
    ImagePreviewPane* preview() const { return m_preview; }
    QSplitter* splitter() const { return m_splitter; }
    QWidget* listColumn() const { return m_listColumn; }
    ImageListView* imageList() const { return m_list; }
    ExportBar* exportBar() const { return m_exportBar; }
    QWidget* inspectorColumn() const { return m_inspector; }
    SidePanel* sidePanel() const { return m_sidePanel; }
    PresetsButton* presetsButton() const { return m_presetsButton; }
    AddImagesButton* addImagesButton() const { return m_addImagesButton; }
    DropImagesPlaceholder* dropCard() const { return m_dropCard; }
    DragOverlayContainer* dropZones() const { return m_dropZones; }
    // The image list's opacity now: 0.1 while files are over a full list, eased over 0.15 s.
    double listOpacity() const;
    NoticeToasts* noticeToasts() const { return m_noticeToasts; }
    // The drag-in session and the drag-out source: the application's for the shared model, the
    // window's own otherwise.
    DragSession& dragSession() const;
    GridExportDraggingSource& dragSource() const;

    // The control that leaves a pack preview (owned by the window from now on), and whether a
    // preview shows.
    void setExitPreviewControl(QWidget* control);
    QWidget* exitPreviewControl() const { return m_exitPreviewControl; }
    void setPackPreviewShowing(bool showing);
    bool isPackPreviewShowing() const { return m_previewShowing; }
    // The pack preview page shows this preview model (none: nothing); `close` ends the preview.
    void setPackPreview(EffectPackPreviewModel* preview, std::function<void(bool cancelOnly)> close);
    QWidget* packPreviewPage() const { return m_packPage; }

    bool isInspectorPresented() const { return m_inspectorPresented; }
    void setInspectorPresented(bool presented);

    // The list column reports its width: stored when at least 240 points.
    void listColumnWidthReported(double width);

    // Brings the window up: unminimised, raised and activated.
    void bringForward();

    // Before the window first shows: the frame it had when last moved or resized, else the
    // default size centred; either way fitted into the available area of its screen (at a large
    // scale factor the default and minimum sizes may not fit).
    void placeOnScreen();

signals:
    void appeared();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void buildContent();
    // The list, the drop card and the list's dimming follow the drag session and the list.
    void followDrop();
    void storeFrame();
    // Shrinks the window and its minimum size to the available area of its screen and moves it
    // inside (`centre`: to its middle).
    void fitIntoScreen(bool centre);
    // Says, over this window, why an export failed; one window of the model says it: the active
    // one, else the first visible one.
    void showExportFailure(const std::shared_ptr<ExportOperation>& operation);
    void reopenInspector(const InspectorRevealRequest& request);
    // The list and the inspector give the preview width, down to their minimums, until it has
    // previewRoomyWidth.
    void keepPreviewRoom();

    Model* m_model;
    bool m_sharedModel = false; // the application's model, which the shared services serve
    UserDefaults& m_defaults;
    PluffState& m_state;
    PreviewZoom& m_zoom;
    std::shared_ptr<PreviewRenderer> m_renderer;
    std::shared_ptr<EditHistory> m_editHistory;
    QToolBar* m_toolbar;
    QAction* m_exitPreviewAction = nullptr;
    QWidget* m_exitPreviewControl = nullptr;
    bool m_previewShowing = false;
    bool m_appeared = false;
    QTimer* m_frameStore = nullptr; // a burst of moves and resizes is stored once
    bool m_fitsScreen = false;      // placed on its screen: kept inside it once its frame is known
    bool m_inspectorPresented = true;
    QStackedWidget* m_pages = nullptr;
    QWidget* m_packPage = nullptr;
    QPointer<EffectPackPreviewModel> m_packPreview;
    QSplitter* m_splitter = nullptr;
    QWidget* m_listColumn = nullptr;
    ImageListView* m_list = nullptr;
    ExportBar* m_exportBar = nullptr;
    ImagePreviewPane* m_preview = nullptr;
    QWidget* m_inspector = nullptr;
    int m_inspectorMinimum = inspectorMinimumWidth; // the least width its controls need, as last set
    SidePanel* m_sidePanel = nullptr;
    PresetsButton* m_presetsButton = nullptr;
    AddImagesButton* m_addImagesButton = nullptr;
    std::unique_ptr<DragSession> m_ownDragSession;
    std::unique_ptr<GridExportDraggingSource> m_ownDragSource;
    DropImagesPlaceholder* m_dropCard = nullptr;
    DragOverlayContainer* m_dropZones = nullptr;
    QGraphicsOpacityEffect* m_listDimming = nullptr;
    QPropertyAnimation* m_listDim = nullptr;
    NoticeToasts* m_noticeToasts = nullptr;
};

} // namespace pluff
