#pragma once
// Shared pieces of the export tests: an application object with an event loop, items that stand
// for named originals, and fakes of the encoder and the size estimator.

#include "Pluff/Export/ExportOperation.h"
#include "Pluff/Items/Item.h"
#include "tests/Support/QtEventLoop.h"

#include <QCoreApplication>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace pluff::test {

// Runs the event loop until `done` holds or five seconds pass; returns `done()`.
inline bool runUntil(const std::function<bool()>& done) { return runEventsUntil(done, std::chrono::seconds(5)); }

// Runs the events already posted (and those they post in turn).
inline void settle() {
    coreApp();
    for (int i = 0; i < 10; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
}

// An item whose original is `name` (with extension); no file is read.
inline std::shared_ptr<Item> namedItem(const std::string& name) {
    return Item::make(VolatileFileURL::makeForSource(std::filesystem::path("/photos") / name));
}

inline std::vector<std::shared_ptr<Item>> namedItems(const std::vector<std::string>& names) {
    std::vector<std::shared_ptr<Item>> items;
    for (const auto& name : names) items.push_back(namedItem(name));
    return items;
}

// Encodes every item as its planned name; fails the names in `failing`, and those in `refusing`
// with the reason given; can hold every encode until released.
class FakeEncoder : public ExportEncoder {
public:
    std::set<std::string> failing;
    std::map<std::string, std::string> refusing;
    std::atomic<int> encodes{0};
    std::atomic<int> stored{0};

    void holdEncodes() { held_ = true; }
    void releaseEncodes() {
        {
            std::lock_guard lock(mutex_);
            held_ = false;
        }
        wake_.notify_all();
    }
    // Waits (off the main thread's loop) until `count` encodes have begun.
    bool waitForEncodes(int count) {
        return runUntil([&] { return encodes.load() >= count; });
    }

    void prepareAnalyses(Item&) override {}
    ExportEncodingPtr cachedEncoding(const ExportItem&, const ExportBatch&) override { return nullptr; }
    ExportEncodingPtr encode(const ExportItem& output, const ExportBatch&,
                             const std::function<bool()>&) override {
        ++encodes;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [&] { return !held_.load(); });
        }
        if (failing.count(output.filename) || refusing.count(output.filename)) return nullptr;
        auto encoding = std::make_shared<ExportEncoding>();
        encoding->data.assign(output.filename.begin(), output.filename.end());
        return encoding;
    }
    void storeEncoding(const ExportEncodingPtr&, const ExportItem&, const ExportBatch&) override { ++stored; }
    std::optional<std::string> refusalReason(const ExportItem& output, const ExportBatch&) override {
        const auto found = refusing.find(output.filename);
        return found == refusing.end() ? std::nullopt : std::optional(found->second);
    }

private:
    std::atomic<bool> held_{false};
    std::mutex mutex_;
    std::condition_variable wake_;
};

// Records what the export asks of the size estimator.
class FakeEstimates : public ExportEstimates {
public:
    int holds = 0;
    std::set<std::string> external; // item ids as text
    int taken = 0;
    int takenWithEncoding = 0;

    void beginExportHold() override { ++holds; }
    void endExportHold() override { holds = std::max(holds - 1, 0); }
    void markExternal(const Item& item) override { external.insert(item.id().text()); }
    void releaseExternal(const Item& item) override { external.erase(item.id().text()); }
    void takeExportResult(const Item& item, const ExportEncodingPtr& encoding) override {
        external.erase(item.id().text());
        ++taken;
        if (encoding) ++takenWithEncoding;
    }
};

} // namespace pluff::test
