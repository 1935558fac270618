/*
 * Sends one request to the AI service's messages endpoint and turns the answer into reply text
 * with token counts, or into a failure with a readable description. sendText starts a SendRun,
 * which builds the request once, hands it to the client's transport, reads the answer with
 * replyText and, on a retryable error, waits retryDelay seconds before sending the same bytes
 * again. Transport and wait are replaceable functions that return a pending step, and dropping
 * that step is how a run gives up on it. All ways out lead through SendRun::finish, which strips
 * the API key from failure texts and reports once.
 */
#include "Pluff/MessagesAPI/LookAssistantClient.h"

#include "Pluff/Runtime/AppInfo.h"
#include "Pluff/Runtime/BuildConfiguration.h"
#include "Pluff/Runtime/HttpTransfer.h"
#include "Pluff/Runtime/Logging.h"
#include "Pluff/Runtime/OperationQueue.h"

#include <QNetworkAccessManager>
#include <QNetworkRequest>

#include <charconv>
#include <cmath>

namespace pluff {

namespace {

// A function-local static, so the logger is made at the first message and not during static
// initialisation.
const Logger& assistantLog() {
    static const Logger logger = appLogger("Look Assistant");
    return logger;
}

// n in decimal up to 999, else thousands with one decimal and "k". std::to_chars is used since it
// ignores the process locale, which the window program sets.
std::string tokenCount(long long n) {
    // For example 999 gives "999", 1000 gives "1.0k" and 12345 gives "12.3k".
    if (n <= 999) return std::to_string(n);
    char buffer[64];
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, double(n) / 1000.0, std::chars_format::fixed, 1);
    if (error != std::errc()) return std::to_string(n);
    return std::string(buffer, end) + "k";
}

// Puts "…" in place of each occurrence of the secret. The empty check comes first because an empty
// string is found at every position, so the loop would insert without end.
std::string replaced(std::string text, const std::string& secret) {
    if (secret.empty()) return text;
    for (std::size_t at = text.find(secret); at != std::string::npos; at = text.find(secret, at))
        text.replace(at, secret.size(), "…");
    return text;
}

// The service's message in an error body, else the body's first 300 bytes as UTF-8.
std::string errorMessage(const QByteArray& data, const std::optional<JSONValue>& body) {
    // Expects {"error": {"message": text}}. If a level is absent or the message is no string,
    // control falls through to the raw bytes, so an HTML page from a proxy still yields something
    // to show.
    if (body)
        if (auto error = member(*body, "error"))
            if (auto message = member(*error, "message"); message && message->is_string())
                return message->get<std::string>();
    // The cut counts bytes, so it may split a character. The decoder then puts a replacement
    // character there instead of failing.
    return QString::fromUtf8(data.left(300)).toStdString();
}

} // namespace

// Picks the address in order: the user's setting, then the address built in, then the public one.
// Whitespace alone counts as unset. The empty string returned in a test run makes SendRun::start
// fail with a message before any request is made.
QString messagesBaseURL(const QSettings& settings) {
    const QString stored = settings.value(QLatin1String(messagesBaseURLKey)).toString().trimmed();
    if (!stored.isEmpty()) return stored;
    // A test run names its fake server; it never falls back to a real host.
    if (isTestRun()) return {};
    const QString built = QString::fromUtf8(PLUFF_DEFAULT_MESSAGES_BASE_URL).trimmed();
    return built.isEmpty() ? QString::fromLatin1(messagesPublicBaseURL) : built;
}

// The texts end in message_, which may be empty, except for noAPIKey and truncated, which are
// complete by themselves. The switch has no default, so a compiler that warns about unhandled enum
// values can point out a new case.
std::string LookAssistantError::description() const {
    switch (kind_) {
    case Case::invalidAPIKey: return "The API key was rejected (401). " + message_;
    case Case::rateLimited: return "Rate limited (429). Try again shortly. " + message_;
    case Case::overloaded: return "Claude is overloaded right now. Try again shortly. " + message_;
    case Case::server: return "Server error (" + std::to_string(status_) + "). " + message_;
    case Case::badRequest: return "The request was rejected: " + message_;
    case Case::refused: return "Claude declined this request. " + message_;
    case Case::unreadableReply: return "Couldn't read the recipe in the reply: " + message_;
    case Case::noAPIKey: return "Add an Anthropic API key first.";
    case Case::truncated: return "The reply was cut off (max_tokens) before the recipe was finished.";
    }
    return message_;
}

// These come from statuses 429, 529 and the others from 500 up, where the same request may succeed
// later. The remaining kinds would meet the same answer again or, like a refusal, have already
// been answered.
bool LookAssistantError::isRetryable() const {
    return kind_ == Case::rateLimited || kind_ == Case::overloaded || kind_ == Case::server;
}

// Tokens written to the cache count as input here, since they were processed in full; those read
// from it are shown apart. With input 200, cacheWrite 1300, cacheRead 5000 and output 850 the text
// is "Tokens: 1.5k in, 5.0k cached, 850 out".
std::string LookAssistantUsage::summary() const {
    return "Tokens: " + tokenCount(input + cacheWrite) + " in, " + tokenCount(cacheRead) + " cached, " +
           tokenCount(output) + " out";
}

// Adds count by count, so that the usage of several sends can be totalled and then shown by
// summary().
LookAssistantUsage& LookAssistantUsage::operator+=(const LookAssistantUsage& other) {
    input += other.input;
    cacheWrite += other.cacheWrite;
    cacheRead += other.cacheRead;
    output += other.output;
    return *this;
}

// Which member holds the text depends on kind: error for service, transportMessage for transport.
// A service failure without an error gives an empty text.
std::string LookAssistantFailure::description() const {
    switch (kind) {
    case Kind::service: return error ? error->description() : std::string();
    case Kind::transport: return transportMessage;
    case Kind::cancelled: return "Cancelled";
    }
    return {};
}

// MARK: - Transport and wait

namespace {

QNetworkAccessManager& sharedNetwork() {
    // Made on the main thread on first use and kept for the life of the process; no cache and no
    // stored cookies.
    static auto* manager = [] {
        auto* network = new QNetworkAccessManager;
        // Redirects are not followed, so the request and its x-api-key header go to the configured
        // host alone. A 3xx answer comes back as it is, and replyText reports it as a rejected
        // request.
        network->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
        return network;
    }();
    return *manager;
}

// One request as a transfer (Runtime/HttpTransfer.h), its answer read as the client reads it.
class NetworkRequest final : public PendingStep {
public:
    // The completion captures just `done`, not this object, and response() is static, so handling
    // an answer needs nothing from the step itself.
    NetworkRequest(const MessagesRequest& request, std::function<void(MessagesResponse)> done,
                   std::chrono::milliseconds idleTimeout, std::chrono::milliseconds totalTimeout) {
        QNetworkRequest networkRequest(request.url);
        // Keeps the answer out of any network cache.
        networkRequest.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
        for (const auto& [name, value] : request.headers) networkRequest.setRawHeader(name, value);
        const TransferLimits limits{maximumReplyBytes, idleTimeout, totalTimeout};
        transfer_ = std::make_unique<Transfer>(sharedNetwork(), networkRequest, QByteArrayLiteral("POST"), request.body,
                                               limits, [done = std::move(done)](TransferResult result) {
                                                   done(response(std::move(result)));
                                               });
    }

private:
    // Sorts a transfer's end into what SendRun::answered distinguishes: an answer with a status,
    // an answer that is too large, or a transportError when there is no answer to read.
    static MessagesResponse response(TransferResult result) {
        using Failure = TransferResult::Failure;
        MessagesResponse response;
        switch (result.failure) {
        case Failure::none:
        // A damaged body still arrives with its status and headers. It is passed on with cutShort
        // set, so that a 429 or 500 can be retried although its text is incomplete.
        case Failure::damaged:
            response.status = result.status;
            response.body = std::move(result.body);
            response.cutShort = result.failure == Failure::damaged;
            if (auto retryAfter = result.header("retry-after"))
                response.retryAfter = QString::fromLatin1(*retryAfter).trimmed();
            break;
        case Failure::timedOut: response.transportError = "The request timed out."; break;
        case Failure::tooLarge:
            // The body was given up for its size, so none is passed on. answered() checks tooLarge
            // before it looks at the status, so the stand-by 200 does not lead to an empty body
            // being parsed.
            response.status = result.status.value_or(200);
            response.tooLarge = true;
            break;
        case Failure::network:
        case Failure::notStored:
        case Failure::cancelled: response.transportError = result.errorText.toStdString(); break;
        }
        return response;
    }

    // Destroying the transfer aborts the request without its completion.
    std::unique_ptr<Transfer> transfer_;
};

// A wait as a pending step. It owns its timer, so dropping the step drops the timer too.
class TimerStep final : public PendingStep {
public:
    TimerStep(TimerSource& source, double seconds, std::function<void()> done)
        : timer_(source.makeTimer([done = std::move(done)] { done(); })) {
        timer_->start(delayFromSeconds(seconds));
    }

private:
    std::unique_ptr<SingleShotTimer> timer_;
};

} // namespace

// The returned function keeps the two timeouts by value and makes a new NetworkRequest for each
// call, so one transport serves all attempts of a run and copies of the client.
LookAssistantClient::Transport LookAssistantClient::networkTransport(std::chrono::milliseconds idleTimeout,
                                                                     std::chrono::milliseconds totalTimeout) {
    return [idleTimeout, totalTimeout](const MessagesRequest& request, std::function<void(MessagesResponse)> done) {
        return std::unique_ptr<PendingStep>(
            std::make_unique<NetworkRequest>(request, std::move(done), idleTimeout, totalTimeout));
    };
}

// The timer source is captured by reference and must outlive the returned function and the clients
// that hold it.
LookAssistantClient::Wait LookAssistantClient::timerWait(TimerSource& source) {
    return [&source](double seconds, std::function<void()> done) {
        return std::unique_ptr<PendingStep>(std::make_unique<TimerStep>(source, seconds, std::move(done)));
    };
}

// The address is read from the settings here, once. A later change of the setting reaches new
// clients but not this one, unless its baseURL is assigned.
LookAssistantClient::LookAssistantClient(std::string apiKey, std::string model, std::string effort)
    : apiKey(std::move(apiKey)), model(std::move(model)), effort(std::move(effort)),
      baseURL(messagesBaseURL(QSettings())), transport(networkTransport()), wait(timerWait()) {}

// MARK: - Body and reply

JSONValue LookAssistantClient::requestBody(const std::string& system, const std::vector<JSONValue>& messages,
                                           const JSONValue& schema, int maxTokens) const {
    // Two cache breakpoints are set: one after the system prompt and one on the last block of the
    // last message. The next turn of a conversation can then reuse the part that has not changed.
    // cacheMarkingLastBlock works on a copy, so the caller's messages stay unmarked and old marks
    // don't pile up from turn to turn.
    JSONValue systemBlock = withCacheControl(textBlock(system));
    return {{"model", model},
            {"max_tokens", maxTokens},
            {"fallbacks", "default"},
            {"system", JSONValue::array({systemBlock})},
            {"messages", JSONValue(cacheMarkingLastBlock(messages))},
            {"output_config", {{"effort", effort}, {"format", {{"type", "json_schema"}, {"schema", schema}}}}}};
}

// Judges one answer without side effects. Status 200 leads to a reply or to one of refused,
// truncated and unreadableReply; other statuses are sorted by number. `attempt` serves just to
// name the wait in the message of a 429.
std::variant<LookAssistantReplyText, LookAssistantError>
LookAssistantClient::replyText(const QByteArray& data, int status, const std::optional<QString>& retryAfter,
                               int attempt) {
    // Stays empty when the text does not parse. That is an error for status 200, while for other
    // statuses errorMessage then falls back to the raw bytes.
    std::optional<JSONValue> body;
    try {
        body = parseJSONValue(std::string_view(data.constData(), std::size_t(data.size())));
    } catch (const std::exception&) {
    }

    if (status == 200) {
        if (!body) return LookAssistantError::unreadableReply("the response wasn't JSON");
        // The stop reason is looked at before the content, because a refused or cut-off reply can
        // hold no text or half a recipe, and would otherwise be reported as unreadable.
        if (auto stop = member(*body, "stop_reason"); stop && stop->is_string()) {
            const std::string reason = stop->get<std::string>();
            if (reason == "refusal") {
                std::string explanation;
                if (auto details = member(*body, "stop_details"))
                    if (auto text = member(*details, "explanation"); text && text->is_string())
                        explanation = text->get<std::string>();
                return LookAssistantError::refused(explanation);
            }
            if (reason == "max_tokens") return LookAssistantError::truncated();
        }
        auto content = member(*body, "content");
        if (!content || !content->is_array()) return LookAssistantError::unreadableReply("no content");
        // Searches from the end, so the last text block wins: with blocks of type "text", "other",
        // "text" the third is taken. The pointer leads into *content, which must therefore stay in
        // place until the text has been read.
        const JSONValue* textBlock = nullptr;
        for (auto it = content->rbegin(); it != content->rend(); ++it) {
            if (auto type = member(*it, "type"); type && type->is_string() && *type == "text") {
                textBlock = &*it;
                break;
            }
        }
        if (!textBlock) return LookAssistantError::unreadableReply("no text block");
        auto text = member(*textBlock, "text");
        if (!text || !text->is_string()) return LookAssistantError::unreadableReply("no text block");
        LookAssistantUsage usage;
        // Without "usage" all counts stay 0, and a count that is absent or no number reads as 0,
        // so missing statistics do not spoil a good reply.
        if (auto counts = member(*body, "usage")) {
            usage.input = intMember(*counts, "input_tokens");
            usage.cacheWrite = intMember(*counts, "cache_creation_input_tokens");
            usage.cacheRead = intMember(*counts, "cache_read_input_tokens");
            usage.output = intMember(*counts, "output_tokens");
        }
        // `text` is a copy made by member(), so moving the content out does not disturb it. The
        // blocks are kept beside the text so that a follow-up request can send them back as the
        // assistant's turn.
        return LookAssistantReplyText{std::move(*content), text->get<std::string>(), usage};
    }

    std::string message = errorMessage(data, body);
    if (status == 401 || status == 403) return LookAssistantError::invalidAPIKey(message);
    // A retry-after of "2.5" is shown as "Retry after 3s." and one of "3600" as "Retry after
    // 60s.". Without the header no wait is named.
    if (status == 429) {
        // The wait this client keeps to, not the header's text (a date, or a day's worth of seconds).
        if (retryAfter)
            message = "Retry after " + std::to_string(int(std::ceil(retryDelay(status, retryAfter, attempt)))) + "s. " +
                      message;
        return LookAssistantError::rateLimited(message);
    }
    // Must come before the comparison with 500, or an overloaded service would be reported as a
    // plain server error.
    if (status == 529) return LookAssistantError::overloaded(message);
    // Takes all that is left below 500, including redirects and the 0 that stands for a missing
    // status. The number goes into the text because this kind is made from a message alone.
    if (status < 500) return LookAssistantError::badRequest(std::to_string(status) + " " + message);
    return LookAssistantError::server(status, message);
}

// Seconds to wait after failed attempt number `attempt`, counted from 1: 2, 4, 8, 16, 32, then 60
// from the sixth on. For a 429 a numeric retry-after takes precedence, so "7" waits 7 and "0"
// waits 0. A date, a negative number or "inf" falls back to the doubling delay. The cap of 60
// holds for both.
double LookAssistantClient::retryDelay(int status, const std::optional<QString>& retryAfter, int attempt) {
    double delay = std::pow(2.0, attempt);
    if (status == 429 && retryAfter) {
        bool isNumber = false;
        const double asked = retryAfter->trimmed().toDouble(&isNumber);
        if (isNumber && std::isfinite(asked) && asked >= 0) delay = asked;
    }
    return std::min(delay, 60.0);
}

// MARK: - Sending

namespace {

using Outcome = std::variant<LookAssistantReplyText, LookAssistantFailure>;

// One send from its first attempt to its completion; keeps itself alive while a step is pending.
class SendRun : public std::enable_shared_from_this<SendRun> {
public:
    // The client is held by value, so the caller may change or destroy its own while the send
    // runs.
    SendRun(LookAssistantClient client, CancelTokenPtr token, std::function<void(Outcome)> done)
        : client_(std::move(client)), token_(std::move(token)), done_(std::move(done)) {}

    void start(const std::string& system, const std::vector<JSONValue>& messages, const JSONValue& schema,
               int maxTokens) {
        // The run owns itself from here on, since sendText drops its pointer on return. finish()
        // breaks the cycle, so a path that ended without it would leak the run.
        self_ = shared_from_this();
        if (token_) {
            // Connected before isCancelled() is read, so a cancel falls either to the signal or to
            // the check. The callback holds a weak pointer, so a long-lived token does not keep a
            // finished run alive.
            cancelConnection_ = QObject::connect(token_.get(), &CancelToken::cancelled, token_.get(),
                                                 [weak = weak_from_this()] {
                                                     if (auto run = weak.lock()) run->finish(LookAssistantFailure::cancelled());
                                                 });
        }
        if (token_ && token_->isCancelled()) return finish(LookAssistantFailure::cancelled());

        const QString base = client_.baseURL.trimmed();
        if (base.isEmpty())
            return finish(LookAssistantFailure::transport(
                std::string("No address is set for the AI service. Set “") + messagesBaseURLKey +
                "” in Pluff’s settings to the service’s https address."));
        // Checked before the headers are filled in, so the key is not put into a request for an
        // address that is not permitted.
        const auto permitted = permittedServiceURL(base);
        if (!permitted)
            return finish(LookAssistantFailure::transport(
                std::string("The AI service address in “") + messagesBaseURLKey +
                "” must use https (or http to this computer), so nothing was sent."));

        QUrl url = *permitted;
        // Trailing slashes go first, so a base path of "/proxy/" gives "/proxy/v1/messages" and an
        // empty one gives "/v1/messages", without a double slash.
        QString path = url.path();
        while (path.endsWith(QLatin1Char('/'))) path.chop(1);
        url.setPath(path + QStringLiteral("/v1/messages"));
        request_.url = url;
        request_.headers = {{"content-type", "application/json"},
                            {"x-api-key", QByteArray::fromStdString(client_.apiKey)},
                            {"anthropic-version", "2026-10-21"},
                            {"anthropic-beta", "server-side-fallback-2026-07-01"}};
        // dump() throws when a string is not valid UTF-8. The exception becomes a failure here, so
        // the caller still gets its completion.
        try {
            request_.body = QByteArray::fromStdString(client_.requestBody(system, messages, schema, maxTokens).dump());
        } catch (const std::exception& e) {
            return finish(LookAssistantFailure::transport(std::string("The request couldn't be written: ") + e.what()));
        }
        attempt();
    }

private:
    // Sends request_ as it stands, for the first try and for each retry. Assigning pending_ also
    // releases the wait that led here.
    void attempt() {
        if (finished_) return;
        // Completions go through the event loop, so a finished step is never destroyed from inside
        // its own callback.
        pending_ = client_.transport(request_, [weak = weak_from_this()](MessagesResponse response) {
            // The weak pointer is locked when the queued call runs, not when it is posted, so an
            // answer that arrives after a cancel finds no run or a finished one and is dropped.
            runOnMainThread([weak, response = std::move(response)]() mutable {
                if (auto run = weak.lock()) run->answered(std::move(response));
            });
        });
    }

    // The order of the checks matters: a transport error has no status, an oversized answer has no
    // body, and a shortened 200 would otherwise be reported as bad JSON. These three end the send
    // at once; retries are for errors that replyText has read from a status.
    void answered(MessagesResponse response) {
        if (finished_) return;
        if (response.transportError) return finish(LookAssistantFailure::transport(*response.transportError));
        if (response.tooLarge)
            return finish(LookAssistantFailure::of(LookAssistantError::unreadableReply("the reply was larger than 10 MB")));
        const int status = response.status.value_or(0);
        // A cut error still says what its status says, and is retried as it asks.
        if (response.cutShort && status == 200)
            return finish(LookAssistantFailure::of(LookAssistantError::unreadableReply("the reply was cut short")));
        // attempt_ goes both here and to retryDelay below, so the wait named in the error text is
        // the one kept.
        auto read = LookAssistantClient::replyText(response.body, status, response.retryAfter, attempt_);
        if (auto* text = std::get_if<LookAssistantReplyText>(&read)) return finish(std::move(*text));
        auto& error = std::get<LookAssistantError>(read);
        // attempt_ counts requests made, including this one. With maximumAttempts at 3 and no
        // retry-after, the third failure is final, after waits of 2 and 4 seconds.
        if (attempt_ < client_.maximumAttempts && error.isRetryable()) {
            const double delay = LookAssistantClient::retryDelay(status, response.retryAfter, attempt_);
            assistantLog().notice("The AI service answered " + std::to_string(status) + "; trying again in " +
                         std::to_string(int(std::ceil(delay))) + " s.");
            // The timer takes the place of the answered request in pending_, so a cancel during
            // the wait drops it in the same way. attempt_ goes up after the wait, since the delay
            // belongs to the attempt that failed.
            pending_ = client_.wait(delay, [weak = weak_from_this()] {
                runOnMainThread([weak] {
                    if (auto run = weak.lock()) {
                        ++run->attempt_;
                        run->attempt();
                    }
                });
            });
            return;
        }
        finish(LookAssistantFailure::of(error));
    }

    // The single way out. A cancel and an answer may both arrive; the first one wins and later
    // calls do nothing.
    void finish(Outcome outcome) {
        if (finished_) return;
        finished_ = true;
        // Ends what is still under way: a request in flight is aborted without its completion, and
        // a waiting timer is dropped.
        pending_.reset();
        QObject::disconnect(cancelConnection_);
        if (auto* failure = std::get_if<LookAssistantFailure>(&outcome)) {
            // A server may echo what it was sent; the key never reaches a message.
            failure->transportMessage = replaced(failure->transportMessage, client_.apiKey);
            // Rebuilt just when the key was found in the message. This happens before the log line
            // below, so the log gets the cleaned text too.
            if (failure->error) {
                LookAssistantError& error = *failure->error;
                const std::string message = replaced(error.message(), client_.apiKey);
                if (message != error.message()) error = rewritten(error, message);
            }
            if (!failure->isCancelled()) assistantLog().notice("An AI request failed: " + failure->description());
        }
        // `done` and the outcome are moved into the posted call, which therefore needs nothing
        // from this run after self_ is released.
        runOnMainThread([done = std::move(done_), outcome = std::move(outcome)]() mutable { done(std::move(outcome)); });
        self_.reset(); // last: may end this run
    }

    // Makes the same kind of error with another message, keeping the status of a server error. The
    // default covers noAPIKey and truncated, whose descriptions use no message.
    static LookAssistantError rewritten(const LookAssistantError& error, std::string message) {
        using Case = LookAssistantError::Case;
        switch (error.kind()) {
        case Case::invalidAPIKey: return LookAssistantError::invalidAPIKey(std::move(message));
        case Case::rateLimited: return LookAssistantError::rateLimited(std::move(message));
        case Case::overloaded: return LookAssistantError::overloaded(std::move(message));
        case Case::server: return LookAssistantError::server(error.status(), std::move(message));
        case Case::badRequest: return LookAssistantError::badRequest(std::move(message));
        case Case::refused: return LookAssistantError::refused(std::move(message));
        case Case::unreadableReply: return LookAssistantError::unreadableReply(std::move(message));
        default: return error;
        }
    }

    LookAssistantClient client_;
    CancelTokenPtr token_;
    std::function<void(Outcome)> done_;
    std::shared_ptr<SendRun> self_; // while the send runs
    MessagesRequest request_;
    // The request in flight or the wait before the next one; null before the first attempt and
    // after finish().
    std::unique_ptr<PendingStep> pending_;
    QMetaObject::Connection cancelConnection_;
    // Number of the current attempt, from 1, as retryDelay expects.
    int attempt_ = 1;
    bool finished_ = false;
};

} // namespace

// Returns without waiting for the answer. `system`, `messages` and `schema` need to live just for
// this call, because start() writes them into the request body before it returns. `done` must hold
// a callable, as it is called without a check; `token` may be null.
void LookAssistantClient::sendText(const std::string& system, const std::vector<JSONValue>& messages,
                                   const JSONValue& schema, int maxTokens, CancelTokenPtr token,
                                   std::function<void(Outcome)> done) const {
    auto run = std::make_shared<SendRun>(*this, std::move(token), std::move(done));
    run->start(system, messages, schema, maxTokens);
}

} // namespace pluff
