/*
 * Posts two kinds of JSON, the daily statistics and metric counts, as long as an app id is set and
 * any required consent is given. Both go through send, which builds the request on the calling
 * thread, then start, which runs on the owner's thread and hands it to a Transfer whose callback
 * settles the outcome. The caller's handle, the active list and the callback share one State; its
 * mutex decides whether cancelling, stopping or finishing came first. Changes in the settings
 * arrive through settingChanged and may stop requests or send the statistics.
 */
#include "Pluff/Telemetry/AppTracking.h"

#include "Pluff/Runtime/AppInfo.h"
#include "Pluff/Runtime/HttpTransfer.h"
#include "Pluff/Runtime/UserDefaults.h"
#include "PluffCore/Base/Json.h"
#include "PluffCore/Base/Uuid.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QThread>
#include <QTimer>

#include <algorithm>

namespace pluff {

// `ended` is set once, under the mutex, by whichever path settles the request; after that, cancel
// and stopAll leave it alone. `cancelled` silences the completion, while `stopped` still reports
// to the caller.
struct TrackingRequest::State {
    std::mutex mutex;
    bool cancelled = false; // by its handle: no completion
    bool stopped = false;   // by withdrawn consent
    bool ended = false;
    QPointer<QObject> owner;
    QPointer<Transfer> transfer; // owner's thread only
    QNetworkRequest request;
    QByteArray body;
    std::function<void(TrackingOutcome, const QByteArray&)> done;
};

namespace {

constexpr const char* statsPath = "/v1/app/stats";
constexpr const char* metricsPath = "/v1/app/metrics";
// A reply is a line of JSON.
constexpr TransferLimits requestLimits{qint64(1) << 20, AppTracking::requestTimeout, 2 * AppTracking::requestTimeout,
                                       nullptr, 5};

// Runs `work` on the owner's thread: at once when already there, else queued.
template <class Work>
void onOwnerThread(QObject* owner, Work&& work) {
    if (!owner) return;
    // On the owner's thread the work is finished before this returns. Queued work has the owner as
    // its context, so Qt drops it if the owner is destroyed first.
    if (QThread::currentThread() == owner->thread()) work();
    else QMetaObject::invokeMethod(owner, std::forward<Work>(work), Qt::QueuedConnection);
}

// {"success": Boolean, "message": text}, both required; none when the body is anything else.
std::optional<bool> trackingResponseSuccess(const QByteArray& body) {
    Json json;
    try {
        json = parseJson(std::string_view(body.constData(), std::size_t(body.size())));
    } catch (const Error&) {
        return std::nullopt;
    }
    if (!json.is_object()) return std::nullopt;
    auto success = json.find("success");
    auto message = json.find("message");
    if (success == json.end() || !success->is_boolean() || message == json.end() || !message->is_string())
        return std::nullopt;
    return success->get<bool>();
}

} // namespace

// Dropping the last handle cancels the request, so a caller must keep it until the completion has
// run.
TrackingRequest::~TrackingRequest() { cancel(); }

void TrackingRequest::cancel() {
    QObject* owner = nullptr;
    {
        std::lock_guard lock(state_->mutex);
        if (state_->ended || state_->cancelled) return;
        // Set before the transfer is touched, so the completion stays silent however the transfer
        // ends. If start is still queued, it sees the flag and creates no transfer.
        state_->cancelled = true;
        owner = state_->owner.data();
    }
    onOwnerThread(owner, [state = state_] {
        if (state->transfer) state->transfer->cancel();
    });
}

// The thread of the first call becomes the owner's thread, where requests start and end.
AppTracking& AppTracking::shared() {
    static AppTracking* instance = new AppTracking(Options{}); // lives as long as the process
    return *instance;
}

AppTracking::AppTracking(Options options, QObject* parent)
    : QObject(parent), defaults_(options.defaults ? options.defaults : &UserDefaults::shared()),
      network_(options.network ? options.network : new QNetworkAccessManager(this)),
      facts_(options.facts ? std::move(options.facts) : std::make_shared<SystemMachineFacts>()),
      clock_(options.clock ? std::move(options.clock) : [] { return std::chrono::system_clock::now(); }),
      requiresConsent_(options.requiresConsent) {
    // Read before connecting, and without consentChanged, so constructing the object sends
    // nothing.
    consent_ = defaults_->read(consentKey);
    baseURL_ = statisticsBaseURL(*defaults_->settings());
    connect(defaults_, &UserDefaults::changed, this, &AppTracking::settingChanged);
}

AppTracking::~AppTracking() {
    // Loops over a copy, since a transfer that ends while being cancelled erases its state from
    // active_. The flag goes first so that no completion is called during destruction.
    for (const auto& state : std::vector(active_)) {
        {
            std::lock_guard lock(state->mutex);
            state->cancelled = true;
        }
        if (state->transfer) state->transfer->cancel();
    }
}

void AppTracking::setAppId(const QString& identifier) {
    std::lock_guard lock(mutex_);
    appId_ = identifier;
}

QString AppTracking::appId() const {
    std::lock_guard lock(mutex_);
    return appId_;
}

void AppTracking::setDistribution(const QString& distribution) { distribution_ = distribution; }

bool AppTracking::mayBeSent() const {
    // Consent counts only where it is required; an app id is needed in either case.
    if (requiresConsent_ && !consent_.load()) return false;
    return !appId().isEmpty();
}

void AppTracking::settingChanged(const QString& key) {
    if (key == consentKey) {
        consent_ = defaults_->read(consentKey);
        // setUsageReportingConsent calls consentChanged itself after its write, so the change
        // signal from that write must not run it a second time.
        if (!writingConsent_) consentChanged();
    } else if (key == QLatin1String(statisticsBaseURLKey)) {
        std::lock_guard lock(mutex_);
        // Requests already built keep their old address; the next send uses the new one. The lock
        // is there because send may read it on another thread.
        baseURL_ = statisticsBaseURL(*defaults_->settings());
    }
}

void AppTracking::setUsageReportingConsent(bool consent) {
    writingConsent_ = true;
    defaults_->write(consentKey, consent);
    writingConsent_ = false;
    consent_ = consent;
    consentChanged();
}

// Where consent is not required, a change in either direction leads to submitStats, which still
// sends at most what mayBeSent and the day check allow.
void AppTracking::consentChanged() {
    if (requiresConsent_ && !consent_.load()) stopAll();
    else submitStats();
}

// Reaches only requests that have started. Those still queued are not in active_ yet; start checks
// the consent again for them.
void AppTracking::stopAll() {
    for (const auto& state : std::vector(active_)) {
        {
            std::lock_guard lock(state->mutex);
            if (state->ended || state->cancelled) continue;
            state->stopped = true;
        }
        if (state->transfer) state->transfer->cancel();
    }
}

std::int64_t AppTracking::startOfUTCDay(std::chrono::system_clock::time_point time) {
    using namespace std::chrono;
    // Floors to midnight UTC in seconds since 1970: 90000 (01:00 on the second day) gives 86400.
    return duration_cast<seconds>(floor<days>(time).time_since_epoch()).count();
}

bool AppTracking::shouldSubmitToday() const {
    std::int64_t today = startOfUTCDay(clock_());
    // Compares for inequality, so a clock set back to an earlier day also allows a submission.
    return defaults_->read(lastSubmittedKey) != today;
}

void AppTracking::markSubmittedToday() {
    defaults_->write(lastSubmittedKey, startOfUTCDay(clock_()));
}

AppStats AppTracking::makeStats() const {
    bool beta = defaults_->read(checkBetaUpdatesKey);
    return pluff::makeStats(appId().toStdString(), distribution_.toStdString(), beta, *facts_);
}

void AppTracking::submitStats() {
    if (!mayBeSent() || !shouldSubmitToday()) return;
    Json body = makeStats();
    QPointer<AppTracking> self(this);
    // Keeping the handle keeps the request alive. Assigning a new one destroys the former handle
    // and so cancels a statistics request still under way.
    statsRequest_ = send(statsPath, body.dump(), [self](TrackingOutcome outcome, const QByteArray& reply) {
        if (!self || outcome != TrackingOutcome::finished) return;
        // The day is marked only on a reply with success true; after a failure or refusal the next
        // submitStats tries again.
        if (trackingResponseSuccess(reply).value_or(false)) self->markSubmittedToday();
    });
}

std::shared_ptr<TrackingRequest> AppTracking::submitMetrics(const Metrics& metrics, Completion completion) {
    // With no handle returned, here or from send, the completion is never called.
    if (!mayBeSent()) return nullptr;
    Json body = Json::object();
    body["appId"] = appId().toStdString();
    body["sessionId"] = Uuid::random().text();
    Json counts = Json::object();
    for (const auto& [name, value] : metrics) counts[name] = value;
    body["metrics"] = std::move(counts);
    return send(metricsPath, body.dump(), [completion = std::move(completion)](TrackingOutcome outcome, const QByteArray&) {
        if (completion) completion(outcome);
    });
}

std::shared_ptr<TrackingRequest> AppTracking::send(const char* path, std::string body,
                                                   std::function<void(TrackingOutcome, const QByteArray&)> done) {
    std::optional<QUrl> base;
    {
        std::lock_guard lock(mutex_);
        base = permittedServiceURL(baseURL_);
    }
    if (!base) return nullptr;
    QUrl url = *base;
    // Trailing slashes go because `path` starts with one: "/api/" and "/api" both give
    // "/api/v1/app/stats".
    QString basePath = url.path();
    while (basePath.endsWith(QLatin1Char('/'))) basePath.chop(1);
    url.setPath(basePath + QLatin1String(path));

    auto state = std::make_shared<TrackingRequest::State>();
    state->owner = this;
    state->request = QNetworkRequest(url);
    state->request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    state->body = QByteArray::fromStdString(body);
    state->done = std::move(done);
    // Counted before the hop to the owner's thread, so waitForRequests also waits for requests
    // still queued.
    ++running_;
    onOwnerThread(this, [this, state] { start(state); });
    return std::make_shared<TrackingRequest>(state);
}

void AppTracking::start(const std::shared_ptr<TrackingRequest::State>& state) {
    // Run once for each request counted by send, even one that never reached active_, where the
    // erase finds nothing.
    auto end = [this, state] {
        active_.erase(std::remove(active_.begin(), active_.end(), state), active_.end());
        if (--running_ == 0) emit requestsFinished();
    };
    {
        std::lock_guard lock(state->mutex);
        // Consent is checked again because it may have been withdrawn while the start was queued.
        if (state->cancelled || (requiresConsent_ && !consent_.load())) {
            state->ended = true;
            end();
            // Consent went between the call and the start: the caller hears that it stopped, later,
            // as from a request that ran.
            if (!state->cancelled)
                QMetaObject::invokeMethod(this, [state] { state->done(TrackingOutcome::stopped, {}); }, Qt::QueuedConnection);
            return;
        }
    }
    auto* transfer = new Transfer(
        *network_, state->request, QByteArrayLiteral("POST"), state->body, requestLimits,
        [state, end](TransferResult result) {
            bool cancelled, stopped;
            {
                std::lock_guard lock(state->mutex);
                if (state->ended) return;
                // Settled together with reading the flags: a cancel that comes later finds `ended`
                // and does nothing. If both flags are set, cancelled wins.
                state->ended = true;
                cancelled = state->cancelled;
                stopped = state->stopped;
            }
            end();
            if (cancelled) return;
            if (stopped) {
                state->done(TrackingOutcome::stopped, {});
                return;
            }
            // A reply counts only when it came whole.
            const bool decodes = result.failure == TransferResult::Failure::none &&
                                 trackingResponseSuccess(result.body).has_value();
            state->done(decodes ? TrackingOutcome::finished : TrackingOutcome::failed, result.body);
        },
        {}, this);
    transfer->setDeleteWhenDone();
    state->transfer = transfer;
    // The transfer must not call back before this point, or `end` would find nothing to erase and
    // the state would stay listed.
    active_.push_back(state);
}

// Runs a nested event loop, so other events are handled while it waits. False means requests were
// still running at the end; they are not cancelled.
bool AppTracking::waitForRequests(std::chrono::milliseconds limit) {
    if (running_.load() == 0) return true;
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    connect(this, &AppTracking::requestsFinished, &loop, &QEventLoop::quit);
    timer.start(limit);
    // Checked again after connecting, since the last request may have ended on another thread
    // before the signal was connected.
    if (running_.load() > 0) loop.exec();
    return running_.load() == 0;
}

} // namespace pluff
