/*
 * Follows a drag of images over the drop targets: it collects up to three preview cards and an
 * image count, then plays a short settling sequence after the drop. enter() starts a session and
 * loads its cards, exit() ends it after a delay, and drop() either resets or goes through
 * waitForImport(), handOff() and reset(). Files are scanned on a queue and reported on the main
 * thread; a shared generation counter, raised when a session begins, is dropped or is reset, makes
 * late results count for nothing. One timer drives the settling, so a single step waits at a time.
 */
#include "Pluff/Model/DragSession.h"

#include "Pluff/Model/ImportController.h"
#include "Pluff/Runtime/OperationQueue.h"
#include "PluffCore/Resize/Thumbnail.h"

#include <QCoreApplication>
#include <QPointer>

#include <algorithm>
#include <cmath>
#include <system_error>

namespace pluff {

namespace fs = std::filesystem;

// MARK: - Placements

std::vector<DragCardPlacement> pileCardPlacements(int count) {
    const int n = std::clamp(count, 0, 3);
    std::vector<DragCardPlacement> placements;
    for (int i = 0; i < n; ++i) {
        // k is the number of cards that come after this one, so the last card lies straight at the
        // origin. Three cards get offsets (5, 4), (2.5, 2) and (0, 0), turned by 3.2, 1.6 and 0.
        const double k = n - 1 - i;
        placements.push_back({2.5 * k, 2.0 * k, 1.6 * k, double(i)});
    }
    return placements;
}

std::vector<DragCardPlacement> fannedCardPlacements(int count) {
    struct Row {
        double dx, dy, rotation;
    };
    static constexpr Row fan[] = {{0, -2, -1.5}, {-6, 2, -7}, {7, 1, 6}};
    const int n = std::clamp(count, 0, 3);
    std::vector<DragCardPlacement> placements;
    for (int i = 0; i < n; ++i) {
        // Rows are handed out from the last card backwards: the newest card has row 0 whatever the
        // count, and earlier cards change place as more arrive. Two cards use rows 1 and 0.
        const Row& row = fan[n - 1 - i];
        placements.push_back({row.dx, row.dy, row.rotation, double(i)});
    }
    return placements;
}

// MARK: - The walk

namespace {

bool isHidden(const fs::path& path) {
    const std::string name = path.filename().string();
    return !name.empty() && name.front() == '.';
}

} // namespace

// Walks depth first in path order, so a folder's contents come before the next root. No result
// means the walk was stopped; a walk that finds no image returns a count of 0.
std::optional<DraggedImageWalk> walkDraggedImages(std::vector<fs::path> roots, int cardLimit,
                                                  const DragSession::CardMaker& makeCard,
                                                  const std::function<void(Image)>& onCard,
                                                  const std::function<bool()>& stopped) {
    // A stack sorted descending, so that taking the last entry visits the smallest path first.
    const auto descending = [](const fs::path& a, const fs::path& b) { return a.native() > b.native(); };
    std::sort(roots.begin(), roots.end(), descending);
    std::vector<fs::path> stack = std::move(roots);
    DraggedImageWalk walk;
    int remainingCards = cardLimit;
    while (!stack.empty()) {
        if (stopped()) return std::nullopt;
        const fs::path url = std::move(stack.back());
        stack.pop_back();
        if (isHidden(url)) continue;
        std::error_code error;
        // symlink_status looks at the link itself while is_directory follows it; both are needed
        // to tell a linked folder from a real one. A link to an image file is still counted.
        const auto linkStatus = fs::symlink_status(url, error);
        const bool isLink = !error && fs::is_symlink(linkStatus);
        const bool isFolder = fs::is_directory(url, error);
        if (isFolder) {
            if (isLink) continue; // a link to a folder is not followed
            std::vector<fs::path> entries;
            fs::directory_iterator it(url, fs::directory_options::skip_permission_denied, error);
            if (error) continue; // a folder that cannot be listed is skipped
            for (const fs::directory_iterator end; it != end; it.increment(error)) {
                if (error) break;
                if (!isHidden(it->path())) entries.push_back(it->path());
            }
            std::sort(entries.begin(), entries.end(), descending);
            stack.insert(stack.end(), entries.begin(), entries.end());
            continue;
        }
        if (!ImportController::hasImageExtension(url)) continue;
        ++walk.count;
        if (remainingCards > 0 && makeCard && !stopped()) {
            // A file that yields no card is already counted and does not use up the limit: with a
            // limit of 3 and an unreadable second image, the cards come from the first, third and
            // fourth.
            if (auto card = makeCard(url)) {
                --remainingCards;
                onCard(std::move(*card));
            }
        }
    }
    return walk;
}

// MARK: - The session

DragSession& DragSession::shared() {
    static auto* session = new DragSession();
    return *session;
}

DragSession::DragSession(Environment environment, QObject* parent)
    : QObject(parent), m_model(environment.model),
      m_queue(environment.queue ? *environment.queue : OperationQueue::dragCards()),
      m_timers(environment.timers ? *environment.timers : TimerSource::qt()), m_clock(std::move(environment.clock)),
      m_makeCard(std::move(environment.makeCard)),
      m_stockPhotos(environment.stockPhotos ? *environment.stockPhotos : StockPhotoSource::shared()) {
    if (!m_clock)
        m_clock = [] {
            return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
        };
    if (!m_makeCard)
        m_makeCard = [](const fs::path& path) -> std::optional<Image> {
            try {
                return makeThumbnail(path, 256);
            } catch (const Error&) {
                return std::nullopt;
            }
        };
    m_settleWork = m_timers.makeTimer([this] {
        // The step is taken out before it runs because it may schedule the next one; clearing
        // m_settleStep afterwards would throw that away.
        if (auto step = std::exchange(m_settleStep, {})) step();
    });
    m_exitWork = m_timers.makeTimer([this] {
        // drop() leaves this timer running but clears m_isTargeted, so without this check a
        // pending exit would cut the settling short.
        if (!m_isTargeted) return;
        cancelSettle();
        m_isSettling = false;
        m_isHandingOff = false;
        reset();
    });
    m_nextCardTime = now();
}

DragSession::~DragSession() {
    m_generation->fetch_add(1);
    cancelSettle();
}

double DragSession::now() const { return m_clock(); }

void DragSession::enter(DropTarget target, DraggedContent content) {
    if (m_exitWork->isActive() && m_isTargeted) {
        // Moved to the other catcher, or left and came back in time: the same drag goes on.
        m_exitWork->stop();
        if (m_target != target) {
            m_target = target;
            emit changed();
        }
        return;
    }
    m_content = std::move(content);
    m_target = target;
    begin();
}

void DragSession::begin() {
    const long long generation = m_generation->fetch_add(1) + 1;
    m_exitWork->stop();
    cancelSettle();
    m_isSettling = false;
    m_isHandingOff = false;
    m_nextCardTime = now();
    m_cardTimers.clear();
    m_images.clear();
    m_importCount = 0;
    m_isTargeted = true;
    emit changed();
    loadCards(generation);
}

void DragSession::exit(DropTarget target) {
    if (!m_isTargeted || m_target != target) return; // a late exit from the catcher already left
    m_exitWork->start(exitDelay);
}

void DragSession::updateSidebarZone(double y, double height) {
    // The top third replaces: with a height of 300, y = 99 replaces and y = 100 adds.
    const DropZone zone = y < height / 3 ? DropZone::replace : DropZone::add;
    if (zone == m_sidebarZone) return;
    m_sidebarZone = zone;
    emit changed();
}

void DragSession::drop() {
    // Raised first, so that no further card or count is taken in and the pile keeps the cards it
    // has.
    m_generation->fetch_add(1);
    m_queue.cancelAllOperations();
    m_cardTimers.clear();
    if (!m_images.empty() && model().items().empty()) {
        // The empty list's drop card shows the cards: they settle into a pile.
        cancelSettle();
        m_isTargeted = false;
        m_isSettling = true;
        emit changed();
        // The second runs from the drop and includes the 0.2 s step, so a drop at 10.0 leaves
        // waitForImport() about 0.8 s.
        const double deadline = now() + 1.0;
        scheduleSettleStep(0.2, [this, deadline] { waitForImport(deadline); });
        return;
    }
    if (!m_isSettling) reset();
}

// Holds the pile until an item arrives, no import is left or the deadline passes, whichever comes
// first; with no import running it hands off at once.
void DragSession::waitForImport(double deadline) {
    if (model().items().empty() && !model().importControllers().empty()) {
        const auto check = [this] {
            if (!model().items().empty() || model().importControllers().empty()) handOff();
        };
        m_listObserver.push_back(connect(&model(), &Model::itemsChanged, this, check));
        m_listObserver.push_back(connect(&model(), &Model::importControllersChanged, this, check));
        scheduleSettleStep(std::max(0.0, deadline - now()), [this] { handOff(); });
        return;
    }
    handOff();
}

void DragSession::handOff() {
    // Cancelling first removes the timer and both list observers, so the other triggers cannot
    // hand off a second time.
    cancelSettle();
    if (!m_isSettling || m_isHandingOff) return;
    m_isHandingOff = true;
    emit changed();
    // m_isHandingOff and the images stay set through both steps, 0.2 s and 0.25 s, until reset()
    // clears them. A new drag in between cancels the steps through begin().
    scheduleSettleStep(0.2, [this] {
        m_isSettling = false;
        emit changed();
        scheduleSettleStep(0.25, [this] { reset(); });
    });
}

void DragSession::reset() {
    m_generation->fetch_add(1);
    m_queue.cancelAllOperations();
    cancelSettle();
    m_cardTimers.clear();
    m_isTargeted = false;
    m_images.clear();
    m_importCount = 0;
    m_isSettling = false;
    m_isHandingOff = false;
    // begin() does not touch the zone, so this is where it goes back to add for the next drag.
    m_sidebarZone = DropZone::add;
    emit changed();
}

void DragSession::cancelSettle() {
    m_settleWork->stop();
    m_settleStep = {};
    for (const auto& connection : m_listObserver) disconnect(connection);
    m_listObserver.clear();
}

void DragSession::scheduleSettleStep(double seconds, std::function<void()> step) {
    m_settleStep = std::move(step);
    m_settleWork->start(delayFromSeconds(seconds));
}

QString DragSession::title() const {
    // The count of a file scan arrives only when the walk is complete, so the general title shows
    // until then, and also for a drag without images.
    if ((m_isTargeted || m_isSettling) && m_importCount >= 1)
        return m_importCount == 1 ? QCoreApplication::translate("DragSession", "Import 1 Image")
                                  : QCoreApplication::translate("DragSession", "Import %1 Images").arg(m_importCount);
    return QCoreApplication::translate("DragSession", "Drop Images Here");
}

std::vector<DragCardPlacement> DragSession::placements() const {
    const int count = static_cast<int>(m_images.size());
    return m_isSettling ? pileCardPlacements(count) : fannedCardPlacements(count);
}

void DragSession::loadCards(long long generation) {
    if (m_content.hasStockPhotos) {
        const auto& photos = m_content.photos;
        m_importCount = static_cast<long long>(photos.size());
        emit changed();
        // The last three photos are tried for cards: with five, first is 2 and photos 2, 3 and 4
        // are used. The comparison keeps the unsigned subtraction from wrapping.
        const std::size_t first = photos.size() > 3 ? photos.size() - 3 : 0;
        for (std::size_t i = first; i < photos.size(); ++i)
            if (auto thumbnail = m_stockPhotos.cachedThumbnail(photos[i].id)) addCard(std::move(*thumbnail), generation);
        return;
    }
    // The scan holds the counter, not the session: a late result finds the generation moved on.
    std::weak_ptr<std::atomic<long long>> counter = m_generation;
    QPointer<DragSession> session(this);
    m_queue.addOperation([counter, session, generation, files = m_content.files, makeCard = m_makeCard] {
        const auto stopped = [counter, generation] {
            const auto current = counter.lock();
            return !current || current->load() != generation;
        };
        const auto onCard = [session, generation](Image card) {
            runOnMainThread([session, generation, card = std::move(card)]() mutable {
                // Checked again on the main thread, since the session may have ended or moved on
                // while the call was waiting.
                if (session && session->generation() == generation) session->addCard(std::move(card), generation);
            });
        };
        const auto walk = walkDraggedImages(files, 3, makeCard, onCard, stopped);
        if (!walk) return;
        runOnMainThread([session, generation, count = walk->count] {
            if (!session || session->generation() != generation) return;
            session->m_importCount = count;
            emit session->changed();
        });
    });
}

void DragSession::addCard(Image image, long long generation) {
    // Cards are spaced out: three that arrive together at time t show at t, t + cardInterval and t
    // + 2 * cardInterval, while one that comes after its slot shows at once.
    const double at = std::max(m_nextCardTime, now());
    m_nextCardTime = at + cardInterval;
    auto show = [this, generation, image = std::move(image)] {
        if (generation != m_generation->load() || m_images.size() >= 3) return;
        m_images.push_back(image);
        emit changed();
    };
    const double delay = at - now();
    if (delay <= 0) return show();
    auto timer = m_timers.makeTimer(std::move(show));
    timer->start(std::chrono::milliseconds(std::llround(delay * 1000))); // 0.12 s is 120 ms, not 121
    // The list owns the timer while it waits; begin(), drop() and reset() empty it.
    m_cardTimers.push_back(std::move(timer));
}

} // namespace pluff
