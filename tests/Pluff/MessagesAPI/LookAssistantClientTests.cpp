/*
 * Sends requests from the messages client to a fake HTTP server on this computer and checks what
 * goes out, how replies and errors are read, and when the client retries, gives up or refuses to
 * send. A test sets the server's answers first, then calls the fixture's send, which runs the
 * event loop until a result arrives. Waits between attempts are recorded and run on a manual
 * clock, so retries take no real time. The server keeps the requests it received, which lets tests
 * prove that nothing more was sent. Failures are mostly compared by their full message text.
 */
#include "Pluff/MessagesAPI/LookAssistantClient.h"
#include "Pluff/Runtime/AppInfo.h"
#include "Pluff/MessagesAPI/LookAssistantReply.h"

#include "Pluff/Runtime/LoopbackHosts.h"
#include "tests/Pluff/MessagesAPI/MessagesAPITestSupport.h"
#include "tests/Support/TestSupport.h"

#include <QSettings>
#include <QTcpServer>

#include <gtest/gtest.h>

namespace pluff {
namespace {

using test::errorReply;
using test::failureText;
using test::HttpResponse;
using test::MessagesFixture;
using test::textReply;

TEST(MessagesRequest, CarriesTheFourHeadersAndMarksOnlyTheSystemAndTheLastBlockForTheCache) {
    MessagesFixture f;
    f.answer({textReply(R"({"ok":true})")});
    // Three messages with two blocks in the first and last, so that a mark on the wrong message,
    // or on the first block of the right one, would show.
    std::vector<JSONValue> conversation{
        message("user", {textBlock("Photo 1: beach"), textBlock("Design a look.")}),
        message("assistant", {textBlock("{}")}),
        message("user", {textBlock("Warmer."), textBlock("Renders:")}),
    };
    auto result = f.send(nullptr, conversation);
    ASSERT_TRUE(result.reply) << failureText(result);

    ASSERT_EQ(f.server.requests().size(), 1u);
    const test::HttpRequest& request = f.server.requests()[0];
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path(), "/v1/messages");
    EXPECT_EQ(request.headers.value("content-type"), "application/json");
    EXPECT_EQ(request.headers.value("x-api-key"), "test-key");
    EXPECT_EQ(request.headers.value("anthropic-version"), "2026-10-21");
    EXPECT_EQ(request.headers.value("anthropic-beta"), "server-side-fallback-2026-07-01");

    const JSONValue body = parseJSONValue(request.body.toStdString());
    EXPECT_EQ(body["model"], "claude-sonnet-5-5");
    // The JSON library compares numbers by value, so this line would also accept 16000.0; the type
    // needs its own check.
    EXPECT_EQ(body["max_tokens"], 16000);
    // regression: the limit went out as 16000.0, where the service documents an integer.
    EXPECT_TRUE(body["max_tokens"].is_number_integer()) << request.body.toStdString();
    EXPECT_EQ(body["fallbacks"], "default");
    // The empty schema is the one the fixture's send passes in.
    EXPECT_EQ(body["output_config"], (JSONValue{{"effort", "medium"},
                                                {"format", {{"type", "json_schema"}, {"schema", JSONValue::object()}}}}));
    const JSONValue ephemeral = {{"type", "ephemeral"}};
    EXPECT_EQ(body["system"], JSONValue::array({{{"type", "text"}, {"text", "System prompt."}, {"cache_control", ephemeral}}}));
    // Counts marks in the messages alone; the system block's mark was checked just above and isn't
    // part of this total.
    int marked = 0;
    for (const JSONValue& m : body["messages"])
        for (const JSONValue& block : m["content"]) marked += block.contains("cache_control");
    EXPECT_EQ(marked, 1);
    EXPECT_EQ(body["messages"][2]["content"][1]["cache_control"], ephemeral);
}

TEST(MessagesJSON, CacheMarksLeaveOtherShapesAlone) {
    // No messages, a last message without blocks, and a value that isn't an object have nowhere to
    // put a mark, and must come back unchanged.
    EXPECT_TRUE(cacheMarkingLastBlock({}).empty());
    const std::vector<JSONValue> emptyContent{message("user", {})};
    EXPECT_EQ(cacheMarkingLastBlock(emptyContent), emptyContent);
    EXPECT_EQ(withCacheControl(JSONValue("text")), JSONValue("text"));
    // A fraction is cut, not rounded, and a number written as a string counts as 0.
    EXPECT_EQ(intMember({{"n", 12.9}}, "n"), 12);
    EXPECT_EQ(intMember({{"n", "12"}}, "n"), 0);
    // The required list follows the JSON object's sorted keys, so "b" before "a" in the source
    // still gives a, b.
    EXPECT_EQ(objectSchema({{"b", {}}, {"a", {}}})["required"], JSONValue::array({"a", "b"}));
    // Three bytes are 24 bits, or four base64 digits without padding: FF D8 FF splits into 63, 61,
    // 35, 63, which is "/9j/".
    const std::vector<std::uint8_t> jpeg{0xFF, 0xD8, 0xFF};
    EXPECT_EQ(imageBlock(jpeg)["source"]["data"], "/9j/");
}

struct ReplyCase {
    // Becomes part of the test's name, so it must be unique in its table and hold only letters,
    // digits and underscores.
    const char* name;
    HttpResponse response;
    std::string expected; // the failure's text, or the decoded reply's compact JSON
};

class Replies : public ::testing::TestWithParam<ReplyCase> {};

TEST_P(Replies, ReadAsTheServiceMeansThem) {
    MessagesFixture f;
    // With one attempt the 429, 503 and 529 cases end at their first response instead of waiting
    // and trying again, so the request count below is 1 for the whole table.
    f.client.maximumAttempts = 1;
    f.answer({GetParam().response});
    auto result = f.send();
    // Success and failure share one string, so a case that expects an error text fails if the
    // reply decodes after all.
    const std::string got = result.reply ? result.reply->dump() : failureText(result);
    EXPECT_EQ(got, GetParam().expected);
    EXPECT_EQ(f.server.requests().size(), 1u);
}

HttpResponse json200(const JSONValue& body) { return test::response(200, QByteArray::fromStdString(body.dump())); }

// Stands where a text block might be expected; the reader has to pass over it by its type.
const JSONValue imageOnly = {{"type", "image"}, {"source", {{"type", "base64"}}}};
// Builds "<html>0<html>1..." up to 1000 characters. The running number makes the pieces differ, so
// an excerpt taken from the wrong place wouldn't match.
const std::string notJSON = [] {
    std::string body;
    for (int i = 0; body.size() < 1000; ++i) body += "<html>" + std::to_string(i);
    return body.substr(0, 1000);
}();

// The stop reason outranks the content: the max_tokens case carries a complete "{}" and still
// fails. Among several text blocks the last is decoded. For an error status the detail comes from
// the JSON body's error message, or, if the body isn't JSON, from its first 300 characters. A 403
// shares the wording for 401.
INSTANTIATE_TEST_SUITE_P(
    LookAssistantClient, Replies,
    ::testing::Values(
        ReplyCase{"max_tokens_despite_text",
                  json200({{"stop_reason", "max_tokens"}, {"content", JSONValue::array({textBlock("{}")})}}),
                  "The reply was cut off (max_tokens) before the recipe was finished."},
        ReplyCase{"last_text_block_wins",
                  json200({{"content", JSONValue::array({textBlock(R"({"n":1})"), imageOnly, textBlock(R"({"n":2})")})}}),
                  R"({"n":2})"},
        ReplyCase{"image_blocks_only", json200({{"content", JSONValue::array({imageOnly})}}),
                  "Couldn't read the recipe in the reply: no text block"},
        ReplyCase{"no_content", json200({{"id", "x"}}), "Couldn't read the recipe in the reply: no content"},
        ReplyCase{"not_json_200", test::response(200, "<html>"), "Couldn't read the recipe in the reply: the response wasn't JSON"},
        ReplyCase{"refusal",
                  json200({{"stop_reason", "refusal"}, {"stop_details", {{"explanation", "Not this."}}}, {"content", JSONValue::array()}}),
                  "Claude declined this request. Not this."},
        ReplyCase{"forbidden_reads_as_401", errorReply(403, "Key disabled."), "The API key was rejected (401). Key disabled."},
        ReplyCase{"not_found_with_html", test::response(404, QByteArray::fromStdString(notJSON), "text/html"),
                  "The request was rejected: 404 " + notJSON.substr(0, 300)},
        ReplyCase{"rate_limited_with_retry_after", errorReply(429, "Slow down.", {{"Retry-After", "7"}}),
                  "Rate limited (429). Try again shortly. Retry after 7s. Slow down."},
        ReplyCase{"server_error", errorReply(503, "Down."), "Server error (503). Down."},
        ReplyCase{"overloaded", errorReply(529, "Busy."), "Claude is overloaded right now. Try again shortly. Busy."}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LookAssistantClient, ReturnsTheWholeContentAndTheUsage) {
    MessagesFixture f;
    f.answer({textReply(R"({"x":1})", R"({"input_tokens":1500,"cache_creation_input_tokens":200,
                                          "cache_read_input_tokens":3000,"output_tokens":800})")});
    auto result = f.send();
    ASSERT_TRUE(result.reply) << failureText(result);
    // The content array comes back undecoded next to the decoded reply.
    EXPECT_EQ(result.content, JSONValue::array({textBlock(R"({"x":1})")}));
    // The four counts are input, cache creation, cache read and output, in that order.
    EXPECT_EQ(result.usage, (LookAssistantUsage{1500, 200, 3000, 800}));
}

TEST(LookAssistantUsage, SummaryCountsInThousandsAbove999) {
    EXPECT_EQ((LookAssistantUsage{999, 0, 1000, 0}.summary()), "Tokens: 999 in, 1.0k cached, 0 out");
    // Tokens written to the cache count as input: 1500 + 200 gives 1.7k. Only tokens read from the
    // cache are shown as cached.
    EXPECT_EQ((LookAssistantUsage{1500, 200, 3000, 800}.summary()), "Tokens: 1.7k in, 3.0k cached, 800 out");
}

TEST(LookAssistantReply, StepsThatDoNotReadAreKeptAsText) {
    MessagesFixture f;
    // Steps are strings that hold JSON of their own, so each is parsed separately. One bad string
    // lands in unreadableSteps while the rest of the reply stands.
    const JSONValue reply = {{"name", "Warm"}, {"summary", "s"}, {"notes", "n"}, {"done", false},
                             {"steps", {R"({"exposure":{"ev":0.3}})", "not json"}}};
    f.answer({textReply(reply.dump())});
    auto result = f.send<LookAssistantReply>();
    ASSERT_TRUE(result.reply) << failureText(result);
    ASSERT_EQ(result.reply->steps.size(), 1u);
    EXPECT_EQ(result.reply->steps[0].layer, EffectRecipe::Layer(EffectRecipe::Exposure{0.3}));
    EXPECT_EQ(result.reply->unreadableSteps, std::vector<std::string>{"not json"});
    EXPECT_EQ(result.reply->name, "Warm");

    // A missing member of the reply itself is different from a bad step: the whole reply is then
    // unreadable.
    JSONValue withoutDone = reply;
    withoutDone.erase("done");
    f.answer({textReply(withoutDone.dump())});
    auto missing = f.send<LookAssistantReply>();
    ASSERT_TRUE(missing.failure);
    EXPECT_EQ(missing.failure->error->kind(), LookAssistantError::Case::unreadableReply);
}

TEST(LookAssistantReply, SchemaRequiresEveryPropertyAndGivesAStepExample) {
    const JSONValue& schema = LookAssistantReply::schema();
    EXPECT_EQ(schema["required"], JSONValue::array({"done", "name", "notes", "steps", "summary"}));
    EXPECT_EQ(schema["additionalProperties"], false);
    EXPECT_EQ(schema["properties"]["steps"]["items"]["description"],
              R"(One step as compact JSON in the system prompt's format, e.g. {"exposure":{"ev":0.3}}.)");
}

// MARK: - Retries

struct RetryCase {
    const char* name;
    // Given out in turn, with the last one repeated once they run out, so a single entry can serve
    // all three attempts. Must not be empty.
    std::vector<HttpResponse> answers;
    // The seconds the client asked to wait, in order; the last attempt is followed by no wait.
    std::vector<double> waits;
    std::size_t requests;
    std::string outcome; // the failure's text, or "ok"
};

class Retries : public ::testing::TestWithParam<RetryCase> {};

TEST_P(Retries, WaitAsAskedAndStopAfterThreeAttempts) {
    MessagesFixture f;
    f.answer(GetParam().answers);
    // At each wait the fixture moves its clock on by 61 s, past the 60 s cap, so one step is
    // enough to finish any wait in the table.
    auto result = f.send();
    EXPECT_EQ(result.reply ? std::string("ok") : failureText(result), GetParam().outcome);
    EXPECT_EQ(f.waits, GetParam().waits);
    EXPECT_EQ(f.server.requests().size(), GetParam().requests);
}

const HttpResponse ok = textReply("{}");
// Retry-After may hold a date instead of seconds; the client doesn't turn it into a wait.
const char* httpDate = "Wed, 21 Oct 2026 07:28:00 GMT";

// The answer with its connection closed half-way through the body its head announced.
HttpResponse cutShort(HttpResponse whole) {
    // The full length has to be taken before the body is halved; otherwise the head would match
    // the shortened body and the reply would look complete.
    whole.contentLength = whole.body.size();
    whole.body.truncate(whole.body.size() / 2);
    return whole;
}

// A 429 with Retry-After in seconds waits that long, at most 60. Without a usable number, and for
// 503 and 529, the wait doubles: 2, then 4. After the third attempt the message names the wait
// that would come next, hence 8s in the date case. The status decides about retrying, even for a
// cut reply: a cut 529 is tried again, a cut 200 is not. Rejected requests and unreadable replies
// also end after one attempt.
INSTANTIATE_TEST_SUITE_P(
    LookAssistantClient, Retries,
    ::testing::Values(
        RetryCase{"retry_after_zero", {errorReply(429, "a", {{"Retry-After", "0"}}), ok}, {0}, 2, "ok"},
        RetryCase{"retry_after_capped_at_60", {errorReply(429, "a", {{"Retry-After", "120"}}), ok}, {60}, 2, "ok"},
        RetryCase{"retry_after_date_backs_off",
                  {errorReply(429, "a", {{"Retry-After", httpDate}})},
                  {2, 4},
                  3,
                  "Rate limited (429). Try again shortly. Retry after 8s. a"},
        // regression: the message repeated the header ("Retry after 1000000000000s") though the
        // client waits at most 60 s.
        RetryCase{"retry_after_beyond_the_cap_says_the_cap",
                  {errorReply(429, "a", {{"Retry-After", "1000000000000"}}),
                   errorReply(429, "a", {{"Retry-After", "1000000000000"}}),
                   errorReply(429, "a", {{"Retry-After", "1000000000000"}})},
                  {60, 60},
                  3,
                  "Rate limited (429). Try again shortly. Retry after 60s. a"},
        RetryCase{"retry_after_ignored_on_503", {errorReply(503, "a", {{"Retry-After", "1"}}), ok}, {2}, 2, "ok"},
        RetryCase{"three_overloads",
                  {errorReply(529, "first"), errorReply(529, "second"), errorReply(529, "third")},
                  {2, 4},
                  3,
                  "Claude is overloaded right now. Try again shortly. third"},
        RetryCase{"bad_request_once", {errorReply(400, "Bad.")}, {}, 1, "The request was rejected: 400 Bad."},
        RetryCase{"invalid_key_once", {errorReply(401, "No.")}, {}, 1, "The API key was rejected (401). No."},
        RetryCase{"unreadable_200_once", {test::response(200, "{")}, {}, 1,
                  "Couldn't read the recipe in the reply: the response wasn't JSON"},
        // regression: a reply cut off on its way read as one that "wasn't JSON".
        RetryCase{"cut_200_once", {cutShort(ok)}, {}, 1, "Couldn't read the recipe in the reply: the reply was cut short"},
        RetryCase{"cut_overload_still_retried", {cutShort(errorReply(529, "busy")), ok}, {2}, 2, "ok"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LookAssistantClient, CancellingDuringTheWaitSendsNothingMore) {
    MessagesFixture f;
    f.answer({errorReply(529, "busy"), ok});
    auto token = CancelToken::make();
    // The callback runs once the client has asked for its wait and before the clock moves. The
    // clock then passes the wait anyway, so a timer that outlived the cancel would send the second
    // request.
    auto result = f.send(token, {}, [&] { token->cancel(); });
    ASSERT_TRUE(result.failure);
    EXPECT_TRUE(result.failure->isCancelled());
    // Leaves a stray request time to reach the server before the count is read.
    test::runEventsFor(std::chrono::milliseconds(50));
    EXPECT_EQ(f.server.requests().size(), 1u);
}

TEST(LookAssistantClient, CancellingAbortsTheRequestInFlight) {
    MessagesFixture f;
    f.server.setResponder([](const test::HttpRequest&) { return std::nullopt; }); // never answers
    auto token = CancelToken::make();
    std::optional<LookAssistantResult<JSONValue>> result;
    // Calls the client directly because the fixture's send returns only at the end, and this test
    // has to act while the request is still open.
    f.client.send<JSONValue>("s", {message("user", {textBlock("x")})}, {}, 10, token,
                             [&](LookAssistantResult<JSONValue> r) { result = std::move(r); });
    // Cancelling before the server holds the request would test a send that never started.
    ASSERT_TRUE(test::runEventsUntil([&] { return f.server.heldCount() == 1; }));
    token->cancel();
    // The callback and the closed connection are seen at different moments, so the loop waits for
    // both; the checks below then tell which one is missing.
    test::runEventsUntil([&] { return result.has_value() && f.server.closedByClientCount() == 1; }, std::chrono::seconds(3));
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(f.server.closedByClientCount(), 1);
    EXPECT_TRUE(result->failure->isCancelled());
}

// MARK: - Faults

TEST(LookAssistantClient, RefusedConnectionIsOneTransportError) {
    MessagesFixture f;
    QTcpServer closed;
    // Port 0 lets the system pick a free port. Once the listener is closed nothing answers there,
    // so connecting is refused.
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
    // The port must be read while the server still listens; afterwards serverPort() returns 0.
    f.client.baseURL = QStringLiteral("http://127.0.0.1:%1").arg(closed.serverPort());
    closed.close();
    auto result = f.send();
    ASSERT_TRUE(result.failure);
    EXPECT_EQ(result.failure->kind, LookAssistantFailure::Kind::transport);
    // No wait was asked for, so a transport error isn't retried.
    EXPECT_TRUE(f.waits.empty());
}

TEST(LookAssistantClient, SilentOrTricklingServerTimesOut) {
    MessagesFixture f;
    // The first limit is for silence, the second for the whole request. Here silence ends the
    // request after 300 ms, long before the 20 s total.
    f.client.transport = LookAssistantClient::networkTransport(std::chrono::milliseconds(300), std::chrono::seconds(20));
    f.server.setResponder([](const test::HttpRequest&) { return std::nullopt; });
    auto silent = f.send();
    EXPECT_EQ(failureText(silent), "The request timed out.");

    // One byte every 5 s never lets the idle limit pass, but the whole request has a limit too.
    f.client.transport = LookAssistantClient::networkTransport(std::chrono::seconds(20), std::chrono::milliseconds(600));
    HttpResponse trickle = textReply("{}");
    trickle.paceBytes = 1;
    trickle.paceInterval = 5000;
    f.answer({trickle});
    auto slow = f.send();
    EXPECT_EQ(failureText(slow), "The request timed out.");
    EXPECT_TRUE(f.waits.empty());
}

TEST(LookAssistantClient, HugeReplyIsUnreadable) {
    MessagesFixture f;
    // 100 << 20 is 104857600 bytes, far above the limit. The text isn't JSON either, so the
    // message also shows that size is judged before the content is parsed.
    f.answer({test::response(200, QByteArray(100 << 20, 'x'))});
    auto result = f.send();
    EXPECT_EQ(failureText(result), "Couldn't read the recipe in the reply: the reply was larger than 10 MB");
}

TEST(LookAssistantClient, RedirectsAreNotFollowed) {
    MessagesFixture f;
    HttpResponse loop = errorReply(302, "Moved");
    // Points back at the same server, so a followed redirect would show up as a second request.
    loop.headers = {{"Location", (f.server.baseURL() + "/v1/messages").toUtf8()}};
    f.answer({loop});
    auto result = f.send();
    EXPECT_EQ(failureText(result), "The request was rejected: 302 Moved");
    EXPECT_EQ(f.server.requests().size(), 1u);
}

TEST(LookAssistantClient, SendsTheKeyOnlyToAPermittedAddress) {
    MessagesFixture f;
    // Plain http to another computer is refused, and the message has to name the setting so that
    // the user knows what to change.
    f.client.baseURL = QStringLiteral("http://example.org");
    auto elsewhere = f.send();
    EXPECT_EQ(elsewhere.failure->kind, LookAssistantFailure::Kind::transport);
    EXPECT_NE(failureText(elsewhere).find("PackEditorAI.baseURL"), std::string::npos);

    f.client.baseURL.clear();
    auto none = f.send();
    EXPECT_EQ(failureText(none),
              "No address is set for the AI service. Set “PackEditorAI.baseURL” in Pluff’s settings to the service’s "
              "https address.");
    EXPECT_TRUE(f.server.requests().empty());
}

// regression: with no setting the address was empty, so every request ended "No address is set".
TEST(LookAssistantClient, TheServicesPublicHostIsTheDefaultAndASettingOverridesIt) {
    test::ScratchDir dir;
    // An ini file in a scratch directory keeps the test away from the user's real settings.
    QSettings settings(QString::fromStdString((dir / "settings.ini").string()), QSettings::IniFormat);
    // If this variable were set, the default below would be an empty address instead of the public
    // host.
    qunsetenv(testRunVariable);
    EXPECT_EQ(messagesBaseURL(settings), "https://api.anthropic.com");
    // The setting is trimmed before use: only spaces count as no setting, and the spaces around
    // the next value are dropped.
    settings.setValue(messagesBaseURLKey, "  ");
    EXPECT_EQ(messagesBaseURL(settings), "https://api.anthropic.com") << "a blank setting is no address";
    settings.setValue(messagesBaseURLKey, " http://127.0.0.1:8123 ");
    EXPECT_EQ(messagesBaseURL(settings), "http://127.0.0.1:8123");
    // A test run falls back to no host at all: it must name its fake server.
    settings.remove(messagesBaseURLKey);
    qputenv(testRunVariable, "1");
    EXPECT_EQ(messagesBaseURL(settings), QString());
    // The environment belongs to the whole process, so a value left behind would change the
    // default for later tests.
    qunsetenv(testRunVariable);
}

// regression: plain http to "localhost" was trusted by name, wherever the hosts file sent it.
TEST(LookAssistantClient, PlainHttpToLocalhostGoesOnlyToThisComputer) {
    MessagesFixture f;
    // Swaps in a resolver for this test and puts the previous one back when the scope ends, also
    // when a failed ASSERT returns early.
    struct Resolver {
        HostsResolver previous = setHostsResolver([](const QString&) { return std::vector{QHostAddress("192.0.2.77")}; });
        ~Resolver() { setHostsResolver(previous); }
    } resolver;
    // Uses the fake server's real port: if the client went by the name alone, its request would
    // arrive there and the emptiness check below would fail.
    f.client.baseURL = QStringLiteral("http://localhost:%1").arg(f.server.port());
    auto elsewhere = f.send();
    ASSERT_TRUE(elsewhere.failure);
    EXPECT_EQ(elsewhere.failure->kind, LookAssistantFailure::Kind::transport);
    EXPECT_TRUE(f.server.requests().empty()) << "nothing sent";

    // Replaces the resolver again without disturbing the guard, which still holds the one from
    // before the test.
    setHostsResolver([](const QString&) { return std::vector{QHostAddress("127.0.0.1")}; });
    f.answer({textReply(R"({"x":1})")});
    auto here = f.send();
    EXPECT_TRUE(here.reply) << failureText(here);
    ASSERT_EQ(f.server.requests().size(), 1u);
    // The Host header shows the resolved address in place of the name, so the request goes to the
    // address that was checked.
    EXPECT_EQ(f.server.requests()[0].headers.value("host"), QStringLiteral("127.0.0.1:%1").arg(f.server.port()).toUtf8())
        << "sent to the address the name stands for";
}

TEST(LookAssistantClient, AlreadyCancelledSendsNothing) {
    MessagesFixture f;
    auto token = CancelToken::make();
    token->cancel();
    auto result = f.send(token);
    // The callback still runs and reports a cancelled failure, so a caller gets its result even
    // when nothing was sent.
    EXPECT_TRUE(result.failure->isCancelled());
    EXPECT_TRUE(f.server.requests().empty());
}

} // namespace
} // namespace pluff
