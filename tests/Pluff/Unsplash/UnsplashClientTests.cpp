// The stock-photo client against a fake service: what a search sends, how answers and failures
// read, the rate-limit back-off on a clock the test moves, and the download reports.

#include "tests/Pluff/Unsplash/UnsplashClientTestSupport.h"
#include "tests/Support/ManualTimers.h"

#include <QTcpServer>

#include <gtest/gtest.h>


namespace pluff {
namespace {

using namespace std::chrono_literals;
using test::isError;

// A list rather than a map, so a comparison also checks the order of the items.
QList<std::pair<QString, QString>> items(std::initializer_list<std::pair<const char*, const char*>> list) {
    QList<std::pair<QString, QString>> result;
    for (const auto& [name, value] : list) result.append({QString::fromUtf8(name), QString::fromUtf8(value)});
    return result;
}

TEST(UnsplashClient, SendsTheQueryItemsInOrderWithTheKeysHeaders) {
    test::ClientFixture f;
    f.server.setResponder([](const test::HttpRequest&) { return test::pageResponse(); });
    // The spaces at the ends, the & and the + have to reach the server as written; a plus left
    // unescaped could be read as a space, and a bare & would start a new item.
    const auto plain = f.search({QStringLiteral(" cats & dogs+1 ")});
    ASSERT_TRUE(std::holds_alternative<UnsplashSearchResults>(plain));
    EXPECT_EQ(std::get<UnsplashSearchResults>(plain).results.size(), 2u);
    f.search({QStringLiteral("cats"), 3, UnsplashOrientation::squarish, UnsplashSort::latest,
              UnsplashColor::blackAndWhite});

    ASSERT_EQ(f.server.requests().size(), 2u);
    const test::HttpRequest& first = f.server.requests()[0];
    EXPECT_EQ(first.method, "GET");
    EXPECT_EQ(first.path(), QStringLiteral("/search/photos"));
    EXPECT_EQ(first.queryItems(),
              items({{"query", " cats & dogs+1 "}, {"page", "1"}, {"per_page", "30"}, {"content_filter", "high"}}));
    EXPECT_EQ(first.headers.value("authorization"), "Client-ID test-access-key");
    EXPECT_EQ(first.headers.value("accept-version"), "v1");
    EXPECT_EQ(f.server.requests()[1].queryItems(),
              items({{"query", "cats"}, {"page", "3"}, {"per_page", "30"}, {"content_filter", "high"},
                     {"orientation", "squarish"}, {"order_by", "latest"}, {"color", "black_and_white"}}));
}

TEST(UnsplashClient, FewRemainingRequestsBackOffForFiveMinutes) {
    test::ClientFixture f;
    QByteArray remaining = "1";
    f.server.setResponder([&](const test::HttpRequest&) {
        auto response = test::pageResponse();
        response.headers.emplaceBack("X-Ratelimit-Remaining", remaining);
        return response;
    });
    EXPECT_TRUE(std::holds_alternative<UnsplashSearchResults>(f.search())) << "the page still comes";
    // The client reads the time through f.now. The back-off began at the answer and lasts 300
    // seconds: at 299 a search is refused without a request, and one second later the next goes
    // out.
    f.now += 299s;
    EXPECT_TRUE(isError(f.search(), UnsplashError::busy));
    EXPECT_EQ(f.server.requests().size(), 1u) << "nothing is sent while backing off";
    f.now += 1s;
    remaining = "2";
    EXPECT_TRUE(std::holds_alternative<UnsplashSearchResults>(f.search()));
    EXPECT_EQ(f.server.requests().size(), 2u);
    // Two remaining is enough to go on, and text that is no whole number is treated as if it said
    // nothing. The requests add up to 2 + 4 = 6.
    for (const QByteArray& text : {QByteArray("2"), QByteArray("many"), QByteArray("1.5"), QByteArray("")}) {
        remaining = text;
        EXPECT_TRUE(std::holds_alternative<UnsplashSearchResults>(f.search())) << text.toStdString();
    }
    EXPECT_EQ(f.server.requests().size(), 6u) << "none of those starts a back-off";
    // A negative number is below the threshold as well, so it starts a back-off. The first search
    // still gets its page; the second is refused.
    remaining = "-3";
    f.search();
    EXPECT_TRUE(isError(f.search(), UnsplashError::busy));
}

TEST(UnsplashClient, RemainingRequestsReadAsSignedDecimals) {
    EXPECT_EQ(remainingRequests("42"), 42);
    EXPECT_EQ(remainingRequests("+7"), 7);
    EXPECT_EQ(remainingRequests("-1"), -1);
    EXPECT_EQ(remainingRequests(" 3 "), 3);
    // The whole text has to be one decimal number: a sign needs digits after it, and trailing
    // letters, a fraction or a hex prefix give no value rather than the part that can be read.
    for (const char* bad : {"", "x", "1x", "--1", "+", "1.0", "0x10"}) EXPECT_FALSE(remainingRequests(bad)) << bad;
}

// Reading as busy and backing off are separate: 503 and 500 are busy, yet the next search is sent
// at once. backsOff is therefore checked by the number of requests, as the error alone cannot tell
// the two apart.
struct StatusCase {
    const char* name;
    int status;
    UnsplashError error;
    bool backsOff;
};

class UnsplashStatus : public ::testing::TestWithParam<StatusCase> {};

TEST_P(UnsplashStatus, ReadsAsItsFailure) {
    test::ClientFixture f;
    f.server.setResponder([](const test::HttpRequest&) {
        test::HttpResponse response;
        response.status = GetParam().status;
        response.body = R"({"errors":["no"]})";
        response.headers.emplaceBack("Location", "http://127.0.0.1:1/elsewhere");
        return response;
    });
    EXPECT_TRUE(isError(f.search(), GetParam().error));
    ASSERT_EQ(f.server.requests().size(), 1u) << "no redirect is followed";
    // The clock has not moved. If the status began a back-off, the second search ends inside the
    // client and the count stays at 1; otherwise this good page is fetched and the count becomes
    // 2.
    f.server.setResponder([](const test::HttpRequest&) { return test::pageResponse(); });
    f.search();
    EXPECT_EQ(f.server.requests().size(), GetParam().backsOff ? 1u : 2u);
}

INSTANTIATE_TEST_SUITE_P(Unsplash, UnsplashStatus,
                         ::testing::Values(StatusCase{"too_many", 429, UnsplashError::busy, true},
                                           StatusCase{"forbidden", 403, UnsplashError::busy, true},
                                           StatusCase{"unavailable", 503, UnsplashError::busy, false},
                                           StatusCase{"server_error", 500, UnsplashError::busy, false},
                                           StatusCase{"refused_key", 401, UnsplashError::unavailable, false},
                                           StatusCase{"redirect", 302, UnsplashError::unavailable, false},
                                           StatusCase{"bad_request", 400, UnsplashError::unavailable, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(UnsplashClient, AnUnreadablePageIsUnavailableAndAnUnreadablePhotoIsLeftOut) {
    test::ClientFixture f;
    Json noPages = test::unsplashPageJson({test::unsplashPhotoJson("a")});
    noPages.erase("total_pages");
    f.server.setResponder([&](const test::HttpRequest&) { return test::jsonResponse(noPages); });
    EXPECT_TRUE(isError(f.search(), UnsplashError::unavailable));
    // regression: one photo without a thumbnail emptied the whole search.
    Json noThumb = test::unsplashPageJson({test::unsplashPhotoJson("a"), test::unsplashPhotoJson("b")});
    // The damage is in the second photo only, so the search has to succeed with one result instead
    // of two.
    noThumb["results"][1]["urls"].erase("thumb");
    f.server.setResponder([&](const test::HttpRequest&) { return test::jsonResponse(noThumb); });
    const auto page = f.search();
    ASSERT_TRUE(std::holds_alternative<UnsplashSearchResults>(page));
    ASSERT_EQ(std::get<UnsplashSearchResults>(page).results.size(), 1u);
    EXPECT_EQ(std::get<UnsplashSearchResults>(page).results[0].id, "a");
    f.server.setResponder([](const test::HttpRequest&) {
        test::HttpResponse response;
        response.body = "not json";
        return response;
    });
    EXPECT_TRUE(isError(f.search(), UnsplashError::unavailable));
}

TEST(UnsplashClient, WithoutAKeyOrAPermittedBaseNothingIsSent) {
    test::ClientFixture f;
    // The client gets the key through a callback that reads this member, so clearing it works
    // after the client is built.
    f.key.reset();
    EXPECT_FALSE(f.client->hasAccessKey());
    EXPECT_TRUE(isError(f.search(), UnsplashError::unavailable));
    // The photo's links lie on the fake server, so the missing key is what has to hold the report
    // back.
    f.client->trackDownload(decodeUnsplashPhoto(dumpJson(test::unsplashPhotoJson("a", {}, f.server.baseURL()))));
    test::runEventsFor(100ms);
    EXPECT_TRUE(f.server.requests().empty());

    // The fixture replaces a missing base with the fake server's address, so a client without one
    // has to be built by hand.
    UnsplashClient::Options options;
    options.network = f.network.get();
    options.accessKey = [] { return std::optional<QString>(QStringLiteral("k")); };
    options.apiBase = [] { return std::optional<QUrl>(); };
    UnsplashClient noBase(options);
    EXPECT_TRUE(noBase.hasAccessKey());
    std::optional<UnsplashSearchOutcome> outcome;
    noBase.search({QStringLiteral("a")}, &noBase, [&](UnsplashSearchOutcome o) { outcome = o; });
    ASSERT_TRUE(test::runEventsUntil([&] { return outcome.has_value(); }));
    EXPECT_TRUE(isError(*outcome, UnsplashError::unavailable));
    EXPECT_TRUE(f.server.requests().empty());
}

TEST(UnsplashClient, ARefusedConnectionIsOffline) {
    // Port 0 lets the system pick a free port. The number is read before close(), since a closed
    // server reports 0, and afterwards nothing listens there, so the connection is refused.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
    const QString address = QStringLiteral("http://127.0.0.1:%1").arg(closed.serverPort());
    closed.close();
    test::ClientFixture f;
    UnsplashClient::Options options;
    options.network = f.network.get();
    options.accessKey = [] { return std::optional<QString>(QStringLiteral("k")); };
    options.apiBase = [address] { return std::optional<QUrl>(QUrl(address)); };
    UnsplashClient client(options);
    std::optional<UnsplashSearchOutcome> outcome;
    client.search({QStringLiteral("a")}, &client, [&](UnsplashSearchOutcome o) { outcome = o; });
    ASSERT_TRUE(test::runEventsUntil([&] { return outcome.has_value(); }, 5s));
    EXPECT_TRUE(isError(*outcome, UnsplashError::offline));
}

TEST(UnsplashClient, ASilentServerIsOfflineAtTheIdleTimeOut) {
    test::ManualTimers timers;
    // The limits are the reply size, 300 ms of silence, 20 s overall and the timers moved by hand,
    // so the idle limit is the one reached first, at 299 + 1 ms.
    test::ClientFixture f({UnsplashClient::maximumReplyBytes, 300ms, 20s, &timers});
    f.server.setResponder([](const test::HttpRequest&) { return std::nullopt; });
    std::optional<UnsplashSearchOutcome> outcome;
    // f.search() would run the event loop until an outcome came, leaving no room to move the
    // timers in between.
    f.client->search({QStringLiteral("cats")}, f.client.get(), [&](UnsplashSearchOutcome o) { outcome = o; });
    // The request has to be at the server before time moves, or the test would measure the
    // connecting instead of the silence.
    ASSERT_TRUE(test::runEventsUntil([&] { return f.server.heldCount() == 1; }));
    timers.advance(299ms);
    // Delivers what the advance may have queued; without it the check below could pass only
    // because a result was still on its way.
    ASSERT_TRUE(test::runQueuedCalls(*f.client));
    EXPECT_FALSE(outcome.has_value()) << "still waiting";
    timers.advance(1ms);
    ASSERT_TRUE(test::runEventsUntil([&] { return outcome.has_value(); }));
    EXPECT_TRUE(isError(*outcome, UnsplashError::offline));
    ASSERT_TRUE(test::runEventsUntil([&] { return f.server.closedByClientCount() == 1; }, 5s));
}

QByteArray pageBytes() { return QByteArray::fromStdString(dumpJson(test::unsplashPageJson({test::unsplashPhotoJson("a")}))); }

// Only labels the body: the caller compresses it, or deliberately does not. `length` sets the
// announced length apart from the real size, which lets a case send less than it promises.
test::HttpResponse compressedPage(QByteArray body, std::optional<qint64> length = std::nullopt,
                                  QByteArray encoding = "gzip") {
    test::HttpResponse response;
    response.body = std::move(body);
    response.contentLength = length;
    response.headers.emplaceBack("Content-Encoding", encoding);
    return response;
}

struct BrokenPageCase {
    const char* name;
    std::function<test::HttpResponse()> response;
};

class UnsplashBrokenPage : public ::testing::TestWithParam<BrokenPageCase> {};

// regression: Qt's own decoding handed a cut or damaged compressed page over as if whole.
TEST_P(UnsplashBrokenPage, IsUnavailableNotOffline) {
    test::ClientFixture f;
    f.server.setResponder([](const test::HttpRequest&) { return GetParam().response(); });
    EXPECT_TRUE(isError(f.search(), UnsplashError::unavailable)) << "the service answered";
}

INSTANTIATE_TEST_SUITE_P(
    Unsplash, UnsplashBrokenPage,
    ::testing::Values(
        BrokenPageCase{"gzip_cut_in_half",
                       [] {
                           const QByteArray packed = test::gzipped(pageBytes());
                           // No false length is announced here, so the transfer itself looks
                           // complete and only the unfinished gzip stream shows the loss.
                           return compressedPage(packed.left(packed.size() / 2));
                       }},
        BrokenPageCase{"gzip_header_then_garbage",
                       [] {
                           return compressedPage(QByteArray::fromHex("1f8b0800000000000003") +
                                                 QByteArray(200, 'G'));
                       }},
        BrokenPageCase{"shorter_than_its_length",
                       [] {
                           const QByteArray packed = test::gzipped(pageBytes());
                           // Promises the full size and sends half, so the body ends early. That
                           // resembles a network fault, yet it has to read as unavailable because
                           // an answer had begun.
                           return compressedPage(packed.left(packed.size() / 2), packed.size());
                       }},
        BrokenPageCase{"an_encoding_never_offered", [] { return compressedPage(pageBytes(), std::nullopt, "br"); }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(UnsplashClient, OffersGzipAndDeflateAndReadsBoth) {
    test::ClientFixture f;
    // Two gzip members in a row are one body.
    f.server.setResponder([](const test::HttpRequest&) {
        const QByteArray page = pageBytes();
        // If decoding stopped at the end of the first member, only the first 100 bytes of the JSON
        // would be left.
        return compressedPage(test::gzipped(page.left(100)) + test::gzipped(page.mid(100)));
    });
    const auto outcome = f.search();
    ASSERT_TRUE(std::holds_alternative<UnsplashSearchResults>(outcome));
    EXPECT_EQ(std::get<UnsplashSearchResults>(outcome).results.size(), 1u);
    EXPECT_EQ(f.server.requests()[0].headers.value("accept-encoding"), "gzip, deflate");
    // "deflate" is a zlib stream.
    f.server.setResponder([](const test::HttpRequest&) {
        // qCompress puts a four-byte length in front of the zlib stream; mid(4) drops it, as
        // HTTP's deflate has no such prefix.
        return compressedPage(QByteArray(qCompress(pageBytes()).mid(4)), std::nullopt, "deflate");
    });
    EXPECT_TRUE(std::holds_alternative<UnsplashSearchResults>(f.search()));
}

TEST(UnsplashClient, AnswersAboveTenMebibytesAreUnavailableHoweverCompressed) {
    test::ClientFixture f;
    // A page padded with an unknown key: readable but for its size.
    Json padded = test::unsplashPageJson({test::unsplashPhotoJson("a")});
    // 11 << 20 is 11,534,336 bytes, above ten mebibytes (10,485,760), and a run of spaces packs
    // very small.
    padded["padding"] = std::string(std::size_t(11) << 20, ' ');
    const QByteArray big = QByteArray::fromStdString(dumpJson(padded));
    const QByteArray packed = test::gzipped(big);
    // Makes sure that the packed body is far below the limit, so the second refusal has to come
    // from counting the unpacked bytes.
    ASSERT_LT(packed.size(), 1 << 20);

    f.server.setResponder([&](const test::HttpRequest&) {
        test::HttpResponse response;
        response.body = big;
        return response;
    });
    EXPECT_TRUE(isError(f.search(), UnsplashError::unavailable));
    f.server.setResponder([&](const test::HttpRequest&) {
        test::HttpResponse response;
        response.body = packed;
        response.headers.emplaceBack("Content-Encoding", "gzip");
        return response;
    });
    EXPECT_TRUE(isError(f.search(), UnsplashError::unavailable));

    // The same compression of a small page reads.
    f.server.setResponder([&](const test::HttpRequest&) {
        test::HttpResponse response;
        response.body = test::gzipped(QByteArray::fromStdString(dumpJson(test::unsplashPageJson({test::unsplashPhotoJson("a")}))));
        response.headers.emplaceBack("Content-Encoding", "gzip");
        return response;
    });
    EXPECT_TRUE(std::holds_alternative<UnsplashSearchResults>(f.search()));
}

TEST(UnsplashClient, ReportsDownloadsOnlyToTheAPIsOwnHost) {
    test::ClientFixture f;
    const QString base = f.server.baseURL();
    const QString otherHost = QString(base).replace(QStringLiteral("127.0.0.1"), QStringLiteral("localhost"));
    const QString https = QString(base).replace(QStringLiteral("http:"), QStringLiteral("https:"));
    for (const QString& api : {base, otherHost, https})
        f.client->trackDownload(decodeUnsplashPhoto(dumpJson(test::unsplashPhotoJson("a", {}, api))));
    ASSERT_TRUE(test::runEventsUntil([&] { return !f.server.requests().empty(); }));
    // One report is in; the extra time lets the other two arrive if they were sent by mistake.
    test::runEventsFor(200ms);
    ASSERT_EQ(f.server.requests().size(), 1u);
    EXPECT_EQ(f.server.requests()[0].path(), QStringLiteral("/photos/a/download"));
    EXPECT_EQ(f.server.requests()[0].headers.value("authorization"), "Client-ID test-access-key");
    f.now += 1h;
    EXPECT_FALSE(f.client->busyUntil()) << "reports leave the back-off alone";
}

} // namespace
} // namespace pluff

namespace pluff {
namespace {

// Fetches the link through the session and answers the body.
QByteArray fetched(QNetworkAccessManager& network, const QString& link) {
    std::optional<TransferResult> result;
    // The transfer is declared after `result`, so it is destroyed first and its callback cannot
    // write to a dead variable. It has to live through the event loop below.
    Transfer transfer(network, QNetworkRequest(QUrl(link)), {}, [&](TransferResult r) { result = std::move(r); });
    test::runEventsUntil([&] { return result.has_value(); });
    return result ? result->body : QByteArray();
}

TEST(UnsplashNetwork, CachesAnswersInMemoryWithinItsCapacity) {
    test::coreApp();
    test::FakeHttpServer server([](const test::HttpRequest& request) {
        test::HttpResponse response;
        response.body = QByteArray(request.path().endsWith(QLatin1String("big")) ? 600 : 300, 'x');
        // Marks the answer as fresh for 600 seconds, which allows a repeat to be served without
        // asking the server.
        response.headers.emplaceBack("Cache-Control", "max-age=600");
        return response;
    });
    QNetworkAccessManager network;
    // 10000 / 20 = 500, so the 300-byte answers are stored and the 600-byte one is not.
    auto* cache = new MemoryNetworkCache(10000, &network); // keeps answers up to 500 bytes
    network.setCache(cache);
    const QString base = server.baseURL();

    EXPECT_EQ(fetched(network, base + "/a").size(), 300);
    EXPECT_EQ(fetched(network, base + "/a").size(), 300);
    EXPECT_EQ(server.requests().size(), 1u) << "the second answer came from memory";
    EXPECT_EQ(cache->cacheSize(), 300);

    fetched(network, base + "/big");
    fetched(network, base + "/big");
    EXPECT_EQ(server.requests().size(), 3u) << "an answer above a twentieth of the capacity is not kept";

    // Forty answers of 300 bytes make 12,000, and at most 33 fit into 10,000. /a was last used
    // before all of them, so it has to go; the requests come to 3 + 40 + 1 = 44.
    for (int i = 0; i < 40; ++i) fetched(network, base + "/" + QString::number(i));
    EXPECT_LE(cache->cacheSize(), 10000);
    fetched(network, base + "/a");
    EXPECT_EQ(server.requests().size(), 44u) << "the least recently used answer made room";
    cache->clear();
    EXPECT_EQ(cache->cacheSize(), 0);
}

} // namespace
} // namespace pluff

namespace pluff {
namespace {

// regression: the overall limit was measured by the wall clock, so its test waited on it.
TEST(UnsplashNetwork, ATrickleKeepsTheIdleTimeOutAwayUntilTheOverallLimit) {
    test::coreApp();
    test::FakeHttpServer server([](const test::HttpRequest&) {
        test::HttpResponse response;
        response.body = QByteArray(400, 'x');
        // One byte per piece, 400 in all, so the body is still arriving when the overall limit is
        // reached.
        response.paceBytes = 1;
        response.paceInterval = 10;
        return response;
    });
    QNetworkAccessManager network;
    test::ManualTimers timers;
    std::optional<TransferResult> result;
    int pieces = 0;
    Transfer transfer(network, QNetworkRequest(QUrl(server.baseURL())), {1 << 20, 300ms, 1000ms, &timers},
                      [&](TransferResult r) { result = std::move(r); },
                      [&](const QByteArray&) { return ++pieces > 0; });
    // Each piece restarts the idle time; the overall limit counts on.
    for (int step = 1; step <= 4; ++step) {
        const int seen = pieces;
        // Waits for a new piece before time moves, since that piece is what restarts the idle
        // time. A step of 250 ms stays under the idle limit of 300, while the steps add up to 250,
        // 500, 750 and 1000, and the last one reaches the overall limit.
        ASSERT_TRUE(test::runEventsUntil([&] { return pieces > seen; }));
        EXPECT_FALSE(result) << "ended before step " << step;
        timers.advance(250ms);
    }
    // There is no waiting here: the result has to come out of the last advance itself.
    ASSERT_TRUE(result);
    EXPECT_EQ(result->failure, TransferResult::Failure::timedOut);
    EXPECT_EQ(result->status, 200) << "the answer had begun";
}

} // namespace
} // namespace pluff
