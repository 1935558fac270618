#pragma once
// The state behind the stock-photo search window: what was typed, the three search options, the
// photos found so far, the picked photos (at most 30, across searches), the photo shown enlarged,
// and the progress of searching, loading further pages and adding the picked photos.
//
// - Typing searches after a pause (0.6 s in the window) of at least 2 significant characters;
//   submitting searches at once; an unchanged search is never sent twice in a row, except after a
//   failure. A new search makes every earlier answer stale (each answer carries the generation of
//   its request and is dropped when that is no longer the current one).
// - Pages are loaded one at a time, when the last photo's cell comes into view.
// - While photos are being added no search starts and select all, deselect all and deselect do
//   nothing.
// - Failures end in `error`, shown by the window until the next search or add; a failed add's
//   also goes when the picks change, as it speaks of the photos picked before.
// - Made when the window opens, dropped when it closes. Main thread; `changed` follows every
//   change of the shown state.

#include "Pluff/Items/EditHistory.h"
#include "Pluff/Runtime/CancelToken.h"
#include "Pluff/Runtime/SettingKey.h"
#include "Pluff/Runtime/Timers.h"
#include "Pluff/Unsplash/UnsplashClient.h"
#include "Pluff/Unsplash/UnsplashDownloads.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pluff {

// Whether the search window's thumbnails fill their cells instead of showing the photos' real shape.
inline constexpr SettingKey<bool> unsplashCropThumbnailsKey{"unsplashCropThumbnails", true};

struct UnsplashSearchModelEnvironment {
    TimerSource* timers = nullptr;     // none: Qt's timers
    std::function<void()> beep;        // the system beep; none: silent
    UnsplashImportEnvironment import;  // where added photos go; none set: the shared model
};

class UnsplashSearchModel : public QObject {
    Q_OBJECT
public:
    static constexpr std::size_t selectionLimit = 30;
    using Environment = UnsplashSearchModelEnvironment;

    struct SearchRequest {
        QString query; // trimmed; compared exactly
        UnsplashOrientation orientation = UnsplashOrientation::any;
        UnsplashSort sort = UnsplashSort::relevant;
        UnsplashColor color = UnsplashColor::any;
        bool operator==(const SearchRequest&) const = default;
    };

    UnsplashSearchModel(UnsplashClient& client, double typingDelay, Environment environment = {},
                        QObject* parent = nullptr);
    ~UnsplashSearchModel() override;

    // The model of the open search window, which takes photos dropped on the main window while it
    // is not adding; the window sets it.
    static UnsplashSearchModel* open();
    static void setOpen(UnsplashSearchModel* model);

    const QString& query() const { return m_query; }
    void setQuery(const QString& query); // as typed; the view calls scheduleSearch() after
    UnsplashOrientation orientation() const { return m_orientation; }
    UnsplashSort sort() const { return m_sort; }
    UnsplashColor color() const { return m_color; }
    void setOrientation(UnsplashOrientation orientation);
    void setSort(UnsplashSort sort);
    void setColor(UnsplashColor color);

    const std::vector<UnsplashPhoto>& photos() const { return m_photos; }
    const std::vector<UnsplashPhoto>& selection() const { return m_selection; }
    bool isSearching() const { return m_isSearching; }
    bool isLoadingMore() const { return m_isLoadingMore; }
    bool isDownloading() const { return m_isDownloading; }
    std::size_t downloadingCount() const { return m_downloadingCount; }
    const std::optional<std::string>& hoveredPhotoID() const { return m_hoveredPhotoID; }
    void setHoveredPhotoID(std::optional<std::string> id);
    const std::optional<UnsplashPhoto>& previewPhoto() const { return m_previewPhoto; }
    const std::optional<QString>& searchedQuery() const { return m_searchedQuery; }
    // Successful first-page searches so far; the results scroll back to the top when it changes.
    int generation() const { return m_generation; }
    const std::optional<UnsplashError>& error() const { return m_error; }
    // What the window says of the error: the case's sentence, or for a failed add why each photo
    // failed and which; empty without an error.
    QString errorMessage() const;
    bool isAvailable() const { return m_isAvailable; }
    int page() const { return m_page; }
    long long totalPages() const { return m_totalPages; }

    // After every change of the query: restarts the pause, or cancels it below 2 characters.
    void scheduleSearch();
    // Searches the trimmed query with the current options at once (page 1).
    void search();
    // The photo whose cell came into view: the next page loads when it is the last one.
    void loadMoreIfNeeded(const UnsplashPhoto& photo);

    bool isSelected(const UnsplashPhoto& photo) const;
    // Picks or unpicks; picking a 31st beeps and changes nothing.
    void toggleSelection(const UnsplashPhoto& photo);
    // Picks the shown photos not yet picked, as many as fit; beeps when not all fit.
    void selectAll();
    // Unpicks everything; undoable in `history` ("Deselect All") when one is given.
    void deselectAll(EditHistory* history);
    void deselect(const UnsplashPhoto& photo);

    // Space: closes the preview, or opens it on the hovered (else the last picked) photo when it
    // is shown; false when there was nothing to do.
    bool togglePreview();
    bool closePreview();
    // The arrow keys: the previewed photo moves by the step within the results (clamped).
    void movePreview(int step);

    // Adds the given photos, or the selection when none are given (one add at a time); the added
    // photos leave the selection when it succeeds.
    void addPhotos(std::optional<std::vector<UnsplashPhoto>> photos = std::nullopt,
                   std::function<void()> beforeImport = {});
    // Stops the add that runs (the footer's Cancel); the selection stays and no error is shown.
    void cancelAdd();
    // Stops everything that runs or waits (the window closes).
    void cancelTasks();

signals:
    void changed();

private:
    void loadPage(const SearchRequest& request, int page, bool first);
    void applyFirstPage(const SearchRequest& request, UnsplashSearchOutcome outcome);
    void applyNextPage(int page, UnsplashSearchOutcome outcome);
    void beep() const;
    void setError(std::optional<UnsplashError> error, QString text = {});
    // The picks changed: what a failed add said of the photos picked before it goes.
    void selectionChanged();

    UnsplashClient& m_client;
    double m_typingDelay;
    Environment m_environment;

    QString m_query;
    UnsplashOrientation m_orientation = UnsplashOrientation::any;
    UnsplashSort m_sort = UnsplashSort::relevant;
    UnsplashColor m_color = UnsplashColor::any;
    std::vector<UnsplashPhoto> m_photos;
    std::vector<UnsplashPhoto> m_selection;
    bool m_isSearching = false;
    bool m_isLoadingMore = false;
    bool m_isDownloading = false;
    std::size_t m_downloadingCount = 0;
    std::optional<std::string> m_hoveredPhotoID;
    std::optional<UnsplashPhoto> m_previewPhoto;
    std::optional<std::string> m_lastPickedID;
    std::optional<QString> m_searchedQuery;
    int m_generation = 0;
    std::optional<UnsplashError> m_error;
    QString m_errorText; // the add's own account of its failure
    bool m_errorIsAdds = false;
    bool m_isAvailable;

    std::optional<SearchRequest> m_lastRequest;
    std::unique_ptr<SingleShotTimer> m_typingTimer;
    int m_page = 1;
    long long m_totalPages = 0;
    // The request generation an answer must carry to be applied.
    int m_searchGeneration = 0;
    CancelTokenPtr m_addToken;
};

// The photos in order, each id once (the first kept).
std::vector<UnsplashPhoto> uniquePhotosByID(const std::vector<UnsplashPhoto>& photos);
// The number of characters a reader sees (grapheme clusters).
qsizetype visibleLength(const QString& text);

} // namespace pluff
