/*
 * Takes a search from typed text to shown photos and carries the picked ones into an add. Typing
 * arms a timer, the timer or a submit calls search(), and the request goes through loadPage() to
 * the client, whose answer ends in applyFirstPage() or applyNextPage(). Searching, paging and
 * adding each raise a flag before their request goes out and lower it when the outcome is applied;
 * these flags decide what else may start. One error slot serves them all, with a mark for errors
 * that came from an add.
 */
#include "Pluff/Unsplash/UnsplashSearchModel.h"

#include "PluffCore/Base/Log.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <set>

namespace pluff {

namespace {

// Returning a reference lets open(), setOpen() and the destructor share one slot. The slot does
// not own the model.
UnsplashSearchModel*& openModel() {
    static UnsplashSearchModel* model = nullptr;
    return model;
}

bool hasID(const std::vector<UnsplashPhoto>& photos, const std::string& id) {
    return std::any_of(photos.begin(), photos.end(), [&](const UnsplashPhoto& photo) { return photo.id == id; });
}

// std::get throws when the outcome holds results, so call this only after get_if has found none.
UnsplashError errorOf(const UnsplashSearchOutcome& outcome) { return std::get<UnsplashError>(outcome); }

} // namespace

// The set's insert reports whether the id was new, which keeps the first of each: ids a, b, a give
// a, b.
std::vector<UnsplashPhoto> uniquePhotosByID(const std::vector<UnsplashPhoto>& photos) {
    std::vector<UnsplashPhoto> unique;
    std::set<std::string> seen;
    for (const auto& photo : photos)
        if (seen.insert(photo.id).second) unique.push_back(photo);
    return unique;
}

// Counts the boundaries after the start; at the end the finder returns -1, so empty text gives 0.
// A letter followed by a combining accent counts as one, though it is two QChars.
qsizetype visibleLength(const QString& text) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() > 0) ++count;
    return count;
}

UnsplashSearchModel::UnsplashSearchModel(UnsplashClient& client, double typingDelay, Environment environment,
                                         QObject* parent)
    : QObject(parent), m_client(client), m_typingDelay(typingDelay), m_environment(std::move(environment)),
      m_isAvailable(client.hasAccessKey()) {
    TimerSource& timers = m_environment.timers ? *m_environment.timers : TimerSource::qt();
    m_typingTimer = timers.makeTimer([this] { search(); });
    // Without a key search() returns before it clears the error, so searching leaves this message
    // standing.
    if (!m_isAvailable) setError(UnsplashError::unavailable);
}

UnsplashSearchModel::~UnsplashSearchModel() {
    cancelTasks();
    // Another model may have been registered since, and its entry must survive this one's end.
    if (openModel() == this) openModel() = nullptr;
}

UnsplashSearchModel* UnsplashSearchModel::open() { return openModel(); }
void UnsplashSearchModel::setOpen(UnsplashSearchModel* model) { openModel() = model; }

void UnsplashSearchModel::beep() const {
    if (m_environment.beep) m_environment.beep();
}

void UnsplashSearchModel::setQuery(const QString& query) {
    if (query == m_query) return;
    m_query = query;
    emit changed();
}

void UnsplashSearchModel::setOrientation(UnsplashOrientation orientation) {
    if (orientation == m_orientation) return;
    m_orientation = orientation;
    emit changed();
}

void UnsplashSearchModel::setSort(UnsplashSort sort) {
    if (sort == m_sort) return;
    m_sort = sort;
    emit changed();
}

void UnsplashSearchModel::setColor(UnsplashColor color) {
    if (color == m_color) return;
    m_color = color;
    emit changed();
}

void UnsplashSearchModel::setHoveredPhotoID(std::optional<std::string> id) {
    if (id == m_hoveredPhotoID) return;
    m_hoveredPhotoID = std::move(id);
    emit changed();
}

// MARK: - Searching

void UnsplashSearchModel::scheduleSearch() {
    // Stopping comes before the length check, so deleting down to one character also drops the
    // search already waiting.
    m_typingTimer->stop();
    if (visibleLength(m_query.trimmed()) < 2) return;
    m_typingTimer->start(delayFromSeconds(m_typingDelay));
}

void UnsplashSearchModel::search() {
    m_typingTimer->stop();
    const QString text = m_query.trimmed();
    // Returning before m_lastRequest is set matters: a search refused during an add is not taken
    // for one already sent.
    if (!m_isAvailable || m_isDownloading || text.isEmpty()) return;
    SearchRequest request{text, m_orientation, m_sort, m_color};
    // Covers a submit followed by the timer, or "cats" becoming "cats ": both trim to the same
    // request. Changing an option makes the request differ, so the same text goes out again.
    if (m_lastRequest == request) return; // already started
    m_lastRequest = request;
    m_isSearching = true;
    // A page still loading for the earlier search will have its answer dropped, so nothing else
    // would lower this flag.
    m_isLoadingMore = false;
    setError(std::nullopt);
    emit changed();
    loadPage(request, 1, true);
}

void UnsplashSearchModel::loadMoreIfNeeded(const UnsplashPhoto& photo) {
    // An error also stops paging, otherwise each appearance of the last cell would repeat the
    // failing request until the error is cleared.
    if (m_photos.empty() || m_photos.back().id != photo.id || m_isLoadingMore || m_isSearching || m_error ||
        m_page >= m_totalPages || !m_searchedQuery)
        return;
    m_isLoadingMore = true;
    emit changed();
    // The options of the shown results, even when one was changed since.
    SearchRequest request = m_lastRequest.value_or(SearchRequest{{}, m_orientation, m_sort, m_color});
    // The query comes from the last successful search, not from the text field, which may hold
    // newer text not yet searched.
    request.query = *m_searchedQuery;
    loadPage(request, m_page + 1, false);
}

// Example: a first search gets generation 1 and its page 2 carries 1 as well. A new search raises
// the counter to 2, so both older answers are dropped whenever they arrive.
void UnsplashSearchModel::loadPage(const SearchRequest& request, int page, bool first) {
    // A first page makes every earlier answer stale; a further page starts only when none runs.
    const int generation = first ? ++m_searchGeneration : m_searchGeneration;
    QPointer<UnsplashSearchModel> self(this);
    m_client.search({request.query, page, request.orientation, request.sort, request.color}, this,
                    [this, generation, request, page, first](UnsplashSearchOutcome outcome) {
                        if (generation != m_searchGeneration) return;
                        if (first)
                            applyFirstPage(request, std::move(outcome));
                        else
                            applyNextPage(page, std::move(outcome));
                    });
}

void UnsplashSearchModel::applyFirstPage(const SearchRequest& request, UnsplashSearchOutcome outcome) {
    if (auto* results = std::get_if<UnsplashSearchResults>(&outcome)) {
        m_photos = uniquePhotosByID(results->results);
        m_page = 1;
        m_totalPages = results->totalPages;
        m_searchedQuery = request.query;
        // Counts shown result sets and is separate from m_searchGeneration, which counts requests
        // and also rises on cancelling.
        ++m_generation;
        logs::unsplash().info("Search found " + std::to_string(results->total) + " photos, showing " +
                              std::to_string(m_photos.size()));
    } else {
        // A failed first page leaves no old photos under the new query. Zero pages and no searched
        // query also keep loadMoreIfNeeded() from starting.
        m_photos.clear();
        m_totalPages = 0;
        m_searchedQuery.reset();
        m_lastRequest.reset(); // the same search may go out again at once
        setError(errorOf(outcome));
        logs::unsplash().error("Search failed: " + std::string(caseName(*m_error)));
    }
    m_isSearching = false;
    emit changed();
}

void UnsplashSearchModel::applyNextPage(int page, UnsplashSearchOutcome outcome) {
    if (auto* results = std::get_if<UnsplashSearchResults>(&outcome)) {
        // The new page is made unique in itself, then checked against the photos shown, since
        // results can shift between two requests and repeat a photo.
        for (auto& photo : uniquePhotosByID(results->results))
            if (!hasID(m_photos, photo.id)) m_photos.push_back(std::move(photo));
        m_page = page;
        m_totalPages = results->totalPages;
    } else {
        // The photos and m_page stay as they were, so once the error is cleared the same page is
        // asked for again.
        setError(errorOf(outcome));
        logs::unsplash().error("Loading more failed: " + std::string(caseName(*m_error)));
    }
    m_isLoadingMore = false;
    emit changed();
}

// MARK: - Selection

bool UnsplashSearchModel::isSelected(const UnsplashPhoto& photo) const { return hasID(m_selection, photo.id); }

void UnsplashSearchModel::toggleSelection(const UnsplashPhoto& photo) {
    // Remembered even when the photo is unpicked or refused at the limit, so that togglePreview()
    // can open it.
    m_lastPickedID = photo.id;
    if (isSelected(photo)) {
        std::erase_if(m_selection, [&](const UnsplashPhoto& picked) { return picked.id == photo.id; });
    } else if (m_selection.size() >= selectionLimit) {
        return beep();
    } else {
        m_selection.push_back(photo);
    }
    selectionChanged();
}

void UnsplashSearchModel::selectAll() {
    if (m_isDownloading) return;
    std::vector<UnsplashPhoto> unpicked;
    for (const auto& photo : m_photos)
        if (!isSelected(photo)) unpicked.push_back(photo);
    // The size check keeps the unsigned subtraction from wrapping. With 28 picked and 20 unpicked,
    // room is 2: it beeps and still takes the first two.
    const std::size_t room = m_selection.size() < selectionLimit ? selectionLimit - m_selection.size() : 0;
    if (room < unpicked.size()) beep();
    const std::size_t taken = std::min(room, unpicked.size());
    if (taken == 0) return;
    m_selection.insert(m_selection.end(), unpicked.begin(), unpicked.begin() + std::ptrdiff_t(taken));
    selectionChanged();
}

void UnsplashSearchModel::deselectAll(EditHistory* history) {
    if (m_isDownloading || m_selection.empty()) return;
    std::vector<UnsplashPhoto> kept = std::exchange(m_selection, {});
    selectionChanged();
    if (!history) return;
    QPointer<UnsplashSearchModel> self(this);
    const std::string name =
        QCoreApplication::translate("UnsplashSearchModel", "Deselect All").toStdString();
    // The history may outlive the model, so both closures hold a QPointer and do nothing once it
    // is gone.
    history->registerUndo(
        [self, history, kept, name] {
            if (!self) return;
            // Swaps the whole selection rather than merging; the picks it replaces are kept for
            // the redo.
            std::vector<UnsplashPhoto> current = std::exchange(self->m_selection, kept);
            self->selectionChanged();
            // Registered while undoing, so it is the redo; it registers nothing further.
            history->registerUndo(
                [self, current] {
                    if (!self) return;
                    self->m_selection = current;
                    self->selectionChanged();
                },
                name);
        },
        name);
}

void UnsplashSearchModel::deselect(const UnsplashPhoto& photo) {
    if (m_isDownloading) return;
    if (std::erase_if(m_selection, [&](const UnsplashPhoto& picked) { return picked.id == photo.id; }) > 0)
        selectionChanged();
}

// MARK: - Preview

bool UnsplashSearchModel::togglePreview() {
    if (m_previewPhoto) return closePreview();
    // The hovered photo wins over the last picked one. If the winner is not among the results,
    // nothing opens and the other is not tried.
    const std::optional<std::string> wanted = m_hoveredPhotoID ? m_hoveredPhotoID : m_lastPickedID;
    if (!wanted) return false;
    auto it = std::find_if(m_photos.begin(), m_photos.end(), [&](const UnsplashPhoto& photo) { return photo.id == *wanted; });
    if (it == m_photos.end()) return false;
    m_previewPhoto = *it;
    emit changed();
    return true;
}

bool UnsplashSearchModel::closePreview() {
    if (!m_previewPhoto) return false;
    m_previewPhoto.reset();
    emit changed();
    return true;
}

void UnsplashSearchModel::movePreview(int step) {
    if (!m_previewPhoto) return;
    auto it = std::find_if(m_photos.begin(), m_photos.end(),
                           [&](const UnsplashPhoto& photo) { return photo.id == m_previewPhoto->id; });
    if (it == m_photos.end()) return;
    // With 20 photos, a step of 1 from index 19 stays at 19, and a step of -5 from index 3 stops
    // at 0.
    const auto position = std::clamp<std::ptrdiff_t>((it - m_photos.begin()) + step, 0, std::ptrdiff_t(m_photos.size()) - 1);
    m_previewPhoto = m_photos[std::size_t(position)];
    emit changed();
    // Stepping forward onto the last photo asks for the next page, as its cell coming into view
    // would.
    if (step > 0) loadMoreIfNeeded(*m_previewPhoto);
}

// MARK: - Adding

void UnsplashSearchModel::addPhotos(std::optional<std::vector<UnsplashPhoto>> photos, std::function<void()> beforeImport) {
    std::vector<UnsplashPhoto> list = photos ? std::move(*photos) : m_selection;
    if (list.empty() || m_isDownloading) return;
    m_isDownloading = true;
    m_downloadingCount = list.size();
    setError(std::nullopt);
    emit changed();
    std::set<std::string> ids;
    // The ids are collected before the list is moved away; the completion needs them to know which
    // picks to remove.
    for (const auto& photo : list) ids.insert(photo.id);
    m_addToken = CancelToken::make();
    QPointer<UnsplashSearchModel> self(this);
    addUnsplashPhotos(
        std::move(list), m_client, std::move(beforeImport), m_addToken,
        [self, ids](const UnsplashAddOutcome& outcome) {
            if (!self) return;
            if (outcome.error) {
                self->setError(*outcome.error, outcome.message);
                // Must follow setError(), which resets the mark.
                self->m_errorIsAdds = true;
                logs::unsplash().error("Downloading failed: " + std::string(caseName(*outcome.error)));
            } else if (!outcome.cancelled) {
                // Removal goes by id, so photos picked while the add ran stay selected. A
                // cancelled add reaches neither branch and keeps every pick.
                std::erase_if(self->m_selection, [&](const UnsplashPhoto& photo) { return ids.contains(photo.id); });
            }
            self->m_isDownloading = false;
            emit self->changed();
        },
        m_environment.import);
}

void UnsplashSearchModel::setError(std::optional<UnsplashError> error, QString text) {
    m_error = error;
    m_errorText = error ? std::move(text) : QString();
    m_errorIsAdds = false;
}

void UnsplashSearchModel::selectionChanged() {
    // Only an add's error speaks of the picks; a search error stays when they change.
    if (m_errorIsAdds) setError(std::nullopt);
    emit changed();
}

QString UnsplashSearchModel::errorMessage() const {
    if (!m_error) return {};
    return m_errorText.isEmpty() ? message(*m_error) : m_errorText;
}

void UnsplashSearchModel::cancelAdd() {
    if (m_addToken) m_addToken->cancel();
}

void UnsplashSearchModel::cancelTasks() {
    m_typingTimer->stop();
    // Raising the generation makes answers still on their way stale, so none is applied after the
    // window closes.
    ++m_searchGeneration;
    cancelAdd();
}

} // namespace pluff
