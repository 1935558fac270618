#pragma once
// Anonymous usage data, sent only while the user agrees: the daily statistics (one `AppStats`
// body, at most once per UTC day) and usage metrics (named counts, whenever a caller reports them).
//
// - Consent is the setting "shareUsageDataKey" (absent: off). Without it, or without an
//   application identifier, or without a permitted service address (`permittedServiceURL`: https,
//   or http to loopback), nothing is sent and nothing is recorded.
// - Requests: POST <base>/v1/app/stats or <base>/v1/app/metrics, "Content-Type: application/json",
//   as transfers (Runtime/HttpTransfer.h) that end when nothing has moved for 60 seconds, after
//   120 seconds in all or at a reply above 1 MiB; up to 5 redirects to permitted addresses are
//   followed. The HTTP status is not looked at: a statistics reply counts only when it came whole
//   and its body is {"success": true, "message": <text>}; then the UTC day of the moment the reply
//   arrives is stored under "AppTrackingLastSubmitted" (seconds since 1970 at 00:00 UTC). Anything
//   else (false, a missing "message", bad JSON, a transport error) changes nothing, so the next
//   launch or consent change tries again. Failures are never shown.
// - Turning consent off stops every running request (its completion reports `stopped`); turning it
//   on submits the statistics at once when today's are not in.
// - Threads: the object lives on the thread that made it (the main thread for `shared()`), where
//   its network requests run and replies and completions arrive. `submitMetrics` may be called
//   from any thread (the request starts on the object's thread); everything else is called on the
//   object's thread.

#include "Pluff/Runtime/SettingKey.h"
#include "Pluff/Runtime/ShellServices.h"
#include "Pluff/Telemetry/AppStats.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class QNetworkAccessManager;

namespace pluff {

class UserDefaults;

// Metric name → count.
using Metrics = std::map<std::string, double>;

enum class TrackingOutcome {
    finished, // the service answered (its answer is not looked at for metrics)
    failed,   // transport error or time-out
    stopped,  // consent was withdrawn while it ran
};

// A request that is running. Dropping the last handle, or `cancel()`, ends it without calling its
// completion. Any thread.
class TrackingRequest {
public:
    struct State;
    explicit TrackingRequest(std::shared_ptr<State> state) : state_(std::move(state)) {}
    ~TrackingRequest();
    TrackingRequest(const TrackingRequest&) = delete;
    TrackingRequest& operator=(const TrackingRequest&) = delete;
    void cancel();

private:
    std::shared_ptr<State> state_;
};

class AppTracking : public QObject, public UsageStatistics {
    Q_OBJECT
public:
    static constexpr SettingKey<bool> consentKey{"shareUsageDataKey", false};
    // The start of the UTC day of the last submission, in seconds since the epoch.
    static constexpr SettingKey<long long> lastSubmittedKey{"AppTrackingLastSubmitted", 0};
    // Whether the user takes beta updates: the updater asks for them, and the statistics say so.
    static constexpr SettingKey<bool> checkBetaUpdatesKey{"checkBetaUpdatesKey", false};
    static constexpr std::chrono::seconds requestTimeout{60};

    using Clock = std::function<std::chrono::system_clock::time_point()>;
    using Completion = std::function<void(TrackingOutcome)>;

    struct Options {
        UserDefaults* defaults = nullptr;          // none: the shared settings
        QNetworkAccessManager* network = nullptr;  // none: one of its own
        std::shared_ptr<const MachineFacts> facts; // none: this machine's
        Clock clock;                               // none: the system clock
        bool requiresConsent = true;               // false: consent is taken as given
    };

    // Made on first use, on the main thread, with the application's settings.
    static AppTracking& shared();

    explicit AppTracking(Options options, QObject* parent = nullptr);
    ~AppTracking() override;

    void setAppId(const QString& identifier) override;
    QString appId() const;
    void setDistribution(const QString& distribution) override;
    QString distribution() const { return distribution_; }

    // Sends the daily statistics when consent, identifier and day allow it.
    void submitStats() override;
    // Stores the consent; off stops running requests, on submits the statistics.
    void setUsageReportingConsent(bool consent);
    bool usageReportingConsent() const { return consent_.load(); }

    // Sends one metrics body; none (and no completion, ever) when nothing is sent. Keep the handle
    // while the request may run.
    std::shared_ptr<TrackingRequest> submitMetrics(const Metrics& metrics, Completion completion = {});

    bool shouldSubmitToday() const;
    void markSubmittedToday();
    // Seconds since 1970 at 00:00 UTC of the time's day.
    static std::int64_t startOfUTCDay(std::chrono::system_clock::time_point time);

    AppStats makeStats() const;

    // Runs the event loop until no request is running or `limit` has passed; true when none runs.
    // For programs without an event loop of their own (pluff-cli at exit).
    bool waitForRequests(std::chrono::milliseconds limit);
    int runningRequestCount() const { return running_.load(); }

signals:
    // No request runs any more.
    void requestsFinished();

private:
    bool mayBeSent() const;
    void settingChanged(const QString& key);
    void consentChanged();
    std::shared_ptr<TrackingRequest> send(const char* path, std::string body,
                                          std::function<void(TrackingOutcome, const QByteArray&)> done);
    void start(const std::shared_ptr<TrackingRequest::State>& state);
    void stopAll();

    UserDefaults* defaults_;
    QNetworkAccessManager* network_;
    std::shared_ptr<const MachineFacts> facts_;
    Clock clock_;
    const bool requiresConsent_;
    QString distribution_ = QStringLiteral("direct");

    mutable std::mutex mutex_; // guards appId_ and baseURL_, read by submitMetrics on any thread
    QString appId_;
    QString baseURL_;
    std::atomic<bool> consent_{false};
    bool writingConsent_ = false;

    std::atomic<int> running_{0};
    std::vector<std::shared_ptr<TrackingRequest::State>> active_; // object's thread only
    std::shared_ptr<TrackingRequest> statsRequest_;
};

} // namespace pluff
