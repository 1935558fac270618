#include "Pluff/Descriptions/LocalModelProvider.h"
#include "Pluff/Descriptions/PreparedAIImage.h"
#include "PluffCore/Encoding/ImageEncoders.h"

#include "PluffCore/Image/Vips.h"
#include "tests/Support/FakeHttpServer.h"
#include "tests/Support/ImageFixtures.h"
#include "tests/Support/QtEventLoop.h"
#include "tests/Support/TestSupport.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <atomic>
#include <future>
#include <thread>

namespace fs = std::filesystem;
using namespace pluff;
using namespace std::chrono_literals;

namespace {

// MARK: Preparation

struct SizeCase {
    const char* name;
    std::int64_t width, height, outWidth, outHeight;
};

class PreparedSize : public ::testing::TestWithParam<SizeCase> {};

TEST_P(PreparedSize, ShrinksToTheLongerSideNeverUp) {
    initImageLayer();
    const auto& c = GetParam();
    const auto prepared = PreparedAIImage::make(test::solidImage(c.width, c.height, {40, 90, 160, 255}));
    EXPECT_EQ(prepared.picture.width(), c.outWidth);
    EXPECT_EQ(prepared.picture.height(), c.outHeight);
    EXPECT_FALSE(prepared.hasTransparency);
    EXPECT_EQ(prepared.picture.bitsPerSample(), 8);
}

INSTANTIATE_TEST_SUITE_P(PreparedAIImage, PreparedSize,
                         ::testing::Values(SizeCase{"landscape", 4000, 3000, 1600, 1200},
                                           SizeCase{"portrait", 3000, 4000, 1200, 1600},
                                           SizeCase{"small_kept", 800, 600, 800, 600},
                                           SizeCase{"exactly_the_limit", 1600, 1600, 1600, 1600}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PreparedAIImage, ClearPixelsAreShownWhiteAndOneAlmostOpaquePixelCounts) {
    initImageLayer();
    const auto logo = PreparedAIImage::make(test::makeImage(20, 10, [](std::int64_t x, std::int64_t) {
        return x < 10 ? test::Rgba{0, 0, 0, 0} : test::Rgba{200, 0, 0, 255};
    }));
    EXPECT_TRUE(logo.hasTransparency);
    const test::Pixels pixels(logo.picture);
    EXPECT_TRUE(test::near(pixels.at(2, 5), {255, 255, 255, 255}, 1)) << "laid on white";
    EXPECT_TRUE(test::near(pixels.at(15, 5), {200, 0, 0, 255}, 1));

    const auto almost = PreparedAIImage::make(test::makeImage(8, 8, [](std::int64_t x, std::int64_t y) {
        return test::Rgba{10, 10, 10, std::uint8_t(x == 3 && y == 3 ? 254 : 255)};
    }));
    EXPECT_TRUE(almost.hasTransparency);
    EXPECT_EQ(test::Pixels(almost.picture).at(3, 3)[3], 255) << "the bitmap itself is opaque";
}

TEST(PreparedAIImage, AnUnreadableWorkingCopyIsImageUnavailable) {
    test::coreApp();
    test::ScratchDir dir;
    const fs::path original = dir / "broken.jpg";
    test::writeFile(original, "not a picture");
    auto copy = VolatileFileURL::makeForSource(original);
    fs::copy_file(original, copy->tmpURL());
    auto item = Item::make(copy);
    for (bool processed : {true, false}) {
        std::promise<DescribeOutcome<PreparedAIImage>> prepared;
        PreparedAIImage::prepare(item, ProcessParams(), processed,
                                 [&](DescribeOutcome<PreparedAIImage> result) { prepared.set_value(std::move(result)); });
        EXPECT_EQ(reportedError(prepared.get_future().get().failure), ImageAIError::imageUnavailable);
    }
}

// MARK: Prompts

QStringList lines(const QString& text) { return text.split(QLatin1Char('\n')); }

TEST(LocalModelProvider, InstructionsAndPromptsAreTheirLinesInOrder) {
    EXPECT_EQ(lines(LocalModelProvider::filenameInstructions(false)).size(), 6);
    const QStringList clear = lines(LocalModelProvider::filenameInstructions(true));
    ASSERT_EQ(clear.size(), 9);
    EXPECT_EQ(clear[6], "This source image contains transparency. Describe its foreground subjects only.");
    EXPECT_EQ(lines(LocalModelProvider::captionInstructions(false)).size(), 4);
    EXPECT_EQ(lines(LocalModelProvider::captionInstructions(true)).last(),
              "This source image contains transparency. Describe its foreground subjects only, and never a "
              "background color.");

    EXPECT_EQ(LocalModelProvider::promptText("Describe this image.", false, "", ""), "Describe this image.");
    const QStringList all = lines(LocalModelProvider::promptText("Describe this image.", true, "OPEN 9-5", "Harbour page"));
    ASSERT_EQ(all.size(), 6);
    EXPECT_EQ(all[0], "Describe this image.");
    EXPECT_TRUE(all[1].startsWith("The source image has transparent pixels."));
    EXPECT_EQ(all[2], "Text found in the image (source material):");
    EXPECT_EQ(all[3], "OPEN 9-5");
    EXPECT_EQ(all[4], "Optional page context:");
    EXPECT_EQ(all[5], "Harbour page") << "the context comes last";
}

TEST(LocalModelProvider, OnlyAServerOnThisComputerCounts) {
    EXPECT_TRUE(localModelServerURL("http://127.0.0.1:8080"));
    EXPECT_TRUE(localModelServerURL("https://localhost:8443/api"));
    EXPECT_TRUE(localModelServerURL("http://[::1]:11434"));
    EXPECT_FALSE(localModelServerURL(""));
    EXPECT_FALSE(localModelServerURL("http://192.168.1.20:8080"));
    EXPECT_FALSE(localModelServerURL("http://models.example.com"));
    EXPECT_FALSE(localModelServerURL("http://localhost.example.com"));
    EXPECT_FALSE(localModelServerURL("ftp://127.0.0.1"));
    EXPECT_FALSE(localModelServerURL("http://user:secret@127.0.0.1"));
}

// MARK: Against a fake server

QByteArray chatAnswer(const QString& field, const QString& value) {
    const QString content = QString::fromUtf8(QJsonDocument(QJsonObject{{field, value}}).toJson(QJsonDocument::Compact));
    const QJsonObject reply{
        {"choices", QJsonArray{QJsonObject{{"message", QJsonObject{{"role", "assistant"}, {"content", content}}}}}}};
    return QJsonDocument(reply).toJson(QJsonDocument::Compact);
}

struct ServerTest : ::testing::Test {
    // The application object comes before the server, whose socket belongs to its event loop.
    struct App {
        App() { test::coreApp(); }
    } app;
    test::FakeHttpServer server;
    CancelTokenPtr cancel = CancelToken::make();
    PreparedAIImage image;

    ServerTest() {
        test::coreApp();
        initImageLayer();
        image = PreparedAIImage::make(test::solidImage(32, 24, {30, 60, 90, 255}));
    }

    std::function<std::string(const Image&)> recognizeText;

    // Runs one description on a thread of its own while this thread serves the fake server.
    DescribeOutcome<ImageDescriptionResult> run(ImageAIOutputs outputs, QString address = {}) {
        LocalModelProvider::Options options;
        options.server = QUrl(address.isEmpty() ? server.baseURL() : address);
        options.model = "vision-model";
        options.recognizeText = recognizeText;
        LocalModelProvider provider(options);
        std::atomic<bool> finished{false};
        DescribeOutcome<ImageDescriptionResult> outcome;
        std::thread worker([&] {
            try {
                outcome = DescribeOutcome<ImageDescriptionResult>::success(provider.describe(image, "", outputs, *cancel));
            } catch (...) {
                outcome = DescribeOutcome<ImageDescriptionResult>::failed(std::current_exception());
            }
            finished = true;
        });
        test::runEventsUntil([&] { return finished.load(); });
        worker.join();
        return outcome;
    }
};

TEST_F(ServerTest, BothOutputsAskTwiceFileNameFirstWithTheirSchemasAndThePicture) {
    server.setResponder([](const test::HttpRequest& request) -> std::optional<test::HttpResponse> {
        const QJsonObject body = QJsonDocument::fromJson(request.body).object();
        const QString schema = body["response_format"].toObject()["json_schema"].toObject()["name"].toString();
        if (schema == "GeneratedFilename") return test::HttpResponse{200, chatAnswer("filenameSlug", "Harbour at Dusk")};
        return test::HttpResponse{200, chatAnswer("caption", "Boats rest in a harbour at dusk.")};
    });
    const auto outcome = run(ImageAIOutputs{true, true});
    ASSERT_TRUE(outcome.value) << (outcome.failure ? "failed" : "");
    EXPECT_EQ(outcome.value->filenameSlug, "harbour-at-dusk");
    EXPECT_EQ(outcome.value->caption, "Boats rest in a harbour at dusk.");
    ASSERT_EQ(server.requests().size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        const auto& request = server.requests()[i];
        EXPECT_EQ(request.method, "POST");
        EXPECT_EQ(request.path(), "/v1/chat/completions");
        const QJsonObject body = QJsonDocument::fromJson(request.body).object();
        EXPECT_EQ(body["temperature"].toDouble(-1), 0.0);
        EXPECT_EQ(body["model"].toString(), "vision-model");
        const QJsonArray messages = body["messages"].toArray();
        ASSERT_EQ(messages.size(), 2);
        EXPECT_EQ(messages[0].toObject()["role"].toString(), "system");
        const QJsonArray content = messages[1].toObject()["content"].toArray();
        int images = 0;
        for (const auto& part : content) {
            if (part.toObject()["type"].toString() == "image_url") {
                ++images;
                EXPECT_TRUE(part.toObject()["image_url"].toObject()["url"].toString().startsWith("data:image/jpeg;base64,"));
            }
        }
        EXPECT_EQ(images, 1);
        const QString schema = body["response_format"].toObject()["json_schema"].toObject()["name"].toString();
        EXPECT_EQ(schema, i == 0 ? "GeneratedFilename" : "GeneratedCaption") << "the file name first";
    }
}

TEST_F(ServerTest, TextFoundInThePictureIsReadOnceAndGoesIntoEachPrompt) {
    int reads = 0;
    recognizeText = [&](const Image&) {
        ++reads;
        return std::string("HARBOUR CAFE");
    };
    server.setResponder([](const test::HttpRequest& request) -> std::optional<test::HttpResponse> {
        if (request.body.contains("GeneratedFilename")) return test::HttpResponse{200, chatAnswer("filenameSlug", "harbour-cafe")};
        return test::HttpResponse{200, chatAnswer("caption", "A harbour cafe.")};
    });
    ASSERT_TRUE(run(ImageAIOutputs{true, true}).value);
    EXPECT_EQ(reads, 1);
    ASSERT_EQ(server.requests().size(), 2u);
    for (const auto& request : server.requests()) {
        const QJsonObject body = QJsonDocument::fromJson(request.body).object();
        const QString prompt = body["messages"].toArray()[1].toObject()["content"].toArray()[0].toObject()["text"].toString();
        EXPECT_TRUE(prompt.endsWith("\nText found in the image (source material):\nHARBOUR CAFE")) << prompt.toStdString();
    }
}

TEST(LocalModelProvider, WithoutAnAddressNoProviderIsMade) {
    test::coreApp();
    test::ScratchDir dir;
    auto settings = std::make_shared<QSettings>(QString::fromStdString((dir / "s.conf").string()), QSettings::NativeFormat);
    LocalModelServer models([settings] { return settings; });
    const auto factory = localModelClientFactory(models);
    try {
        factory();
        ADD_FAILURE() << "a provider without a server";
    } catch (const ImageAIFailure& failure) {
        EXPECT_EQ(failure.error(), ImageAIError::unavailable);
    }
    EXPECT_EQ(models.probeCount(), 0);
}

// regression: a NUL in the answer cut the caption short in EXIF and XMP but not in IPTC, and
// bidirectional overrides were kept.
TEST_F(ServerTest, ACaptionIsStoredWithoutControlOrOverrideCharacters) {
    server.setResponder([](const test::HttpRequest&) -> std::optional<test::HttpResponse> {
        return test::HttpResponse{200, chatAnswer("caption", QString::fromUtf8("Boats\u202E at\0 dusk\u202C.", 21))};
    });
    const auto outcome = run(ImageAIOutputs{false, true});
    ASSERT_TRUE(outcome.value);
    EXPECT_EQ(outcome.value->caption, "Boats at dusk.");
}

// regression: a slug kept < > " | ? *, which exFAT and SMB shares refuse in file names.
TEST_F(ServerTest, ASlugHoldsNothingSomeFileSystemsRefuseInNames) {
    server.setResponder([](const test::HttpRequest&) -> std::optional<test::HttpResponse> {
        return test::HttpResponse{200, chatAnswer("filenameSlug", R"(Sign "Open" <24|7>? *Cafe*)")};
    });
    const auto outcome = run(ImageAIOutputs{true, false});
    ASSERT_TRUE(outcome.value);
    EXPECT_EQ(outcome.value->filenameSlug, "sign-open-24-7-cafe");
}

TEST_F(ServerTest, ASlugOfHyphensIsMalformedAfterTheCaptionWasAsked) {
    server.setResponder([](const test::HttpRequest& request) -> std::optional<test::HttpResponse> {
        if (request.body.contains("GeneratedFilename")) return test::HttpResponse{200, chatAnswer("filenameSlug", "- - -")};
        return test::HttpResponse{200, chatAnswer("caption", "A harbour.")};
    });
    const auto outcome = run(ImageAIOutputs{true, true});
    EXPECT_EQ(reportedError(outcome.failure), ImageAIError::malformedResponse);
    EXPECT_EQ(server.requests().size(), 2u);
}

struct FaultCase {
    const char* name;
    std::function<test::HttpResponse()> answer;
    ImageAIError error;
    std::size_t requests;
};

class ServerFault : public ServerTest, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(ServerFault, IsReportedAsItsError) {
    server.setResponder([](const test::HttpRequest&) -> std::optional<test::HttpResponse> { return GetParam().answer(); });
    const auto outcome = run(ImageAIOutputs{true, true});
    EXPECT_EQ(reportedError(outcome.failure), GetParam().error);
    EXPECT_EQ(server.requests().size(), GetParam().requests);
}

INSTANTIATE_TEST_SUITE_P(
    LocalModelProvider, ServerFault,
    ::testing::Values(
        FaultCase{"server_error_not_retried", [] { return test::HttpResponse{500, "{}"}; }, ImageAIError::rejected, 1},
        FaultCase{"truncated_json", [] { return test::HttpResponse{200, chatAnswer("filenameSlug", "a").left(30)}; },
                  ImageAIError::malformedResponse, 1},
        // regression: an answer whose connection closed before the length its head announced
        // was taken as whole.
        FaultCase{"cut_short",
                  [] {
                      test::HttpResponse whole{200, chatAnswer("filenameSlug", "harbour")};
                      whole.contentLength = whole.body.size() + 1;
                      return whole;
                  },
                  ImageAIError::malformedResponse, 1},
        FaultCase{"eleven_mebibytes",
                  [] { return test::HttpResponse{200, QByteArray(11 * 1024 * 1024, ' ')}; }, ImageAIError::malformedResponse, 1},
        FaultCase{"wrong_type", [] { return test::HttpResponse{200, R"({"choices":[{"message":{"content":"{\"filenameSlug\":4}"}}]})"}; },
                  ImageAIError::malformedResponse, 1},
        FaultCase{"field_outside_the_schema",
                  [] { return test::HttpResponse{200, R"({"choices":[{"message":{"content":"{\"filenameSlug\":\"a\",\"x\":1}"}}]})"}; },
                  ImageAIError::malformedResponse, 1},
        FaultCase{"images_refused",
                  [] { return test::HttpResponse{400, R"({"error":{"message":"image input is not supported by this model"}})"}; },
                  ImageAIError::unavailable, 1},
        FaultCase{"redirect_not_followed",
                  [] { return test::HttpResponse{302, "", "text/plain", {{"Location", "http://127.0.0.1:1/elsewhere"}}}; },
                  ImageAIError::rejected, 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ServerTest, ARefusedConnectionIsUnavailable) {
    const auto outcome = run(ImageAIOutputs{true, false}, "http://127.0.0.1:1"); // nothing listens there
    EXPECT_EQ(reportedError(outcome.failure), ImageAIError::unavailable);
}

TEST_F(ServerTest, CancellingWhileTheFileNameIsHeldAsksNoCaption) {
    server.setResponder([](const test::HttpRequest&) -> std::optional<test::HttpResponse> { return std::nullopt; });
    std::thread canceller([&] {
        while (server.heldCount() == 0) std::this_thread::sleep_for(1ms);
        cancel->cancel();
    });
    const auto outcome = run(ImageAIOutputs{true, true});
    canceller.join();
    EXPECT_TRUE(isCancellation(outcome.failure));
    EXPECT_EQ(server.requests().size(), 1u) << "no caption request";
}

TEST_F(ServerTest, AnAnswerHeldForeverTimesOutAndTheRequestIsDropped) {
    server.setResponder([](const test::HttpRequest&) -> std::optional<test::HttpResponse> { return std::nullopt; });
    LocalModelProvider::Options options;
    options.server = QUrl(server.baseURL());
    auto provider = std::make_shared<LocalModelProvider>(options);
    std::atomic<bool> delivered{false};
    DescribeOutcome<ImageDescriptionResult> outcome;
    ImageAIDeadline::run<ImageDescriptionResult>(
        0.2, [provider, image = image](const CancelToken& token) { return provider->describe(image, "", {true, false}, token); },
        [&](DescribeOutcome<ImageDescriptionResult> result) {
            outcome = std::move(result);
            delivered = true;
        });
    ASSERT_TRUE(test::runEventsUntil([&] { return delivered.load(); }));
    EXPECT_EQ(reportedError(outcome.failure), ImageAIError::timedOut);
    ASSERT_TRUE(test::runEventsUntil([&] { return server.closedByClientCount() == 1; }))
        << "the timed-out request is closed, not left waiting";
}

TEST(PreparedAIImage, TheProcessedPictureShowsTheRedaction) {
    test::coreApp();
    initImageLayer();
    test::ScratchDir dir;
    const fs::path original = dir / "white.png";
    const auto png = pngData(test::solidImage(40, 30, {255, 255, 255, 255}), 1, {});
    test::writeFile(original, std::string(png->begin(), png->end()));
    auto copy = VolatileFileURL::makeForSource(original);
    fs::copy_file(original, copy->tmpURL());
    auto item = Item::make(copy);
    RedactRegion mark;
    mark.rect = Rect{0.25, 0.25, 0.5, 0.5};
    item->setRedactions({mark}, 0);
    ProcessParams settings;
    settings.redact.enabled = true;
    const auto prepare = [&](bool processed) {
        std::promise<DescribeOutcome<PreparedAIImage>> prepared;
        PreparedAIImage::prepare(item, settings, processed,
                                 [&](DescribeOutcome<PreparedAIImage> result) { prepared.set_value(std::move(result)); });
        auto outcome = prepared.get_future().get();
        EXPECT_TRUE(outcome.value);
        return test::Pixels(outcome.value->picture).at(20, 15);
    };
    EXPECT_FALSE(test::near(prepare(true), {255, 255, 255, 255}, 10)) << "redacted";
    EXPECT_TRUE(test::near(prepare(false), {255, 255, 255, 255}, 1)) << "the imported picture";
}

// MARK: Availability

TEST(LocalModelServer, StatesFollowTheProbeAndTheSettings) {
    test::coreApp();
    test::ScratchDir dir;
    auto settings = std::make_shared<QSettings>(QString::fromStdString((dir / "s.conf").string()), QSettings::NativeFormat);
    test::FakeHttpServer server([](const test::HttpRequest&) -> std::optional<test::HttpResponse> {
        return test::HttpResponse{503, "{}"};
    });
    LocalModelServer models([settings] { return settings; });
    EXPECT_EQ(models.status(), DescribeAvailabilityStatus::appleIntelligenceNotEnabled) << "no address";
    settings->setValue(describeServerURLKey, "http://192.168.1.2:8080");
    EXPECT_EQ(models.status(), DescribeAvailabilityStatus::appleIntelligenceNotEnabled) << "another host";
    EXPECT_EQ(models.probeCount(), 0);

    settings->setValue(describeServerURLKey, server.baseURL());
    EXPECT_EQ(models.status(), DescribeAvailabilityStatus::modelNotReady) << "no answer yet";
    ASSERT_TRUE(test::runEventsUntil([&] { return server.requests().size() == 1; }));
    EXPECT_EQ(server.requests().front().path(), "/v1/models");
    ASSERT_TRUE(test::runEventsUntil([&] { return models.status() == DescribeAvailabilityStatus::modelNotReady && models.probeCount() >= 1; }));

    server.setResponder([](const test::HttpRequest&) -> std::optional<test::HttpResponse> {
        return test::HttpResponse{200, R"({"data":[{"id":"llava"}]})"};
    });
    ASSERT_TRUE(test::runEventsUntil([&] { return models.status() == DescribeAvailabilityStatus::available; }, 10s));
    EXPECT_EQ(models.model(), "llava") << "the first model listed";

    models.noteImagesRefused();
    EXPECT_EQ(models.status(), DescribeAvailabilityStatus::visionUnsupported);
    settings->setValue(describeModelKey, "other-model");
    EXPECT_NE(models.status(), DescribeAvailabilityStatus::visionUnsupported) << "a key change probes again";
    EXPECT_EQ(models.model(), "other-model");
}

} // namespace
