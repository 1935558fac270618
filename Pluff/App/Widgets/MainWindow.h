#pragma once
// The main image window: its frame, toolbar and undo history. The content (list, preview,
// inspector) is the main window's own; until it is built, a placeholder lists the model's images.
//
// - Object name "pluff-main-window" (every main window's name begins with it), no title text
//   (the desktop shows the program's name), 1200 × 760 at first, never smaller than 900 × 500.
// - The toolbar has the window colour and a hairline under it. Its leading slot holds the control
//   that leaves an effect-pack preview; it shows only while a preview shows.
// - The window's EditHistory is the one undo history of its hand edits.
// - `appeared()` is emitted once, the first time the window is shown.
// Main thread.

#include <QMainWindow>

#include <memory>

class QListWidget;
class QToolBar;

namespace pluff {

class EditHistory;
class Model;

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    static constexpr const char* objectNamePrefix = "pluff-main-window";
    static constexpr int defaultWidth = 1200;
    static constexpr int defaultHeight = 760;
    static constexpr int minimumWidth = 900;
    static constexpr int minimumHeight = 500;

    // `model`: none means the shared model.
    explicit MainWindow(Model* model = nullptr, QWidget* parent = nullptr);
    ~MainWindow() override;

    Model& model() const { return *m_model; }
    const std::shared_ptr<EditHistory>& editHistory() const { return m_editHistory; }
    QToolBar* toolbar() const { return m_toolbar; }

    // The control that leaves a pack preview (owned by the window from now on), and whether a
    // preview shows.
    void setExitPreviewControl(QWidget* control);
    QWidget* exitPreviewControl() const { return m_exitPreviewControl; }
    void setPackPreviewShowing(bool showing);

    // Brings the window up: unminimised, raised and activated.
    void bringForward();

signals:
    void appeared();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void showItems();

    Model* m_model;
    std::shared_ptr<EditHistory> m_editHistory;
    QToolBar* m_toolbar;
    QAction* m_exitPreviewAction = nullptr;
    QWidget* m_exitPreviewControl = nullptr;
    bool m_previewShowing = false;
    bool m_appeared = false;
    QListWidget* m_placeholder;
};

} // namespace pluff
