#pragma once
// The one state of a drag of files, folders or stock photos over the main window: whether it is
// over a drop catcher (the image list column or the preview), how many images it would import, up
// to three thumbnail cards of them, and which zone of the list a drop would use. After a drop on
// the empty list the cards settle into a pile and hand over to the import as it fills the list.
//
// - The catchers read what the drag carries when it enters (`enter`) and report leaving, moving
//   and dropping; the model's drop handlers and the drag-out end the session with `reset()`
//   unless it is settling.
// - Every begin, drop and reset raises `generation`; each asynchronous result carries the value
//   current when it was asked for and is dropped when the counter has moved on. The scan runs on
//   the drag-cards queue and reads the counter (an atomic) to stop early.
// - Counting goes by file name extension (ImportController::hasImageExtension), depth first in
//   ascending path order; hidden entries and links to folders are skipped, as the import skips
//   them. Only files tried for a card are opened, until three cards exist. Cards appear at least 0.12 s apart; the count is published when the
//   whole walk has finished.
// - Leaving and coming back (or moving to the other catcher) within 0.05 s keeps the session.
// - Main thread, apart from the scan.

#include "Pluff/Model/Model.h"
#include "Pluff/Model/StockPhotos.h"
#include "Pluff/Runtime/Timers.h"
#include "PluffCore/Image/Image.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace pluff {

class OperationQueue;

// Where one card lies: offset in points for a card of 112 points, rotation in degrees (positive
// turns clockwise on screen), z the stacking order (higher on top).
struct DragCardPlacement {
    double dx = 0;
    double dy = 0;
    double rotation = 0;
    double z = 0;
    bool operator==(const DragCardPlacement&) const = default;
};
// Card i = 0 is the bottom one; counts are clamped to 0…3.
std::vector<DragCardPlacement> pileCardPlacements(int count);
std::vector<DragCardPlacement> fannedCardPlacements(int count);

// What a drag carries, read from its data when it enters a catcher.
struct DraggedContent {
    std::vector<std::filesystem::path> files; // local files and folders, as listed
    std::vector<StockPhoto> photos;
    bool hasStockPhotos = false;              // the drag offers the stock-photo type
};

// A card picture for a file (256 pixels at most on the longer side); none when it fails. Runs on
// the drag-cards queue.
using DragCardMaker = std::function<std::optional<Image>(const std::filesystem::path&)>;

struct DragSessionEnvironment {
    Model* model = nullptr;            // none: the shared model
    OperationQueue* queue = nullptr;   // none: the drag-cards queue
    TimerSource* timers = nullptr;     // none: Qt's timers
    std::function<double()> clock;     // seconds on a steady clock; none: the real one
    DragCardMaker makeCard;            // none: the image layer's thumbnail
    StockPhotoSource* stockPhotos = nullptr; // none: the shared source
};

class DragSession : public QObject {
    Q_OBJECT
public:
    using CardMaker = DragCardMaker;
    using Environment = DragSessionEnvironment;

    static constexpr double cardInterval = 0.12;
    static constexpr std::chrono::milliseconds exitDelay{50};

    static DragSession& shared();
    explicit DragSession(Environment environment = {}, QObject* parent = nullptr);
    ~DragSession() override;

    bool isTargeted() const { return m_isTargeted; }
    const std::vector<Image>& images() const { return m_images; }
    long long importCount() const { return m_importCount; }
    bool isSettling() const { return m_isSettling; }
    DropTarget target() const { return m_target; }
    DropZone sidebarZone() const { return m_sidebarZone; }
    bool isHandingOff() const { return m_isHandingOff; }
    long long generation() const { return m_generation->load(); }

    // A drag entered a catcher carrying `content`.
    void enter(DropTarget target, DraggedContent content);
    void exit(DropTarget target);
    // y measured down from the list catcher's top edge; the top third is the replace zone.
    void updateSidebarZone(double y, double height);
    DropZone zone() const { return m_target == DropTarget::preview ? DropZone::add : m_sidebarZone; }
    void drop();
    void reset();

    // "Import 3 Images" while a counted drag is over the window or settling, else "Drop Images Here".
    QString title() const;
    std::vector<DragCardPlacement> placements() const;

signals:
    void changed();

private:
    void begin();
    void cancelSettle();
    void waitForImport(double deadline);
    void handOff();
    void scheduleSettleStep(double seconds, std::function<void()> step);
    void loadCards(long long generation);
    void addCard(Image image, long long generation);
    double now() const;
    Model& model() const { return m_model ? *m_model : Model::shared(); }

    Model* m_model;
    OperationQueue& m_queue;
    TimerSource& m_timers;
    std::function<double()> m_clock;
    CardMaker m_makeCard;
    StockPhotoSource& m_stockPhotos;

    bool m_isTargeted = false;
    std::vector<Image> m_images;
    long long m_importCount = 0;
    bool m_isSettling = false;
    DropTarget m_target = DropTarget::sidebar;
    DropZone m_sidebarZone = DropZone::add;
    bool m_isHandingOff = false;
    std::shared_ptr<std::atomic<long long>> m_generation = std::make_shared<std::atomic<long long>>(0);
    DraggedContent m_content;

    std::unique_ptr<SingleShotTimer> m_settleWork;
    std::function<void()> m_settleStep;
    std::vector<QMetaObject::Connection> m_listObserver;
    std::unique_ptr<SingleShotTimer> m_exitWork;
    double m_nextCardTime = 0;
    std::vector<std::unique_ptr<SingleShotTimer>> m_cardTimers;
};

// The files and folders a drag reads as: walked depth first in ascending path order, counting
// images by extension; the first `cardLimit` images that `makeCard` gives a picture for become
// cards (in `onCard`). Stops, answering none, when `stopped` says so.
struct DraggedImageWalk {
    long long count = 0;
};
std::optional<DraggedImageWalk> walkDraggedImages(std::vector<std::filesystem::path> roots, int cardLimit,
                                                  const DragSession::CardMaker& makeCard,
                                                  const std::function<void(Image)>& onCard,
                                                  const std::function<bool()>& stopped);

} // namespace pluff
