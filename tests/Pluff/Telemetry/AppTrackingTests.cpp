/*
 * Runs AppTracking against a fake HTTP server with a clock the test moves, then checks the plain
 * functions beneath it. Daily statistics and metrics both need consent, an app id and a permitted
 * address; only statistics record the UTC day of a successful reply, which blocks another send
 * that day. Requests progress while the event loop runs, so tests submit, let events run, and then
 * look at what the server received and what the settings hold. The remaining tests cover service
 * addresses, day arithmetic and the parsing of system files.
 */
#include "Pluff/Runtime/AppInfo.h"
#include "Pluff/Runtime/UserDefaults.h"
#include "Pluff/Telemetry/AppStats.h"
#include "Pluff/Telemetry/AppTracking.h"

#include "tests/Pluff/Telemetry/UsageTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>

namespace pluff {
namespace {

using namespace std::chrono;
using test::FakeHttpServer;
using test::HttpResponse;

constexpr const char* appIdText = "0D6F1C2A-7B4E-4C8D-9A21-5E3F8B7C6D40";

using test::FixedFacts;

// Builds the time from calendar parts in UTC, so the time zone of the machine has no influence.
system_clock::time_point utc(int year, unsigned month, unsigned day, int hour, int minute = 0) {
    return sys_days{std::chrono::year{year} / month / day} + hours{hour} + minutes{minute};
}

// Settings in a scratch file, a fake service, and the sender with a clock the test moves.
struct Tracking : test::ServiceFixture {
    // Half an hour before midnight UTC, which leaves room for a later call on the same day.
    system_clock::time_point now = utc(2026, 3, 14, 23, 30);
    // Declared after now, so it is destroyed first: its clock reads now through this. For the same
    // reason a Tracking must stay where it was built.
    std::unique_ptr<AppTracking> tracking;

    explicit Tracking(bool consent, FakeHttpServer::Responder respond = {}) {
        // Without a responder the server gives its own answer, which the sender takes as success.
        if (respond) server.setResponder(std::move(respond));
        settings->setValue(statisticsBaseURLKey, server.baseURL());
        // Without consent the key stays unset, as for a user who was never asked, and that must
        // count as a refusal.
        if (consent) settings->setValue(AppTracking::consentKey.name, true);
        AppTracking::Options options;
        options.defaults = &defaults;
        options.facts = std::make_shared<FixedFacts>();
        options.clock = [this] { return now; };
        tracking = std::make_unique<AppTracking>(options);
        tracking->setAppId(appIdText);
    }

    // Runs events until no request is in progress. It returns at once if none was started, so
    // tests that expect silence run events for a fixed time instead.
    bool settle() {
        return test::runEventsUntil([&] { return tracking->runningRequestCount() == 0; });
    }
    // Empty until a reply has marked a day.
    std::optional<long long> lastSubmitted() const { return defaults.integerValue(AppTracking::lastSubmittedKey.name); }
    Json body(std::size_t i) const {
        const QByteArray& raw = server.requests().at(i).body;
        return Json::parse(raw.begin(), raw.end());
    }
};

TEST(AppTracking, WithoutConsentOrIdentifierNothingIsSent) {
    Tracking t(false);
    t.tracking->submitStats();
    // A null handle tells the caller at once that nothing was started.
    EXPECT_EQ(t.tracking->submitMetrics({{"exCount", 1}}), nullptr);
    test::runEventsFor(milliseconds(100));
    EXPECT_TRUE(t.server.requests().empty());

    Tracking noId(true);
    // Consent is given here, so the empty identifier alone must stop both kinds of request.
    noId.tracking->setAppId({});
    noId.tracking->submitStats();
    EXPECT_EQ(noId.tracking->submitMetrics({{"exCount", 1}}), nullptr);
    test::runEventsFor(milliseconds(100));
    EXPECT_TRUE(noId.server.requests().empty());
    EXPECT_FALSE(noId.lastSubmitted());
}

TEST(AppTracking, SendsTheDailyStatisticsOnceWithExactlyTheirFifteenKeys) {
    Tracking t(true);
    t.tracking->submitStats();
    ASSERT_TRUE(t.settle());
    ASSERT_EQ(t.server.requests().size(), 1u);
    const auto& request = t.server.requests()[0];
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path(), "/v1/app/stats");
    EXPECT_EQ(request.headers.value("content-type"), "application/json");

    Json body = t.body(0);
    std::vector<std::string> keys;
    for (const auto& [key, value] : body.items()) keys.push_back(key);
    // The order is compared as well as the names, so adding, dropping or moving a key fails here.
    EXPECT_EQ(keys, (std::vector<std::string>{"appId", "sessionId", "appVersion", "distribution", "osVersion",
                                              "physicalMemory", "arch", "platform", "processorCount", "processorName",
                                              "model", "screenResolution", "checkForBeta", "country", "language"}));
    EXPECT_EQ(body["appId"], appIdText);
    // The session id is not predictable, so only the length of a UUID in text form, 36 characters,
    // is checked.
    EXPECT_EQ(body["sessionId"].get<std::string>().size(), 36u);
    EXPECT_EQ(body["appVersion"], appBuild().toStdString());
    EXPECT_EQ(body["distribution"], "direct");
    EXPECT_EQ(body["physicalMemory"], 16777216);
    EXPECT_EQ(body["processorCount"], 8);
    EXPECT_EQ(body["checkForBeta"], false);
    // What is stored is the start of the day and not the time of sending, so any later time on
    // that day compares equal.
    EXPECT_EQ(t.lastSubmitted(), AppTracking::startOfUTCDay(t.now));

    // The same UTC day: nothing more.
    t.now += minutes(20);
    t.tracking->submitStats();
    test::runEventsFor(milliseconds(100));
    EXPECT_EQ(t.server.requests().size(), 1u);
}

// One reply of the server and whether it should mark the day. The last two fields have defaults,
// so ordinary cases give four values. The name becomes part of the test name, where GoogleTest
// accepts only letters, digits and underscores.
struct ReplyCase {
    const char* name;
    int status;
    const char* body;
    bool marks;
    bool cutShort = false; // the connection closes a byte before the length the head announced
    int padding = 0;       // spaces after the body
};
class StatisticsReply : public ::testing::TestWithParam<ReplyCase> {};

TEST_P(StatisticsReply, MarksTheDayOnlyOnSuccess) {
    ReplyCase c = GetParam();
    Tracking t(true, [&](const test::HttpRequest&) {
        HttpResponse response{c.status, QByteArray(c.body) + QByteArray(c.padding, ' ')};
        // Announces one byte more than is sent. The JSON that arrives is complete and reads as
        // success, so only the length can reveal the cut.
        if (c.cutShort) response.contentLength = response.body.size() + 1;
        return response;
    });
    t.tracking->submitStats();
    ASSERT_TRUE(t.settle());
    // The request did go out in every case, so a missing mark comes from the reply.
    ASSERT_EQ(t.server.requests().size(), 1u);
    EXPECT_EQ(t.lastSubmitted().has_value(), c.marks);
}

// A day is marked only if success is the boolean true and a message is present, in a reply that
// arrived whole and within the size limit. The HTTP status does not count, so the 500 marks the
// day. In the oversized case the 1048577 spaces are valid JSON whitespace: the text would still
// parse as success, and only its size refuses it.
INSTANTIATE_TEST_SUITE_P(
    AppTracking, StatisticsReply,
    ::testing::Values(ReplyCase{"success", 200, R"({"success":true,"message":"ok"})", true},
                      ReplyCase{"refused", 200, R"({"success":false,"message":"no"})", false},
                      ReplyCase{"no_message", 200, R"({"success":true})", false},
                      ReplyCase{"success_as_text", 200, R"({"success":"true","message":"ok"})", false},
                      ReplyCase{"bad_json", 200, "<html>oops</html>", false},
                      ReplyCase{"empty", 204, "", false},
                      ReplyCase{"status_is_not_looked_at", 500, R"({"success":true,"message":"ok"})", true},
                      // regression: a reply cut short counted when what came of it read as success.
                      ReplyCase{"cut_short", 200, R"({"success":true,"message":"ok"})", false, true},
                      // regression: a reply of any size was read to its end.
                      ReplyCase{"over_a_mebibyte", 200, R"({"success":true,"message":"ok"})", false, false,
                                (1 << 20) + 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AppTracking, SendsAgainAfterMidnightUTCWhateverTheLocalZone) {
    // Kept so the zone can be put back at the end, since the environment is shared with the tests
    // that follow.
    QByteArray zone = qgetenv("TZ");
    qputenv("TZ", "Pacific/Kiritimati"); // UTC+14: the local date is already the next day
    Tracking t(true);
    // In UTC+14 this is 22:00 on the 14th, and the next call, at 23:59 UTC, is 13:59 on the 15th.
    // The local date changes between them and the UTC day does not, so a sender using local days
    // would send twice.
    t.now = utc(2026, 3, 14, 8);
    t.tracking->submitStats();
    ASSERT_TRUE(t.settle());
    t.now = utc(2026, 3, 14, 23, 59);
    t.tracking->submitStats();
    test::runEventsFor(milliseconds(50));
    EXPECT_EQ(t.server.requests().size(), 1u);
    // Two minutes later the UTC day has changed while the local date has not, and this time a
    // request must go out.
    t.now = utc(2026, 3, 15, 0, 1);
    t.tracking->submitStats();
    ASSERT_TRUE(t.settle());
    EXPECT_EQ(t.server.requests().size(), 2u);
    EXPECT_EQ(t.lastSubmitted(), AppTracking::startOfUTCDay(utc(2026, 3, 15, 0)));
    // A null value means TZ was not set, which differs from being set to empty text, so it is
    // removed rather than written back.
    if (zone.isNull()) qunsetenv("TZ");
    else qputenv("TZ", zone);
}

TEST(AppTracking, AReplyAfterMidnightMarksTheNewDay) {
    // Returning no response makes the server hold the request until releaseHeld.
    Tracking t(true, [](const test::HttpRequest&) { return std::nullopt; });
    t.now = utc(2026, 3, 14, 23, 59);
    t.tracking->submitStats();
    ASSERT_TRUE(test::runEventsUntil([&] { return t.server.heldCount() == 1; }));
    // The clock passes midnight while the request is still open.
    t.now = utc(2026, 3, 15, 0, 0);
    t.server.releaseHeld(HttpResponse{200, R"({"success":true,"message":"ok"})"});
    ASSERT_TRUE(t.settle());
    // The day is taken when the reply arrives, not when the request left. The 15th is therefore
    // marked by statistics sent on the 14th.
    EXPECT_EQ(t.lastSubmitted(), AppTracking::startOfUTCDay(utc(2026, 3, 15, 0)));
}

TEST(AppTracking, WithdrawnConsentStopsAHeldRequestAndConsentSubmitsAtOnce) {
    Tracking t(true, [](const test::HttpRequest&) { return std::nullopt; });
    std::optional<TrackingOutcome> metricsOutcome;
    // The handle has to be kept: dropping it would cancel the request without a completion, and
    // the outcome below would never be set.
    auto metrics = t.tracking->submitMetrics({{"exCount", 2}}, [&](TrackingOutcome o) { metricsOutcome = o; });
    t.tracking->submitStats();
    ASSERT_TRUE(test::runEventsUntil([&] { return t.server.heldCount() == 2; }));

    t.tracking->setUsageReportingConsent(false);
    EXPECT_EQ(t.defaults.truthValue(AppTracking::consentKey.name), false);
    ASSERT_TRUE(t.settle());
    // Withdrawal does call the completion, with stopped, so a caller can tell it from a request
    // that ran to its end.
    EXPECT_EQ(metricsOutcome, TrackingOutcome::stopped);
    // The connections must really be closed, seen from the server, and not just forgotten by the
    // sender.
    EXPECT_TRUE(test::runEventsUntil([&] { return t.server.closedByClientCount() == 2; }));
    EXPECT_FALSE(t.lastSubmitted());

    t.server.setResponder({}); // answers success from now on
    // No submitStats call follows: giving consent submits by itself. The day is open because the
    // stopped request left no mark.
    t.tracking->setUsageReportingConsent(true);
    ASSERT_TRUE(t.settle());
    // The two stopped requests and one new one. The metrics are not sent again.
    ASSERT_EQ(t.server.requests().size(), 3u);
    EXPECT_EQ(t.server.requests()[2].path(), "/v1/app/stats");
    EXPECT_EQ(t.lastSubmitted(), AppTracking::startOfUTCDay(t.now));
}

TEST(AppTracking, MetricsCarryTheIdentifierASessionAndTheCounts) {
    Tracking t(true);
    std::optional<TrackingOutcome> outcome;
    auto request = t.tracking->submitMetrics({{"exCount", 3}, {"exFormat|JPEG XL", 3}},
                                             [&](TrackingOutcome o) { outcome = o; });
    ASSERT_NE(request, nullptr);
    ASSERT_TRUE(t.settle());
    EXPECT_EQ(outcome, TrackingOutcome::finished);
    ASSERT_EQ(t.server.requests().size(), 1u);
    EXPECT_EQ(t.server.requests()[0].path(), "/v1/app/metrics");
    Json body = t.body(0);
    EXPECT_EQ(body["appId"], appIdText);
    EXPECT_EQ(body["sessionId"].get<std::string>().size(), 36u);
    EXPECT_EQ(body["metrics"], Json::parse(R"({"exCount":3.0,"exFormat|JPEG XL":3.0})"));
    EXPECT_FALSE(t.lastSubmitted()); // metrics never mark the day
}

TEST(AppTracking, ADroppedHandleCancelsWithoutACompletion) {
    Tracking t(true, [](const test::HttpRequest&) { return std::nullopt; });
    bool called = false;
    auto request = t.tracking->submitMetrics({{"exCount", 1}}, [&](TrackingOutcome) { called = true; });
    ASSERT_TRUE(test::runEventsUntil([&] { return t.server.heldCount() == 1; }));
    // This is the only handle, so letting go of it ends the request. The count still has to return
    // to zero, or settle would not succeed.
    request.reset();
    ASSERT_TRUE(t.settle());
    // A caller that has dropped its handle may be gone, so its callback must not run.
    EXPECT_FALSE(called);
}

TEST(AppTracking, MetricsFromAnotherThreadRunOnTheSendersThread) {
    Tracking t(true);
    std::shared_ptr<TrackingRequest> request;
    // The worker runs no event loop and has ended before any event is handled here, so the request
    // can only be carried out by the thread that owns the sender.
    std::thread worker([&] { request = t.tracking->submitMetrics({{"exCount", 1}}); });
    worker.join();
    ASSERT_NE(request, nullptr);
    ASSERT_TRUE(t.settle());
    EXPECT_EQ(t.server.requests().size(), 1u);
}

TEST(AppTracking, AnAddressThatIsNotPermittedSendsNothing) {
    for (const char* address : {"", "http://192.0.2.1:9", "ftp://127.0.0.1/", "not a url"}) {
        Tracking t(true);
        // Replaces the address after the sender was built, so it must be read at each submission.
        t.defaults.setValue(statisticsBaseURLKey, address);
        EXPECT_EQ(t.tracking->submitMetrics({{"exCount", 1}}), nullptr) << address;
        t.tracking->submitStats();
        // Checked without running events: no request may even begin.
        EXPECT_EQ(t.tracking->runningRequestCount(), 0) << address;
    }
}

TEST(ServiceAddress, OnlyHttpsOrLoopbackHttpIsPermitted) {
    struct Case { const char* text; bool permitted; };
    for (Case c : {Case{"https://stats.example.org", true}, Case{"https://stats.example.org/base/", true},
                   Case{"http://127.0.0.1:8080", true}, Case{"http://[::1]:8080", true},
                   Case{"http://localhost:1234", true}, Case{"http://stats.example.org", false},
                   Case{"http://10.0.0.1", false}, Case{"file:///etc/passwd", false}, Case{"https://", false},
                   Case{"", false}, Case{"   ", false}})
        EXPECT_EQ(permittedServiceURL(c.text).has_value(), c.permitted) << c.text;
}

TEST(AppStats, StartOfTheUTCDay) {
    EXPECT_EQ(AppTracking::startOfUTCDay(utc(1970, 1, 1, 0)), 0);
    // 23:59 on the second day is 172740 seconds, rounded down to 86400.
    EXPECT_EQ(AppTracking::startOfUTCDay(utc(1970, 1, 2, 23, 59)), 86400);
    // Noon on the day before 1970 is -43200 seconds. Integer division that truncates towards zero
    // would give 0; the start of that day is -86400.
    EXPECT_EQ(AppTracking::startOfUTCDay(utc(1969, 12, 31, 12)), -86400);
}

TEST(AppStats, OperatingSystemVersionFromOsRelease) {
    struct Case { const char* release; const char* kernel; const char* text; };
    // The version becomes three numbers filled up with zeros, so 24.04 turns into 24.4.0. Double
    // quotes, single quotes and no quotes are all accepted. A missing or non-numeric version gives
    // 0.0.0, and an empty kernel text gives Unknown.
    for (Case c : {Case{"NAME=\"Debian GNU/Linux\"\nVERSION_ID=\"12\"\n", "6.1.0-18-amd64", "12.0.0 (6.1.0-18-amd64)"},
                   Case{"VERSION_ID=24.04\n", "6.8.0", "24.4.0 (6.8.0)"},
                   Case{"VERSION_ID='3.19.1'\n", "6.6.1", "3.19.1 (6.6.1)"},
                   Case{"NAME=Debian\n", "", "0.0.0 (Unknown)"},
                   Case{"VERSION_ID=\"rolling\"\n", "6.9", "0.0.0 (6.9)"}})
        EXPECT_EQ(osVersionText(c.release, c.kernel), c.text) << c.release;
}

TEST(AppStats, PhysicalCoresAreDistinctPackageAndCorePairs) {
    // Two packages, two cores each, two threads per core.
    std::string cpuinfo;
    // Numbered across both packages, 0 to 7. The core ids 0 and 1 occur in both packages and once
    // per thread, so counting processors would give 8 and counting core ids alone 2. Only the
    // pairs give 4.
    int processor = 0;
    for (int package = 0; package < 2; ++package)
        for (int thread = 0; thread < 2; ++thread)
            for (int core = 0; core < 2; ++core)
                cpuinfo += "processor\t: " + std::to_string(processor++) + "\nmodel name\t: Test CPU @ 3.0GHz\n" +
                           "physical id\t: " + std::to_string(package) + "\ncore id\t\t: " + std::to_string(core) +
                           "\n\n";
    EXPECT_EQ(physicalCoreCount(cpuinfo), 4);
    EXPECT_EQ(processorNameText(cpuinfo), "Test CPU @ 3.0GHz");
    // Without topology (some virtual machines and ARM boards) each processor counts.
    EXPECT_EQ(physicalCoreCount("processor : 0\nBogoMIPS : 50\n\nprocessor : 1\nBogoMIPS : 50\n"), 2);
    // Empty input gives zero cores and not one, so a caller has to allow for 0.
    EXPECT_EQ(physicalCoreCount(""), 0);
    EXPECT_EQ(processorNameText("processor : 0\n"), "Unknown");
}

TEST(AppStats, TheMachineFactsAreNeverEmpty) {
    // These are facts of the machine running the test, so mostly only their presence can be
    // checked.
    SystemMachineFacts facts;
    for (const std::string& text : {facts.osVersion(), facts.arch(), facts.platform(), facts.processorName(),
                                    facts.model(), facts.screenResolution(), facts.country(), facts.language()})
        EXPECT_FALSE(text.empty());
    EXPECT_EQ(facts.screenResolution(), "Unknown"); // no window program, no screen
    EXPECT_GT(facts.physicalMemoryBytes(), 0u);
    // The same facts object must see the new provider, so the resolution is asked for at each call
    // and not kept from the first.
    setScreenResolutionProvider([] { return std::string("1440x900"); });
    EXPECT_EQ(facts.screenResolution(), "1440x900");
    // The provider is shared by the whole process. Left in place, it would change the Unknown
    // expected above if the tests are repeated in one run.
    setScreenResolutionProvider({});
}

} // namespace
} // namespace pluff
