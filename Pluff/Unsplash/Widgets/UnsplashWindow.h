#pragma once
// The stock-photo search window: a toolbar with the search field and the orientation, sort and
// colour menus; the results as a grid of thumbnails (UnsplashPhotoGrid.h); an enlarged preview
// over the grid (UnsplashPreviewOverlay.h); and the footer with the pick count or the download's
// progress and the add button (UnsplashFooter.h). With no results it explains why in the middle:
// a search not begun, nothing found, or the error, its text whole on as many lines as it needs.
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

#include <memory>
#include <optional>

class QLabel;
class QLineEdit;
class QListView;
class QPushButton;
class QStackedWidget;
class QToolButton;

namespace pluff {

class Spinner;
class UnsplashFooter;
class UnsplashMenuButton;
class UnsplashPhotoGrid;
class UnsplashPreviewOverlay;
class UnsplashSelectionPopover;
class UnsplashThumbnailLoader;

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
    QToolButton* orientationButton() const;
    QToolButton* sortButton() const;
    QToolButton* colorButton() const;
    UnsplashMenuButton* menuButton(int index) const; // 0 orientation, 1 sort, 2 colour
    QListView* grid() const;
    UnsplashPhotoGrid* photoGrid() const { return m_grid; }
    UnsplashFooter* footer() const { return m_footer; }
    QPushButton* addButton() const;
    QLabel* statusLabel() const;
    // The pick count, which opens the list of picked photos, and that list.
    QPushButton* countButton() const;
    UnsplashSelectionPopover* selectionPopover() const { return m_selection; }
    void showSelection();
    UnsplashPreviewOverlay* preview() const { return m_preview; }
    // The explanation shown without results, and its symbol.
    QLabel* emptyLabel() const { return m_empty; }
    QLabel* emptySymbol() const { return m_emptySymbol; }
    bool cropsThumbnails() const;

public slots:
    // Edit › Deselect All (Ctrl+Alt+A) while this window is active: no photo picked, undoably.
    void deselectAllPhotos();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    QWidget* buildToolbar();
    QWidget* buildContent(QWidget* body);
    void buildCommands();
    UnsplashMenuButton* buildMenuButton(QWidget* bar, const QString& label);
    void refresh();
    void refreshToolbar();
    void refreshContent();
    // The key table; true when the key was taken.
    bool handleKey(int key, bool typing);

    UnsplashClient* m_client = nullptr;
    std::unique_ptr<UnsplashSearchModel> m_model;
    EditHistory m_history;
    UnsplashThumbnailLoader* m_thumbnails = nullptr;
    QLineEdit* m_searchField = nullptr;
    UnsplashMenuButton* m_orientation = nullptr;
    UnsplashMenuButton* m_sort = nullptr;
    UnsplashMenuButton* m_color = nullptr;
    QStackedWidget* m_content = nullptr;
    QLabel* m_empty = nullptr;
    QLabel* m_emptySymbol = nullptr;
    UnsplashPhotoGrid* m_grid = nullptr;
    Spinner* m_loadingMore = nullptr;
    UnsplashFooter* m_footer = nullptr;
    UnsplashPreviewOverlay* m_preview = nullptr;
    UnsplashSelectionPopover* m_selection = nullptr;
    std::optional<QUrl> m_imageBase; // none: the settings'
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
