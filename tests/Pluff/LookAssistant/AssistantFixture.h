#pragma once
// A look assistant of a pack editor with its settings in a scratch file, a fake keyring holding a
// key, the messages service a scripted fake server on 127.0.0.1 (through the base address setting)
// and reference photos generated into a folder.

#include "Pluff/Effects/Effect.h"
#include "Pluff/Effects/PluffPack.h"
#include "Pluff/MessagesAPI/APIKey.h"
#include "Pluff/LookAssistant/LookAssistant.h"
#include "Pluff/PackEditor/PackEditorModel.h"
#include "Pluff/Runtime/UserDefaults.h"

#include "PluffCore/Encoding/ImageEncoders.h"

#include "tests/Pluff/MessagesAPI/MessagesAPITestSupport.h"
#include "tests/Support/FakeKeyring.h"
#include "tests/Support/ImageFixtures.h"
#include "tests/Support/TestSupport.h"

#include <QSettings>

#include <deque>
#include <fstream>

namespace pluff::test {

// A look reply as the service sends it: the recipe's steps as compact JSON texts.
inline std::string lookReply(const std::string& name, const std::vector<std::string>& steps, bool done = false,
                             const std::string& notes = "") {
    JSONValue reply = {{"name", name}, {"summary", "A look."}, {"notes", notes}, {"done", done}, {"steps", steps}};
    return reply.dump();
}

inline const std::string warmStep = R"({"colorControls":{"brightness":0.05,"contrast":1.3,"saturation":1.6}})";
inline const std::string brightStep = R"({"exposure":{"ev":0.6}})";

// A colourful 768 × 512 photo, different for each seed.
inline Image fixturePhoto(int seed, std::int64_t width = 768, std::int64_t height = 512) {
    return makeImage(width, height, [seed, width, height](std::int64_t x, std::int64_t y) {
        return Rgba{std::uint8_t(40 + (x * 180) / width), std::uint8_t(30 + (y * 160) / height),
                    std::uint8_t((seed * 70 + x / 4) % 256), 255};
    });
}

inline void writeJPEG(const std::filesystem::path& path, const Image& image) {
    const auto bytes = jpegData(image, 0.9, false, PropertyDict());
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes->data()), std::streamsize(bytes->size()));
}

// The JSON body of a request the server received.
inline JSONValue bodyOf(const HttpRequest& request) { return parseJSONValue(request.body.toStdString()); }

struct AssistantFixture : WithCoreApp {
    ScratchDir home;
    std::shared_ptr<QSettings> settings =
        std::make_shared<QSettings>(QString::fromStdString((home / "settings.ini").string()), QSettings::IniFormat);
    UserDefaults defaults{settings};
    InstalledFakeKeyring keyring;
    FakeHttpServer server;
    ManualTimers timers;
    PackEditorModel editor{PackEditorModel::Environment{&timers, nullptr}};
    std::shared_ptr<PluffPack> pack = std::make_shared<PluffPack>(EffectType::effect, "Pack", std::vector<std::shared_ptr<Effect>>{});
    std::unique_ptr<LookAssistant> assistant;
    std::deque<std::optional<HttpResponse>> replies; // none: held open
    LookOptions options;

    explicit AssistantFixture(bool withKey = true, LookAssistant::Environment environment = {}) {
        settings->setValue(messagesBaseURLKey, server.baseURL());
        if (withKey) storeAPIKey(QStringLiteral("sk-test-key"));
        server.setResponder([this](const HttpRequest&) -> std::optional<HttpResponse> {
            if (replies.empty()) return errorReply(400, "No reply scripted.");
            auto next = replies.front();
            replies.pop_front();
            return next;
        });
        editor.setPack(pack);
        environment.defaults = &defaults;
        environment.timers = &timers;
        assistant = std::make_unique<LookAssistant>(environment, true);
        options.model = "claude-sonnet-5-5";
        options.correctionRounds = 0;
        options.strength = LookStrength::balanced;
        assistant->setLookDescription("Warm dusk with teal shadows.");
    }

    void reply(const std::string& text) { replies.push_back(textReply(text, R"({"input_tokens": 10, "output_tokens": 5})")); }
    void hold() { replies.push_back(std::nullopt); }

    // Photos named `names` (768 × 512 unless told) in a folder used as the reference folder.
    void usePhotos(const std::vector<std::string>& names, std::int64_t width = 768, std::int64_t height = 512) {
        const auto folder = home / "photos";
        std::filesystem::create_directories(folder);
        for (std::size_t i = 0; i < names.size(); ++i) writeJPEG(folder / names[i], fixturePhoto(int(i), width, height));
        assistant->useReferenceFolder(folder);
        EXPECT_TRUE(runEventsUntil([&] { return assistant->photos().size() == names.size(); }));
    }

    bool waitUntilIdle() { return runEventsUntil([&] { return !assistant->isRunning(); }); }

    // The "messages" of the n-th request (from 0).
    std::vector<JSONValue> messagesOf(std::size_t n) const {
        return bodyOf(server.requests().at(n)).at("messages").get<std::vector<JSONValue>>();
    }
    std::shared_ptr<Effect> effectNamed(const std::string& name) const {
        for (const auto& effect : pack->effects())
            if (effect->name() == name) return effect;
        return nullptr;
    }
};

// Every text block's text of a message, joined by line feeds.
inline std::string textsOf(const JSONValue& message) {
    std::string text;
    for (const auto& block : message.at("content"))
        if (block.at("type") == "text") text += block.at("text").get<std::string>() + "\n";
    return text;
}

// The sizes of the images of a message's image blocks that follow a text block starting with `label`.
inline std::vector<PixelSize> imageSizesAfter(const JSONValue& message, const std::string& label) {
    std::vector<PixelSize> sizes;
    const auto& content = message.at("content");
    for (std::size_t i = 0; i + 1 < content.size(); ++i) {
        if (content[i].at("type") != "text" || content[i + 1].at("type") != "image") continue;
        if (content[i].at("text").get<std::string>().rfind(label, 0) != 0) continue;
        const QByteArray jpeg = QByteArray::fromBase64(
            QByteArray::fromStdString(content[i + 1].at("source").at("data").get<std::string>()));
        const Image image = Image::load(std::span(reinterpret_cast<const std::uint8_t*>(jpeg.constData()), std::size_t(jpeg.size())));
        sizes.push_back(image.size());
    }
    return sizes;
}

} // namespace pluff::test
