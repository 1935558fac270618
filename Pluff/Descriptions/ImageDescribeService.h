#pragma once
// The on-device description service as the rest of the program sees it: per item, whether a
// file-name slug or caption is being made, has failed or is ready, which item is being described
// right now, and ways to ask for descriptions and to wait for them. The results themselves live
// on the item (Item::description, Item::describedFilename, Item::caption).
//
// Until a describer is installed the shared service is the quiet one: every item is idle, nothing
// is active, requests are dropped and nothing is announced. A describer subclasses this and is
// installed with `install`; readers never learn which one they talk to.
//
// Main thread only. `changed` is announced after any status, result or active item changes.

#include "Pluff/Descriptions/DescriptionWait.h"
#include "Pluff/Items/Item.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pluff {

// Whether descriptions can be made now. The two kinds the settings sections treat as lasting
// (osTooOld, deviceNotEligible) never occur here: a local model server can be set up at any time,
// and a model that cannot read images can be changed in Settings.
enum class DescribeAvailabilityStatus {
    available, osTooOld, deviceNotEligible, appleIntelligenceNotEnabled, modelNotReady, visionUnsupported, unavailable
};
// Why descriptions may be missing (empty for `available`).
QString describeAvailabilityMessage(DescribeAvailabilityStatus status);
// Whether the status can never change while the program runs.
bool isLastingUnavailability(DescribeAvailabilityStatus status);

class ImageDescribeService : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // The installed service, or the quiet one.
    static ImageDescribeService& shared();
    // Installs `service` as the shared one (not owned; none brings back the quiet one).
    static void install(ImageDescribeService* service);

    virtual ImageDescriptionStatus status(const Item& item) const;
    // Why the last description of the item failed, when the describer said.
    virtual std::optional<std::string> lastError(const Item& item) const;
    // The outputs last asked for the item (empty when never asked).
    virtual ImageAIOutputs lastOutputs(const Item& item) const;
    // The item being described at this moment.
    virtual std::optional<Uuid> activeItemID() const;
    // Queues descriptions of those items still listed; `regenerate` asks again for ones already made.
    virtual void describe(const std::vector<std::shared_ptr<Item>>& items, ImageAIOutputs outputs, bool regenerate);
    // Asks anew for what each of `items` was asked for last (the file-name slug when it was never
    // asked): "Retry Failed", a tile's retry mark and the list's menu.
    void retry(const std::vector<std::shared_ptr<Item>>& items);
    // Whether the describer can work now; the quiet one is `unavailable`. Cheap: polled.
    virtual DescribeAvailabilityStatus availability() const;

    // Progress for the activity summary.
    struct ProgressCounts {
        int considered = 0; // items whose settings need a description
        int satisfied = 0;
        int pending = 0;
        int failed = 0;
    };
    virtual ProgressCounts progressCounts() const;
    virtual int remainingCount() const; // jobs queued plus the one running
    virtual int completedCount() const;
    virtual int failedCount() const;
    virtual int totalCount() const;
    virtual bool isBusy() const;
    // The items whose needed description failed, in list order.
    virtual std::vector<std::shared_ptr<Item>> failedItems() const;
    // Every item the service knows, in list order.
    virtual std::vector<std::shared_ptr<Item>> items() const;
    virtual void cancelAll();

    // Makes the slugs and captions `settings` need for `items` and calls `done` once on the main
    // thread when that work is over, whatever its outcome (the items tell). `followsLiveSettings`
    // judges the jobs by the live settings and list (size estimates) rather than by their own
    // picture (exports, watched folders). Once a model call has run out of time, every such wait
    // ends at once (`modelTimedOut`) rather than each waiting out its own deadline. The returned
    // call ends the wait early: `done` still runs, and jobs only this wait needed are cancelled.
    // The quiet one is done at once.
    virtual DescriptionWaitCancel processCompression(const std::vector<std::shared_ptr<Item>>& items,
                                                     const ProcessParams& settings, bool followsLiveSettings,
                                                     DescriptionWaitDone done);
    // Whether some item lacks a remembered description that fits what the settings need now.
    virtual bool needsDescriptions(const std::vector<std::shared_ptr<Item>>& items, const ProcessParams& settings);

signals:
    void changed();
};

} // namespace pluff
