#pragma once
// A messages client pointed at a fake server on 127.0.0.1, waits on a manual clock, and a way to
// send and drive a request to its end.

#include "Pluff/MessagesAPI/LookAssistantClient.h"

#include "tests/Support/FakeHttpServer.h"
#include "tests/Support/ManualTimers.h"
#include "tests/Support/QtEventLoop.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace pluff::test {

inline HttpResponse response(int status, QByteArray body, QByteArray contentType = "application/json") {
    HttpResponse made;
    made.status = status;
    made.body = std::move(body);
    made.contentType = std::move(contentType);
    return made;
}

// A 200 reply whose last text block holds `text`.
inline HttpResponse textReply(const std::string& text, const std::string& usage = "{}") {
    JSONValue body = {{"content", JSONValue::array({textBlock(text)})}, {"usage", parseJSONValue(usage)}};
    return response(200, QByteArray::fromStdString(body.dump()));
}

inline HttpResponse errorReply(int status, const std::string& message,
                               QList<std::pair<QByteArray, QByteArray>> headers = {}) {
    JSONValue body = {{"type", "error"}, {"error", {{"type", "x"}, {"message", message}}}};
    HttpResponse made = response(status, QByteArray::fromStdString(body.dump()));
    made.headers = std::move(headers);
    return made;
}

// The application object exists before the server's sockets are made.
struct WithCoreApp {
    WithCoreApp() { coreApp(); }
};

struct MessagesFixture : WithCoreApp {
    FakeHttpServer server;
    ManualTimers timers;
    std::vector<double> waits; // every wait the client asked for, in seconds
    LookAssistantClient client{"test-key", "claude-sonnet-5-5", "medium"};

    MessagesFixture() {
        client.baseURL = server.baseURL();
        client.transport = LookAssistantClient::networkTransport(std::chrono::seconds(20), std::chrono::seconds(20));
        client.wait = [this](double seconds, std::function<void()> done) {
            waits.push_back(seconds);
            return LookAssistantClient::timerWait(timers)(seconds, std::move(done));
        };
    }

    // Replies with the given answers in turn (the last one again when they run out).
    void answer(std::vector<HttpResponse> answers) {
        server.setResponder([answers, n = std::size_t(0)](const HttpRequest&) mutable {
            return std::optional<HttpResponse>(answers[std::min(n++, answers.size() - 1)]);
        });
    }

    // Sends one request and drives the event loop and the clock until it completes.
    template <class Reply = JSONValue>
    LookAssistantResult<Reply> send(CancelTokenPtr token = nullptr, std::vector<JSONValue> messages = {},
                                    const std::function<void()>& onWait = {}) {
        if (messages.empty()) messages = {message("user", {textBlock("Design a look.")})};
        std::optional<LookAssistantResult<Reply>> result;
        client.send<Reply>("System prompt.", messages, JSONValue::object(), 16000, std::move(token),
                           [&](LookAssistantResult<Reply> r) { result = std::move(r); });
        std::size_t waited = 0;
        const bool ended = runEventsUntil([&] {
            if (result) return true;
            if (waits.size() > waited) {
                ++waited;
                if (onWait) onWait();
                timers.advance(std::chrono::seconds(61));
            }
            return false;
        });
        EXPECT_TRUE(ended) << "the send never completed; requests " << server.requests().size() << " held " << server.heldCount();
        return result.value_or(LookAssistantResult<Reply>{});
    }
};

inline std::string failureText(const auto& result) {
    return result.failure ? result.failure->description() : std::string("(no failure)");
}

} // namespace pluff::test
