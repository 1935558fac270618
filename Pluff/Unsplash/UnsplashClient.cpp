/*
 * Sends photo searches and download notices to the service and turns each search reply into photos
 * or an error. A search passes the back-off check, gets its address and key, runs as a `Transfer`
 * and is judged by `outcome`, whose result reaches the caller through the event queue.
 * `m_busyUntil` links one search to the next: `outcome` sets it when the allowance runs low or the
 * service refuses, and `search` sends nothing until that time has passed.
 */
#include "Pluff/Unsplash/UnsplashClient.h"

#include "Pluff/Unsplash/UnsplashConfiguration.h"
#include "PluffCore/Base/Log.h"

#include <QUrlQuery>

#include <charconv>

namespace pluff {

namespace {

// Only the value is encoded ("red & blue" becomes "red%20%26%20blue"), so `name` must already be
// fit for a query.
void appendItem(QByteArray& query, const char* name, const QString& value) {
    if (!query.isEmpty()) query += '&';
    query += name;
    query += '=';
    query += QUrl::toPercentEncoding(value);
}

} // namespace

// Accepts a whole number with an optional sign and blanks around it: " 12 " gives 12 and "+5"
// gives 5, while "5x", a lone sign and a value too large for the type give none.
std::optional<long long> remainingRequests(const QByteArray& value) {
    const QByteArray text = value.trimmed();
    if (text.isEmpty()) return std::nullopt;
    const char* begin = text.constData();
    const char* end = begin + text.size();
    bool negative = false;
    // `from_chars` doesn't accept a leading plus, so the sign is taken off by hand.
    if (*begin == '+' || *begin == '-') {
        negative = *begin == '-';
        ++begin;
    }
    if (begin == end) return std::nullopt;
    long long count = 0;
    auto [stop, error] = std::from_chars(begin, end, count);
    // With the sign gone, `from_chars` would still accept a second minus, so "--5" is refused
    // here.
    if (error != std::errc() || stop != end || *begin == '-') return std::nullopt;
    return negative ? -count : count;
}

UnsplashClient& UnsplashClient::shared() {
    static auto* client = new UnsplashClient();
    return *client;
}

UnsplashClient::UnsplashClient(Options options, QObject* parent)
    : QObject(parent), m_options(std::move(options)),
      m_network(m_options.network ? m_options.network : &unsplashNetwork()) {
    // Both defaults are functions that ask the settings at each use, not values fixed when the
    // client is made.
    if (!m_options.accessKey) m_options.accessKey = [] { return unsplashAccessKey(unsplashSettings()); };
    if (!m_options.apiBase) m_options.apiBase = [] { return unsplashAPIBaseURL(unsplashSettings()); };
}

UnsplashClient::~UnsplashClient() = default;

// Back-off times are compared on a steady clock, so changing the system time neither shortens nor
// extends them.
std::chrono::steady_clock::time_point UnsplashClient::now() const {
    return m_options.clock ? m_options.clock() : std::chrono::steady_clock::now();
}

bool UnsplashClient::hasAccessKey() const { return m_options.accessKey().has_value(); }

// Without a key there is no request at all; searches and download notices both get their headers
// here.
std::optional<QNetworkRequest> UnsplashClient::request(const QUrl& link) const {
    const auto key = m_options.accessKey();
    if (!key) return std::nullopt;
    QNetworkRequest request(link);
    request.setRawHeader("Authorization", "Client-ID " + key->toUtf8());
    request.setRawHeader("Accept-Version", "v1");
    return request;
}

std::optional<QUrl> UnsplashClient::searchURL(const UnsplashSearchRequest& search) const {
    auto base = m_options.apiBase();
    if (!base) return std::nullopt;
    QUrl url = *base;
    // Trailing slashes go first, so a base path of "/api/" gives "/api/search/photos" without a
    // double slash.
    QString path = url.path();
    while (path.endsWith(QLatin1Char('/'))) path.chop(1);
    url.setPath(path + QStringLiteral("/search/photos"));
    QByteArray query;
    appendItem(query, "query", search.query);
    appendItem(query, "page", QString::number(search.page));
    appendItem(query, "per_page", QString::number(pageSize));
    appendItem(query, "content_filter", QStringLiteral("high"));
    // Orientation, order and colour are sent only when they differ from the default choice.
    if (search.orientation != UnsplashOrientation::any)
        appendItem(query, "orientation", QString::fromLatin1(apiValue(search.orientation)));
    if (search.sort == UnsplashSort::latest) appendItem(query, "order_by", QStringLiteral("latest"));
    if (search.color != UnsplashColor::any) appendItem(query, "color", QString::fromLatin1(apiValue(search.color)));
    // The query is plain ASCII by now, since `appendItem` encoded the values; strict mode keeps
    // those escapes as they are.
    url.setQuery(QString::fromLatin1(query), QUrl::StrictMode);
    url.setFragment(QString());
    return url;
}

void UnsplashClient::search(const UnsplashSearchRequest& search, QObject* context,
                            std::function<void(UnsplashSearchOutcome)> done) {
    // The result is dropped if `context` is destroyed before delivery. A null `context` would look
    // the same, so callers must pass a living object to get an answer.
    QPointer<QObject> guard(context);
    auto finish = [this, guard, done = std::move(done)](UnsplashSearchOutcome outcome) {
        // Always later, so callers see one order whatever the cause.
        QMetaObject::invokeMethod(
            this, [guard, done, outcome = std::move(outcome)] { if (guard) done(outcome); }, Qt::QueuedConnection);
    };
    // The time is never cleared; once it has passed, the comparison simply lets searches through
    // again.
    if (m_busyUntil && *m_busyUntil > now()) {
        logs::unsplash().info("Search skipped: backing off from the rate limit");
        return finish(UnsplashError::busy);
    }
    const auto url = searchURL(search);
    const auto request = url ? this->request(*url) : std::nullopt;
    if (!request) return finish(UnsplashError::unavailable);
    // The transfer is a child of the client, so it can't outlive the `this` its callback uses.
    auto* transfer = new Transfer(
        *m_network, *request, m_options.limits,
        [this, finish = std::move(finish)](TransferResult result) { finish(outcome(result)); }, {}, this);
    transfer->setDeleteWhenDone();
}

UnsplashSearchOutcome UnsplashClient::outcome(const TransferResult& result) {
    switch (result.failure) {
    case TransferResult::Failure::none: break;
    case TransferResult::Failure::tooLarge:
        logs::unsplash().error("Couldn't read the search response: it is larger than 10 MiB");
        return UnsplashError::unavailable;
    case TransferResult::Failure::damaged:
        // The service answered: its connection works, the answer does not.
        logs::unsplash().error("Couldn't read the search response: it was cut short or its compression is damaged");
        return UnsplashError::unavailable;
    case TransferResult::Failure::timedOut:
    case TransferResult::Failure::network:
    case TransferResult::Failure::notStored:
    case TransferResult::Failure::cancelled:
        logs::unsplash().error("Search failed: URL error " + std::to_string(result.networkError));
        return UnsplashError::offline;
    }
    // The transfer ended without a failure but brought no HTTP status, so there is nothing to
    // judge.
    if (!result.status) return UnsplashError::unavailable;
    const int status = *result.status;
    const auto header = result.header("X-Ratelimit-Remaining");
    const auto remaining = header ? remainingRequests(*header) : std::nullopt;
    logs::unsplash().info("Search returned status " + std::to_string(status) + ", " +
                          std::to_string(remaining.value_or(-1)) + " requests left this hour");
    // Below 2 left: rest before the allowance is spent (a missing or unreadable count starts nothing).
    if (remaining && *remaining < 2) m_busyUntil = now() + backOffTime;
    // A good reply with 1 request left still delivers its photos; it is the next search that gets
    // `busy`.
    if (status >= 200 && status <= 299) {
        // The decoder reports an unusable body by throwing; that ends here as an error value, so
        // nothing is thrown into the transfer's callback.
        try {
            return decodeUnsplashSearchResults(std::string_view(result.body.constData(), std::size_t(result.body.size())));
        } catch (const std::exception& e) {
            logs::unsplash().error(std::string("Couldn't read the search response: ") + e.what());
            return UnsplashError::unavailable;
        }
    }
    // A refusal starts the rest period even when the remaining count is missing or still high.
    if (status == 403 || status == 429) {
        m_busyUntil = now() + backOffTime;
        return UnsplashError::busy;
    }
    // A server error such as 503 is reported as `busy` but starts no rest by itself, so the next
    // search may go out at once. Other statuses, such as 404, count as `unavailable`.
    return status >= 500 ? UnsplashError::busy : UnsplashError::unavailable;
}

void UnsplashClient::trackDownload(const UnsplashPhoto& photo) {
    const QUrl link = photo.links.downloadLocation;
    const auto base = m_options.apiBase();
    // The link comes from the photo's data and the request carries the access key, so it goes out
    // only when the link has the origin of the configured API base.
    if (!base || !hasOriginOf(link, *base)) return;
    const auto request = this->request(link);
    if (!request) return;
    // Nothing is read from the answer.
    auto* transfer = new Transfer(*m_network, *request, m_options.limits, [](TransferResult) {}, {}, this);
    transfer->setDeleteWhenDone();
}

} // namespace pluff
