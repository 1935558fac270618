#pragma once
// A stock-photo client on a session of its own, pointed at a fake server on 127.0.0.1, with a
// clock the test moves.

#include "Pluff/Unsplash/UnsplashClient.h"

#include "tests/Pluff/Unsplash/UnsplashTestSupport.h"
#include "tests/Support/FakeHttpServer.h"
#include "tests/Support/QtEventLoop.h"

#include <zlib.h>

#include <memory>

namespace pluff::test {

inline HttpResponse jsonResponse(const Json& json, int status = 200) {
    HttpResponse response;
    response.status = status;
    response.body = QByteArray::fromStdString(dumpJson(json));
    return response;
}

// A page of `count` photos whose files live on `imageBase`.
inline HttpResponse pageResponse(int count = 2, const QString& imageBase = QStringLiteral("https://images.unsplash.com")) {
    std::vector<Json> photos;
    for (int i = 0; i < count; ++i) photos.push_back(unsplashPhotoJson(numbered("p", i), imageBase));
    return jsonResponse(unsplashPageJson(photos));
}

// The bytes as one gzip member, at the best compression.
inline QByteArray gzipped(const QByteArray& data) {
    z_stream stream{};
    deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY);
    QByteArray out(qsizetype(deflateBound(&stream, uLong(data.size()))), Qt::Uninitialized);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
    stream.avail_in = uInt(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = uInt(out.size());
    deflate(&stream, Z_FINISH);
    out.resize(qsizetype(stream.total_out));
    deflateEnd(&stream);
    return out;
}

// `size` zero bytes as gzip: about a thousandth of that on the wire.
inline QByteArray gzipBomb(qsizetype size) { return gzipped(QByteArray(size, '\0')); }

struct ClientFixture {
    QCoreApplication& app = coreApp(); // before any network object
    FakeHttpServer server;
    std::unique_ptr<QNetworkAccessManager> network = makeUnsplashNetwork();
    std::optional<QString> key = QStringLiteral("test-access-key");
    std::chrono::steady_clock::time_point now{std::chrono::hours(1)};
    std::optional<QUrl> apiBase; // none: the fake server's
    std::unique_ptr<UnsplashClient> client;

    explicit ClientFixture(TransferLimits limits = {UnsplashClient::maximumReplyBytes}) {
        UnsplashClient::Options options;
        options.network = network.get();
        options.accessKey = [this] { return key; };
        options.apiBase = [this] { return std::optional<QUrl>(apiBase.value_or(QUrl(server.baseURL()))); };
        options.clock = [this] { return now; };
        options.limits = limits;
        client = std::make_unique<UnsplashClient>(std::move(options));
    }

    UnsplashSearchOutcome search(UnsplashSearchRequest request = {QStringLiteral("cats")}) {
        std::optional<UnsplashSearchOutcome> outcome;
        QObject context;
        client->search(request, &context, [&](UnsplashSearchOutcome result) { outcome = std::move(result); });
        runEventsUntil([&] { return outcome.has_value(); }, std::chrono::seconds(20));
        return outcome.value_or(UnsplashSearchOutcome(UnsplashError::unavailable));
    }
};

inline bool isError(const UnsplashSearchOutcome& outcome, UnsplashError error) {
    const auto* failed = std::get_if<UnsplashError>(&outcome);
    return failed && *failed == error;
}

} // namespace pluff::test
