/*
 * Stands in for the real encoder with one whose timing and results a test controls. An encode
 * records its call, may tell a forecast, waits while the gate is closed and then gives a size
 * computed from the quality, or nothing if it was stopped or set to fail. Encodes run on worker
 * threads, so the call log, the gate and the geometries share one mutex and condition variable.
 * The plain public fields have no such guard and are meant to be set while no encode is running.
 */
#pragma once
// A fake of the estimator's services for the tests of this folder.

#include "Pluff/Estimates/EstimateServices.h"
#include "Pluff/Items/WorkingCopy.h"

// The event loop, its application object and scratch items.
#include "tests/Pluff/Model/ModelTestSupport.h"

#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <vector>

namespace pluff::test {

inline std::vector<std::shared_ptr<Item>> scratchItems(int count) {
    std::vector<std::shared_ptr<Item>> items;
    for (int i = 0; i < count; ++i) items.push_back(scratchItem());
    return items;
}

// Encodes "succeed" with a size that follows the quality, so a result tells which settings made it.
inline std::uint64_t fakeBytes(const ProcessParams& settings) {
    // Quality 0.5 gives 1500 and 0.9 gives 1900. The base of 1000 keeps these sizes apart from the
    // default forecast of 7 bytes.
    return 1000 + static_cast<std::uint64_t>(settings.compression.quality * 1000);
}

class FakeEstimateServices : public EstimateServices {
public:
    struct Call {
        Uuid id;
        double quality;
    };

    // Main thread.
    std::map<Uuid, EstimateEncoding> cached;
    std::optional<Uuid> current;
    bool descriptionsNeeded = false;
    // Counts the calls to estimateStored, which lets a test tell newly made estimates from
    // forecasts and from results taken over from an export.
    int storedCount = 0;
    // Fill this before the first update: a probe may read it on another thread, and the tests
    // write it without the lock. An item without an entry has no readable size.
    std::map<Uuid, PixelSize> pixelSizes;

    ImageGeometry geometry(const Item& item, const ProcessParams&) override { return geometryOf(item.id()); }
    void setGeometry(const Uuid& id, ImageGeometry geometry) {
        std::lock_guard guard(mutex);
        geometries[id] = std::move(geometry);
    }
    // The settings are ignored, so an entry in the map answers for its item whatever settings are
    // asked for.
    std::optional<EstimateEncoding> cachedEncoding(const ItemPtr& item, const ProcessParams&) override {
        auto found = cached.find(item->id());
        if (found == cached.end()) return std::nullopt;
        return found->second;
    }
    void retainEncodings(const std::vector<ItemPtr>&, const ProcessParams&) override {}
    bool needsDescriptions(const std::vector<ItemPtr>&, const ProcessParams&) override { return descriptionsNeeded; }
    std::optional<Uuid> currentItemID() override { return current; }
    void estimateStored() override { ++storedCount; }
    std::optional<PixelSize> originalPixelSize(const Item& item) override {
        std::lock_guard guard(mutex);
        // Counted before the lookup, so that a probe that finds no size counts too.
        ++pixelProbes_[item.id()];
        auto found = pixelSizes.find(item.id());
        if (found == pixelSizes.end()) return std::nullopt;
        return found->second;
    }

    // Any thread.
    std::optional<EstimateEncoding> encodeForEstimate(const ItemPtr& item, const ProcessParams& effective,
                                                      const std::function<bool()>& isStopped,
                                                      const Forecast& forecast, std::string*) override {
        // A unique_lock, because the wait at the gate has to release the mutex; otherwise openGate
        // could never take it.
        std::unique_lock guard(mutex);
        // Logged before the gate, so a test can see encodes that have begun but are still held.
        calls.push_back({item->id(), effective.compression.quality});
        if (forecasting) {
            auto found = geometries.find(item->id());
            // The callback runs with the mutex held, so it must not call a locking method of this
            // fake on the same thread.
            forecast(EstimateEncoding{forecastBytes, found == geometries.end() ? ImageGeometry{} : found->second,
                                      PixelSize{100, 50}});
        }
        ++running;
        changed.notify_all();
        // The condition is tested before sleeping and after each wake-up, so an open gate lets the
        // encode straight through.
        changed.wait(guard, [&] { return !gateClosed; });
        --running;
        // Asked after the gate, so a stop that arrives during the wait still discards the result.
        // A forecast told earlier is not taken back.
        if (failing.contains(item->id()) || isStopped()) return std::nullopt;
        auto found = geometries.find(item->id());
        return EstimateEncoding{fakeBytes(effective), found == geometries.end() ? ImageGeometry{} : found->second,
                                PixelSize{100, 50}};
    }

    // Every encode first tells this forecast (before waiting at the gate).
    bool forecasting = false;
    std::uint64_t forecastBytes = 7;

    void closeGate() {
        std::lock_guard guard(mutex);
        // This holds back encodes that reach the gate from now on. One already past it finishes
        // normally.
        gateClosed = true;
    }
    void openGate() {
        std::lock_guard guard(mutex);
        gateClosed = false;
        changed.notify_all();
    }
    void fail(const Uuid& id) {
        std::lock_guard guard(mutex);
        failing.insert(id);
    }
    int pixelProbes(const Uuid& id) {
        std::lock_guard guard(mutex);
        // An item never probed gets an entry of zero here, so the answer needs no special case.
        return pixelProbes_[id];
    }
    std::vector<Call> callsSoFar() {
        std::lock_guard guard(mutex);
        return calls;
    }
    int runningCount() {
        std::lock_guard guard(mutex);
        return running;
    }
    int callCount(const Uuid& id) {
        std::lock_guard guard(mutex);
        return static_cast<int>(std::count_if(calls.begin(), calls.end(), [&](const Call& c) { return c.id == id; }));
    }

private:
    // Takes the mutex itself, and the mutex is not recursive. That is why encodeForEstimate, which
    // already holds it, looks the geometry up directly.
    ImageGeometry geometryOf(const Uuid& id) {
        std::lock_guard guard(mutex);
        auto found = geometries.find(id);
        return found == geometries.end() ? ImageGeometry{} : found->second;
    }

    std::mutex mutex;
    std::map<Uuid, int> pixelProbes_;
    std::map<Uuid, ImageGeometry> geometries;
    std::condition_variable changed;
    bool gateClosed = false;
    int running = 0;
    std::set<Uuid> failing;
    std::vector<Call> calls;
};

} // namespace pluff::test
