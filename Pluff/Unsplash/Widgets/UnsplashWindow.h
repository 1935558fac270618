#pragma once
// The stock-photo search window: a toolbar with the search field and the orientation, sort and
// colour menus; the results as a grid of thumbnails (a click picks or unpicks, the last photo
// coming into view loads the next page); an enlarged preview over the grid; and a footer with the
// pick count or the download's progress and the add button.
//
// Keys, unless Ctrl, Alt or Meta is held: Return picks the previewed photo (only with a preview
// open); Space types in the search field while it is edited, else opens or closes the preview;
// Escape closes the preview, then the window; the arrows step through the preview.
// Closing while photos are being added stops the add and keeps the window; a second close closes.
// The frame is kept under "UnsplashWindow"; the first opening stands beside the main window.
// Main thread.

#include "Pluff/Interface/Widgets/EscapeClosableWindow.h"
#include "Pluff/Items/EditHistory.h"
#include "Pluff/Unsplash/UnsplashSearchModel.h"

#include <QPointer>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QLineEdit;
class QListView;
class QMenu;
class QPushButton;
class QStackedWidget;
class QToolButton;

namespace pluff {

class UnsplashThumbnailLoader;
class UnsplashPhotoGrid;
class UnsplashPreviewOverlay;
class UnsplashSelectionPopover;

inline constexpr const char* unsplashCropThumbnailsKey = "unsplashCropThumbnails";
inline constexpr const char* unsplashWindowFrameKey = "UnsplashWindow";

class UnsplashWindow final : public EscapeClosableWindow {
    Q_OBJECT
public:
    struct Parts {
        UnsplashClient* client = nullptr;          // none: the shared client
        UnsplashSearchModel::Environment model;    // beep none: the system beep
        UnsplashThumbnailLoader* thumbnails = nullptr; // none: one of its own on the client's session
    };

    explicit UnsplashWindow(Parts parts, QWidget* parent = nullptr);
    ~UnsplashWindow() override;

    UnsplashSearchModel& model() { return *m_model; }
    UnsplashClient& client() const { return *m_client; }
    EditHistory& history() { return m_history; }
    QLineEdit* searchField() const { return m_searchField; }
    QToolButton* orientationButton() const { return m_orientation; }
    QToolButton* sortButton() const { return m_sort; }
    QToolButton* colorButton() const { return m_color; }
    QListView* grid() const;
    QPushButton* addButton() const { return m_add; }
    QLabel* statusLabel() const { return m_status; }
    // The pick count, which opens the list of picked photos, and that list.
    QPushButton* countButton() const { return m_count; }
    QWidget* selectionPopover() const;
    void showSelection();
    QLabel* emptyLabel() const { return m_empty; }
    bool cropsThumbnails() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void buildToolbar(QWidget* bar);
    void refresh();
    // The key table; true when the key was taken.
    bool handleKey(int key, bool typing);

    UnsplashClient* m_client = nullptr;
    std::unique_ptr<UnsplashSearchModel> m_model;
    EditHistory m_history;
    UnsplashThumbnailLoader* m_thumbnails = nullptr;
    QLineEdit* m_searchField = nullptr;
    QToolButton* m_orientation = nullptr;
    QToolButton* m_sort = nullptr;
    QToolButton* m_color = nullptr;
    QStackedWidget* m_content = nullptr;
    QLabel* m_empty = nullptr;
    QLabel* m_emptySymbol = nullptr;
    UnsplashPhotoGrid* m_grid = nullptr;
    UnsplashPreviewOverlay* m_preview = nullptr;
    QLabel* m_status = nullptr;
    QLabel* m_loadingMore = nullptr;
    std::optional<QUrl> m_imageBase; // none: the settings'

    QPushButton* m_count = nullptr;
    QToolButton* m_deselect = nullptr;
    UnsplashSelectionPopover* m_selection = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_add = nullptr;
};

// The application's one search window.
class UnsplashWindowController {
public:
    static UnsplashWindowController& shared();
    // Opens the window, or brings it forward; a showing pack preview of the main window closes.
    void show();
    UnsplashWindow* window() const { return m_window; }

private:
    QPointer<UnsplashWindow> m_window;
};

} // namespace pluff
