#pragma once
// The list column of the main window: every image of the model in list order, as full-width rows
// or as a grid of square tiles ("imageListStyleKey", grid by default), each drawn by
// ImageListDelegate. The list mirrors the model's items and selection and changes the selection
// only through the model.
//
// - Rows are values (ImageListRow); after any change the list builds them again and redraws only
//   the rows whose value changed. Output names come from one UniqueNamesCache.
// - Grid: columns at least 104 points wide, 8 apart, 14 points of side padding; `verticalStep`
//   is the number of tiles in one grid row (1 for rows).
// - Keys, while the list has the keyboard: Left and Right move the current item by one, Up and
//   Down by `verticalStep`, Shift extends the selection, Ctrl+A selects every image. Keys typed
//   anywhere else (an inspector field, another window) never reach the list. In the list's own
//   window, Return in a single-line field ends the edit after the field has seen it; dialogs keep
//   their Return.
// - Clicks: plain selects, Shift extends, Ctrl toggles; a click on a retry mark retries the
//   description instead. A plain click on an image of a larger selection selects it alone when
//   released, so that the grid can drag the whole selection out (ImageListActions::dragOut, after
//   8 points); clicks are ignored while the actions say so.
// - Background work it keeps fed: analyses and automatic size estimates for all items when the
//   items or the settings change, and 100 ms after the last hand edit; newly listed items are
//   announced to the estimator as appeared.
// - While rows are hidden for a drop they are invisible and 6 points lower; they come back one
//   after another, row n after 0.02 × min(n, 12) s, each over 0.24 s.
// - The current item is scrolled into view when it is not at least partly visible.
// - It follows the description service installed when it is made (describers install theirs at
//   start-up, before any window).
//
// Main thread.

#include "Pluff/Effects/EffectThumbnails.h"
#include "Pluff/ImageList/UniqueNamesCache.h"
#include "Pluff/ImageList/Widgets/ImageListContextMenu.h"
#include "Pluff/ImageList/Widgets/ImageListDelegate.h"

#include <QListView>
#include <QTimer>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

class QAbstractListModel;

namespace pluff {

class ImageDescribeService;
class ImageListEstimates;
class ImageListThumbnail;
class Model;
class PluffState;
class SingleShotTimer;
class TimerSource;
class UserDefaults;

class ImageListView : public QListView {
    Q_OBJECT
public:
    using ItemsRequest = std::function<void(const std::vector<std::shared_ptr<Item>>&, const ProcessParams&)>;

    // What the list is made with; a missing part is the application's shared one. The requests
    // default to the shared scheduler and estimator only for the shared model.
    struct Parts {
        Model* model = nullptr;
        UserDefaults* defaults = nullptr;
        PluffState* state = nullptr;
        ImageListEstimates* estimates = nullptr; // not owned
        ItemsRequest analyse;                    // scheduleImageAnalysis
        ItemsRequest update;                     // the estimator's update
        ItemsRequest appeared;                   // the estimator's noteAppearedItems
        TimerSource* timers = nullptr;
        std::function<double()> clock;           // seconds on a steady clock
        std::shared_ptr<FileManager> fileManager;
        ImageListActions actions;
        UniqueNamesCache::VariableReader variables;
    };

    explicit ImageListView(Parts parts, QWidget* parent = nullptr);
    ~ImageListView() override;

    ImageListStyle listStyle() const { return m_style; }
    int verticalStep() const { return m_verticalStep; }
    const std::vector<ImageListRow>& rows() const { return m_rows; }
    // The name a row shows, shortened as it is drawn.
    QString shownName(const ImageListRow& row) const;
    const ProcessParams& settings() const { return m_settings; }
    // The rows the last refresh redrew.
    const std::vector<int>& lastRedrawnRows() const { return m_lastRedrawn; }
    // Builds the rows again now (normally done once per turn of the event loop after a change).
    void refreshNow();

    // The caption change of a row under way: the caption before and the progress 0…1 of its
    // 0.3 s fade; none when its text has not changed lately.
    std::optional<std::pair<SizeCaption, double>> captionChange(int row) const;

    // The name a row showed before its description began or ended, and the progress 0…1 of the
    // 0.25 s cross-fade to the name it shows now.
    std::optional<std::pair<std::string, double>> nameChange(int row) const;

    void setRowsHidden(bool hidden);
    double rowOpacity(int row) const;

    ImageListThumbnail* thumbnail(const Uuid& id) const;
    // The context menu of a row (owned by the caller); entries appear when it is about to show.
    QMenu* makeContextMenu(int row);
    ImageListDelegate* delegate() const { return m_delegate; }
    // The actions other parts of the window provide for the menus.
    void setActions(ImageListActions actions) { m_actions = std::move(actions); }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    class ItemModel;

    void readSettings();
    void settingChanged(const QString& key);
    void scheduleRefresh();
    void applyStyle();
    void updateVerticalStep();
    void itemsChanged();
    void scrollToCurrentItem();
    void editsAnnounced(const Uuid& id);
    void requestAnalysis();
    void requestUpdate();
    void animationTick();
    ImageListRow makeRow(const std::shared_ptr<Item>& item, int index, const std::vector<std::string>& names) const;
    QImage thumbnailImage(const ImageListRow& row, int pixelSize);
    double now() const;

    Model& m_model;
    UserDefaults& m_defaults;
    PluffState& m_state;
    std::unique_ptr<ImageListEstimates> m_ownEstimates;
    ImageListEstimates& m_estimates;
    ItemsRequest m_analyse;
    ItemsRequest m_update;
    ItemsRequest m_appeared;
    TimerSource& m_timers;
    std::function<double()> m_clock;
    std::shared_ptr<FileManager> m_fileManager;
    ImageListActions m_actions;

    ItemModel* m_itemModel;
    ImageListDelegate* m_delegate;
    UniqueNamesCache m_uniqueNames;
    bool m_exportBusy = false; // the model's exports, as last told
    EffectThumbnailCache m_thumbnailCache{200};
    std::map<Uuid, std::unique_ptr<ImageListThumbnail>> m_thumbnails;

    ProcessParams m_settings;
    std::uint64_t m_settingsGeneration = 0;
    ImageListStyle m_style = ImageListStyle::grid;
    bool m_autoEstimate = true;
    bool m_showEffect = true;
    bool m_fullSizeBarcodeSearch = false;
    int m_verticalStep = 1;
    std::vector<ImageListRow> m_rows;
    std::vector<Uuid> m_listedIDs;
    std::vector<int> m_lastRedrawn;
    std::map<Uuid, std::uint64_t> m_itemGenerations;
    bool m_refreshScheduled = false;
    bool m_appearedOnce = false;

    std::unique_ptr<SingleShotTimer> m_editsDebounce;
    int m_editsSubscription = 0;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);

    struct CaptionChange {
        SizeCaption before;
        double start = 0;
    };
    std::unordered_map<Uuid, SizeCaption> m_captions; // the caption each row shows
    std::map<Uuid, CaptionChange> m_captionChanges;  // fades under way
    struct NameChange {
        std::string before;
        double start = 0;
    };
    std::unordered_map<Uuid, std::pair<bool, std::string>> m_names; // pending and the name shown, per row
    std::map<Uuid, NameChange> m_nameChanges;

    bool m_rowsHidden = false;
    std::optional<double> m_revealStart;
    QTimer m_animation;
    bool m_pressedOnRetry = false;
    std::shared_ptr<Item> m_pressedItem;       // the tile a drag-out would start from
    QPointF m_pressPosition;
    std::shared_ptr<Item> m_deferredSelection; // selected alone on release unless dragged
};

} // namespace pluff
