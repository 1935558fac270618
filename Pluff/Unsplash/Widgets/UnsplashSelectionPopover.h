#pragma once
// The list of picked photos, opened from the search window's pick count: "Selected Photos", the
// photos in pick order as small cropped thumbnails in as many columns of at least 72 points as fit
// its 340 points (scrolling past 280 points), each with a button that takes it out of the pick and,
// under the pointer, its photographer's name (as text, never markup, shortened to fit); and
// "Deselect All", undoable. It stands beside what opened it, always within that window. Buttons
// that change the pick are disabled while photos download. Main thread.

#include "Pluff/Items/EditHistory.h"
#include "Pluff/Unsplash/UnsplashSearchModel.h"

#include <QFrame>

#include <vector>

class QGridLayout;
class QPushButton;
class QScrollArea;

namespace pluff {

class UnsplashThumbnailLoader;

class UnsplashSelectionPopover final : public QFrame {
    Q_OBJECT
public:
    static constexpr int popoverWidth = 340;

    UnsplashSelectionPopover(UnsplashSearchModel& model, EditHistory& history, UnsplashThumbnailLoader& thumbnails,
                             QWidget* window);

    // Shows it by `anchor` (above it when there is room, else below), inside its window.
    void showBy(QWidget& anchor);
    // The cells in pick order.
    const std::vector<QWidget*>& cells() const { return m_cells; }

private:
    class Cell;

    void fill();

    UnsplashSearchModel& m_model;
    EditHistory& m_history;
    UnsplashThumbnailLoader& m_thumbnails;
    QScrollArea* m_scroll = nullptr;
    QWidget* m_grid = nullptr;
    QGridLayout* m_layout = nullptr;
    QPushButton* m_deselectAll = nullptr;
    std::vector<QWidget*> m_cells;
};

} // namespace pluff
