#pragma once
// The application's one connection to the stock-photo service's API: photo searches one page at
// a time, download reports, and a five-minute back-off when the service says the hourly allowance
// is nearly spent.
//
// - A search is GET <API base>/search/photos with, in this order, "query" (as given, untrimmed),
//   "page", "per_page" = "30", "content_filter" = "high", then "orientation", "order_by" =
//   "latest" and "color" when they are not the default; every value percent-encoded. Requests
//   carry "Authorization: Client-ID <key>" and "Accept-Version: v1"; without a key, or without a
//   permitted API base, nothing is sent and the search is `unavailable`.
// - Back-off: an answer whose "X-Ratelimit-Remaining" is below 2, or a 403 or 429, makes every
//   search in the next 300 s fail at once with `busy`, nothing sent. The clock is injected.
// - Answers: 200–299 decode as a page (`unavailable` when they do not, no partial page); 403,
//   429 and 500 and above are `busy`; anything else (a refused key, a redirect, which is never
//   followed) is `unavailable`; a transfer that failed before an answer came, or timed out, is
//   `offline`; an answer cut short, with a damaged compression or above 10 MiB (however it was
//   compressed; reading stops there) is `unavailable`.
// - Download reports go only to links with the API base's scheme, host and port, with the key,
//   and report nothing back.
// - The key and the request headers are never logged.
// - Main thread. Completions run later, once, on the main thread, and not at all when their
//   context object is gone.

#include "Pluff/Unsplash/UnsplashNetwork.h"
#include "Pluff/Unsplash/UnsplashPhoto.h"

#include <QNetworkRequest>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <optional>
#include <variant>

namespace pluff {

using UnsplashSearchOutcome = std::variant<UnsplashSearchResults, UnsplashError>;

struct UnsplashSearchRequest {
    QString query;
    int page = 1;
    UnsplashOrientation orientation = UnsplashOrientation::any;
    UnsplashSort sort = UnsplashSort::relevant;
    UnsplashColor color = UnsplashColor::any;
};

struct UnsplashClientOptions {
    QNetworkAccessManager* network = nullptr; // none: the shared session
    // The access key; none: the settings' (UnsplashConfiguration.h), read anew for every request.
    std::function<std::optional<QString>()> accessKey;
    // The API base; none: the settings'.
    std::function<std::optional<QUrl>()> apiBase;
    std::function<std::chrono::steady_clock::time_point()> clock; // none: the steady clock
    TransferLimits limits{qint64(10) << 20};
};

class UnsplashClient : public QObject {
    Q_OBJECT
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    static constexpr std::chrono::seconds backOffTime{300};
    static constexpr int pageSize = 30;
    static constexpr qint64 maximumReplyBytes = qint64(10) << 20;

    using Options = UnsplashClientOptions;

    // The application's client on the shared session, made on first use.
    static UnsplashClient& shared();
    explicit UnsplashClient(Options options = {}, QObject* parent = nullptr);
    ~UnsplashClient() override;

    QNetworkAccessManager& network() const { return *m_network; }
    // Whether a key is configured; sends nothing and leaves the back-off alone.
    bool hasAccessKey() const;
    // A GET of the link with the key's headers; none without a key.
    std::optional<QNetworkRequest> request(const QUrl& link) const;
    // The search link, or none without a permitted API base.
    std::optional<QUrl> searchURL(const UnsplashSearchRequest& search) const;

    void search(const UnsplashSearchRequest& search, QObject* context, std::function<void(UnsplashSearchOutcome)> done);
    void trackDownload(const UnsplashPhoto& photo);

    // The end of the back-off, when one is in force or was.
    std::optional<std::chrono::steady_clock::time_point> busyUntil() const { return m_busyUntil; }

private:
    std::chrono::steady_clock::time_point now() const;
    UnsplashSearchOutcome outcome(const TransferResult& result);

    Options m_options;
    QNetworkAccessManager* m_network;
    std::optional<std::chrono::steady_clock::time_point> m_busyUntil;
};

// The "X-Ratelimit-Remaining" value: an optional sign and decimal digits; none for anything else.
std::optional<long long> remainingRequests(const QByteArray& value);

} // namespace pluff
