// The access key goes into the request header and nowhere else: no log line at any level (Qt's
// own debug output included) and no file.

#include "tests/Pluff/Unsplash/UnsplashClientTestSupport.h"
#include "tests/Support/LogCapture.h"
#include "tests/Support/TestSupport.h"

#include <gtest/gtest.h>

#include <optional>

namespace pluff {
namespace {

TEST(UnsplashKey, CanaryReachesOnlyTheRequestHeader) {
    test::ScratchDir home;
    // Everything the process could write lands in the scratch home; the other tests get theirs back.
    std::vector<std::pair<const char*, std::optional<QByteArray>>> saved;
    for (const char* variable : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "TMPDIR"}) {
        saved.emplace_back(variable, qEnvironmentVariableIsSet(variable) ? std::optional(qgetenv(variable)) : std::nullopt);
        qputenv(variable, QByteArray::fromStdString(home.path().string()));
    }
    struct Restore {
        decltype(saved)& variables;
        ~Restore() {
            for (const auto& [name, value] : variables) value ? (void)qputenv(name, *value) : (void)qunsetenv(name);
        }
    } restore{saved};
    test::LogCapture logs;

    const std::string canary = "unsplash-canary-" + std::string("5c1d7e03b9aa");
    test::ClientFixture f;
    f.key = QString::fromStdString(canary);
    int answered = 0;
    f.server.setResponder([&](const test::HttpRequest& request) {
        ++answered;
        if (request.path().endsWith(QLatin1String("/download"))) return test::jsonResponse(Json{{"url", "x"}});
        if (answered == 1) return test::pageResponse(1, f.server.baseURL());
        // A refusal that echoes the key, with it in a header too.
        auto refusal = test::jsonResponse(Json{{"errors", {"Invalid key " + canary}}}, 401);
        refusal.headers.emplaceBack("X-Echo", QByteArray::fromStdString(canary));
        return refusal;
    });
    const auto page = f.search();
    ASSERT_TRUE(std::holds_alternative<UnsplashSearchResults>(page));
    EXPECT_TRUE(test::isError(f.search(), UnsplashError::unavailable));
    f.client->trackDownload(decodeUnsplashPhoto(dumpJson(test::unsplashPhotoJson("a", {}, f.server.baseURL()))));
    ASSERT_TRUE(test::runEventsUntil([&] { return answered == 3; }));
    test::runEventsFor(std::chrono::milliseconds(100));
    logs.stop();

    for (const auto& request : f.server.requests())
        EXPECT_EQ(request.headers.value("authorization").toStdString(), "Client-ID " + canary);
    EXPECT_FALSE(logs.text().empty()) << "the logs were captured";
    EXPECT_EQ(logs.text().find(canary), std::string::npos) << "logged";
    EXPECT_TRUE(test::filesHolding(home.path(), canary).empty()) << "written to a file";
}

} // namespace
} // namespace pluff
