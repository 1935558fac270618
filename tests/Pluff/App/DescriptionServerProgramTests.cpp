// The window program with its description service on a local model server, started as main()
// starts it (the model server's state, its provider and the live reactions), the server a fake
// one on 127.0.0.1 that holds its answers until the test lets them go. One program per process;
// its model calls are given 4 s instead of 60.

#include "Pluff/App/Widgets/AppSettingsGeneral.h"
#include "Pluff/App/Widgets/ExportBar.h"
#include "Pluff/App/Widgets/MenuBar.h"
#include "Pluff/Descriptions/LocalModelProvider.h"
#include "Pluff/ImageList/Widgets/ImageListView.h"

#include "tests/Pluff/App/DescribingProgramSupport.h"
#include "tests/Support/FakeHttpServer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <map>

namespace pluff {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr double modelDeadline = 4;

QByteArray slugAnswer(const QString& slug) {
    const QString content =
        QString::fromUtf8(QJsonDocument(QJsonObject{{"filenameSlug", slug}}).toJson(QJsonDocument::Compact));
    const QJsonObject reply{{"choices", QJsonArray{QJsonObject{{"message", QJsonObject{{"content", content}}}}}}};
    return QJsonDocument(reply).toJson(QJsonDocument::Compact);
}

struct Running {
    std::unique_ptr<test::FakeHttpServer> server;
    test::DescribingProgram program;
};

Running& running() {
    static Running program;
    return program;
}

class ProgramEnd : public ::testing::Environment {
public:
    void TearDown() override { running().program.end(); }
};
[[maybe_unused]] const auto* const programEnd = ::testing::AddGlobalTestEnvironment(new ProgramEnd);

class ModelServerProgram : public ::testing::Test {
protected:
    static AppDelegate& program() {
        return running().program.start([] {
            // The server lists its model and holds every chat request.
            running().server = std::make_unique<test::FakeHttpServer>(
                [](const test::HttpRequest& request) -> std::optional<test::HttpResponse> {
                    if (request.path() == "/v1/models") return test::HttpResponse{200, R"({"data":[{"id":"vision"}]})"};
                    return std::nullopt;
                });
            DescribeAvailabilityCache::shared().setEvaluation([] { return LocalModelServer::shared().status(); });
            auto setup = localModelDescribeSetup(LocalModelServer::shared(), UserDefaults::shared());
            setup.describeTimeout = modelDeadline;
            return setup;
        });
    }
    static test::FakeHttpServer& server() { return *running().server; }
    static MainWindow* window() { return running().program.window(); }
    static ExportBar& bar() { return *window()->exportBar(); }

    void SetUp() override {
        program();
        ASSERT_TRUE(test::runEventsUntil([] { return window() && window()->isVisible(); }));
        Model::shared().removeAllItems(false);
        running().program.describer().cancel();
        server().releaseHeld(test::HttpResponse{500, "{}"});
        ASSERT_NO_FATAL_FAILURE(test::storeDescribedExportSettings(dir / "out"));
        // The address entered afresh: a model that the test before gave up on is asked again.
        UserDefaults::shared().remove(describeServerURLKey);
        UserDefaults::shared().setValue(describeServerURLKey, server().baseURL());
        chatsBefore = chatRequests();
        requestsBefore = int(server().requests().size());
    }
    void TearDown() override {
        server().releaseHeld(test::HttpResponse{500, "{}"});
        if (std::exchange(serverStopped, false)) {
            EXPECT_TRUE(server().restart());
            // The next test starts from a server found running, not from the answer of a moment ago.
            EXPECT_TRUE(test::runEventsUntil(
                [] { return LocalModelServer::shared().status() == DescribeAvailabilityStatus::available; }, 5s));
        }
    }
    void stopServer() {
        server().stop();
        serverStopped = true;
    }

    void open(int count) {
        std::vector<fs::path> photos;
        for (int i = 0; i < count; ++i)
            photos.push_back(test::writePhoto(dir / ("Kite-" + std::to_string(i) + ".jpg"), std::uint8_t(i * 10)));
        running().program.open(photos);
    }
    // The export File › Export All Images (Ctrl+E) and the bar's button start, started at once,
    // whatever the list's sizes.
    static void exportAll() { bar().exportStart().exportAllItems(loadStoredSettings(UserDefaults::shared())); }
    // How often the picture asked about most often was asked about, since the test began.
    int mostAskedPicture() const {
        std::map<QString, int> asked;
        const auto& requests = server().requests();
        for (std::size_t i = std::size_t(requestsBefore); i < requests.size(); ++i) {
            if (requests[i].path() != "/v1/chat/completions") continue;
            const QJsonObject body = QJsonDocument::fromJson(requests[i].body).object();
            for (const QJsonValue& part : body["messages"].toArray()[1].toObject()["content"].toArray())
                if (part.toObject()["type"].toString() == "image_url")
                    ++asked[part.toObject()["image_url"].toObject()["url"].toString()];
        }
        int most = 0;
        for (const auto& [picture, count] : asked) most = std::max(most, count);
        return most;
    }
    int chatRequests() const {
        int count = 0;
        for (const auto& request : server().requests())
            if (request.path() == "/v1/chat/completions") ++count;
        return count - chatsBefore;
    }
    // Saves the window as `screenshot` and checks that the label's text is drawn on it.
    static void expectDrawn(QLabel& label, const std::string& screenshot) {
        test::saveScreenshot(*window(), screenshot);
        const QImage shown = test::picture(*window());
        EXPECT_GT(test::inkBounds(shown, test::areaOf(shown, *window(), label)).width(),
                  label.fontMetrics().horizontalAdvance(label.text()) / 2 * shown.devicePixelRatio())
            << "the text is drawn: " << label.text().toStdString();
    }
    std::size_t written() const {
        return std::size_t(std::distance(fs::directory_iterator(dir / "out"), fs::directory_iterator()));
    }

    test::ScratchDir dir;
    bool serverStopped = false;
    int chatsBefore = 0;
    int requestsBefore = 0;
};

// regression: behind a server that never answered, an export waited one 60-s call per photo, the
// window saying nothing but a turning ring.
TEST_F(ModelServerProgram, AnExportBehindAHangingServerWaitsOneDeadlineAndSaysWhatItWaitsFor) {
    ASSERT_NO_FATAL_FAILURE(open(13));
    ASSERT_TRUE(test::runEventsUntil([&] { return chatRequests() == 1; }, 10s)) << "the list asks for its names";
    exportAll();
    ASSERT_TRUE(test::runEventsUntil([&] { return bar().describingLabel()->isVisible(); }, 5s));
    EXPECT_TRUE(bar().describingLabel()->text().startsWith("Describing "));
    EXPECT_TRUE(bar().describingLabel()->text().endsWith(" of 13…")) << bar().describingLabel()->text().toStdString();
    EXPECT_TRUE(bar().stopDescribingButton()->isVisible());
    QLabel& describing = *bar().describingLabel();
    expectDrawn(describing, "export-bar-describing");
    EXPECT_TRUE(test::fitsWhole(describing.fontMetrics(), describing.text(), describing.width()));

    ASSERT_TRUE(test::runEventsUntil([&] { return written() == 13; }, std::chrono::seconds(int(modelDeadline) * 3)));
    EXPECT_LE(chatRequests(), 2) << "the export did not wait for a second deadline";
    EXPECT_TRUE(fs::exists(dir / "out" / "Kite-0.jpg")) << "named without a description";
    ASSERT_TRUE(test::runEventsUntil([&] { return bar().descriptionNotice()->isVisible(); }));
    EXPECT_EQ(bar().descriptionNotice()->text(),
              "The local image model took too long; files were named without descriptions.");
    EXPECT_FALSE(bar().describingLabel()->isVisible());
    test::saveScreenshot(*window(), "export-bar-timed-out");
}

// regression: with the server stopped, "{{original}}-{{describe}}" wrote Kite-0-Kite-0.jpg, and
// the export said nothing of the descriptions it went without.
TEST_F(ModelServerProgram, AnExportBehindAStoppedServerNamesByTheOriginalAndSaysSo) {
    ASSERT_NO_FATAL_FAILURE(test::storeDescribedExportSettings(dir / "out", "{{original}}-{{describe}}"));
    stopServer();
    ASSERT_NO_FATAL_FAILURE(open(2));
    ImageListView& list = *window()->imageList();
    list.refreshNow();
    ASSERT_EQ(list.rows().size(), 2u);
    exportAll();
    ASSERT_TRUE(test::runEventsUntil([&] { return written() == 2; }, 10s));
    EXPECT_TRUE(fs::exists(dir / "out" / "Kite-0.jpg"));
    EXPECT_TRUE(fs::exists(dir / "out" / "Kite-1.jpg"));
    list.refreshNow();
    EXPECT_EQ(list.rows().front().uniqueName, "Kite-0.jpg") << "the list shows the name written";
    ASSERT_TRUE(test::runEventsUntil([&] { return bar().descriptionNotice()->isVisible(); }));
    EXPECT_EQ(bar().descriptionNotice()->text(),
              "The local image model wasn’t available; files were named without descriptions.");
    expectDrawn(*bar().descriptionNotice(), "export-bar-server-stopped");
}

TEST_F(ModelServerProgram, StopNamesTheExportWithoutWaiting) {
    ASSERT_NO_FATAL_FAILURE(open(3));
    ASSERT_TRUE(test::runEventsUntil([&] { return chatRequests() == 1; }, 10s));
    exportAll();
    ASSERT_TRUE(test::runEventsUntil([&] { return bar().stopDescribingButton()->isVisible(); }, 5s));
    bar().stopDescribingButton()->click();
    ASSERT_TRUE(test::runEventsUntil([&] { return written() == 3; }, std::chrono::seconds(int(modelDeadline))));
    EXPECT_TRUE(fs::exists(dir / "out" / "Kite-2.jpg"));
    EXPECT_TRUE(test::runEventsUntil([&] { return !bar().describingLabel()->isVisible(); }));
    EXPECT_FALSE(bar().descriptionNotice()->isVisible()) << "nothing timed out";
}

// regression: Ctrl+E while an export waited for its descriptions, the export button greyed, started
// a second export of the same photos, whose files came out a deadline later as "-1" copies.
TEST_F(ModelServerProgram, CtrlEFollowsTheExportButtonWhileAnExportWaits) {
    ASSERT_NO_FATAL_FAILURE(open(3));
    ASSERT_TRUE(test::runEventsUntil([&] { return chatRequests() == 1; }, 10s));
    // A changed quality: the list's sizes are to be made again, which the running export holds up.
    ProcessParams settings = loadStoredSettings(UserDefaults::shared());
    settings.compression.quality = 0.3;
    ASSERT_TRUE(storeSettings(UserDefaults::shared(), settings));
    const auto& operations = bar().model().exportController().exportOperations();
    const std::size_t before = operations.size();
    exportAll();
    ASSERT_TRUE(test::runEventsUntil([&] { return bar().stopDescribingButton()->isVisible(); }, 5s));
    ASSERT_FALSE(bar().saveButton()->isEnabled());
    auto* menus = qobject_cast<MenuBar*>(window()->menuBar());
    ASSERT_TRUE(menus);
    QAction* exportItem = menus->action(MenuCommand::exportAll);
    menus->refresh();
    EXPECT_FALSE(exportItem->isEnabled()) << "greyed as the button is";
    window()->activateWindow();
    QTest::keyClick(window(), Qt::Key_E, Qt::ControlModifier);
    EXPECT_EQ(operations.size(), before + 1) << "no second export";

    bar().stopDescribingButton()->click();
    ASSERT_TRUE(test::runEventsUntil([&] { return written() == 3 && !bar().model().exportController().busy(); }, 10s));
    EXPECT_EQ(written(), 3u);
    EXPECT_FALSE(fs::exists(dir / "out" / "Kite-0-1.jpg"));
    // Once the sizes are made again, both may be pressed.
    EXPECT_TRUE(test::runEventsUntil([&] { return bar().saveButton()->isEnabled() && exportItem->isEnabled(); }, 10s));
}

// regression: with a slow server one photo took twice as long as its answer, its file name being
// asked twice.
TEST_F(ModelServerProgram, ASlowServerIsAskedOnceForEachNameTheExportNeeds) {
    ASSERT_NO_FATAL_FAILURE(open(5));
    ASSERT_TRUE(test::runEventsUntil([&] { return chatRequests() == 1; }, 10s));
    exportAll();
    for (int answered = 0; written() < 5 && answered < 10; ++answered) {
        ASSERT_TRUE(test::runEventsUntil([&] { return server().heldCount() == 1 || written() == 5; }, 10s));
        server().releaseHeld(test::HttpResponse{200, slugAnswer("kite-on-a-beach")});
    }
    ASSERT_TRUE(test::runEventsUntil([&] { return written() == 5; }, 10s));
    EXPECT_EQ(mostAskedPicture(), 1) << "no picture asked twice";
    EXPECT_EQ(chatRequests(), 5) << "one call per name";
    EXPECT_TRUE(fs::exists(dir / "out" / "kite-on-a-beach-4.jpg"));
}

// regression: setting the address while photos were listed asked for nothing until an export.
TEST_F(ModelServerProgram, SettingTheAddressAsksForTheListedPhotosNames) {
    UserDefaults::shared().setValue(describeServerURLKey, QString());
    ASSERT_NO_FATAL_FAILURE(open(3)); // the list's change has been looked at
    EXPECT_EQ(chatRequests(), 0) << "no server yet";
    AppSettingsGeneral general(UserDefaults::shared(), {});
    general.modelServerField()->setText(server().baseURL());
    emit general.modelServerField()->editingFinished();
    EXPECT_TRUE(test::runEventsUntil([&] { return chatRequests() == 1; }, 2s)) << "asked within 2 s";
}

} // namespace
} // namespace pluff
