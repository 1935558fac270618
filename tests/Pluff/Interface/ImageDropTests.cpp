/*
 * Checks which drops an image drop target accepts, which of them reach its action, and when. A
 * drop is answered at once with true or false, while files are loaded afterwards and the action
 * runs later from the event loop. Tests therefore call drop or send real drag events, wait until
 * no load is in flight, and then look at what the action recorded. Accepting a drop does not mean
 * the action will run: unreadable or refused content is taken silently.
 */
#include "Pluff/Interface/Widgets/ImageDrop.h"

#include "tests/Support/QtEventLoop.h"
#include "tests/Support/TestSupport.h"
#include "tests/Support/WindowTests.h"

#include <QDropEvent>
#include <sys/stat.h>
#include <QImage>
#include <QMimeData>
#include <QUrl>
#include <QWidget>

#include <gtest/gtest.h>

namespace pluff {
namespace {

class ImageDropTest : public ::testing::Test {
protected:
    void SetUp() override { test::widgetsApp(); }

    // Writes a 6 × 4 picture into the scratch directory and returns its file URL. The size is what
    // the tests later look for in the recorded calls.
    QUrl png(const std::string& name, QColor color) {
        QImage image(6, 4, QImage::Format_RGB32);
        image.fill(color);
        const auto path = dir / name;
        EXPECT_TRUE(image.save(QString::fromStdString(path.string())));
        return QUrl::fromLocalFile(QString::fromStdString(path.string()));
    }
    // Waits for the pending loads and then handles events once more, so that work already queued
    // for the main thread has run before calls is examined. Checks that expect no call need this
    // too, or they would pass simply by being early.
    void settle() {
        test::runEventsUntil([&] { return drop.loadsInFlight() == 0; });
        test::widgetsApp().processEvents();
    }

    // Members are built in declaration order and before SetUp runs, so this line is what creates
    // the application in time for the well.
    QApplication& app = test::widgetsApp(); // before any widget member
    test::ScratchDir dir;
    QWidget well;
    std::vector<std::pair<PixelSize, QByteArray>> calls;
    // Made with the well as its parent, in the usual Qt way, and kept here as a reference, so the
    // fixture does not delete it.
    ImageDrop& drop = *new ImageDrop(&well, [this](const Image& image, const QByteArray& bytes) {
        calls.emplace_back(image.size(), bytes);
    });
};

TEST_F(ImageDropTest, ThreeFilesGiveOneActionWithTheFirst) {
    QMimeData data;
    data.setUrls({png("a.png", Qt::red), png("b.png", Qt::green), png("c.png", Qt::blue)});
    EXPECT_TRUE(well.acceptDrops());
    EXPECT_TRUE(drop.drop(data));
    EXPECT_TRUE(calls.empty()) << "the action comes later, on the main thread";
    settle();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].first, (PixelSize{6, 4}));
    // The action receives the bytes of the file as stored, not a picture encoded again.
    EXPECT_EQ(calls[0].second, QByteArray::fromStdString(test::readFile(dir / "a.png")));
}

TEST_F(ImageDropTest, ATextFileOrImageDataWithoutAFileCallNothing) {
    test::writeFile(dir / "notes.txt", "not an image");
    QMimeData text;
    text.setUrls({QUrl::fromLocalFile(QString::fromStdString((dir / "notes.txt").string()))});
    EXPECT_TRUE(drop.drop(text)) << "the drop is taken";
    settle();

    QMimeData pasted;
    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(Qt::red);
    pasted.setImageData(image);
    // Image data is accepted here but leads to no call, because this target was made without the
    // options used in the limits test further down.
    EXPECT_TRUE(drop.drop(pasted));
    settle();

    QMimeData remote;
    remote.setUrls({QUrl("https://example.com/photo.png")});
    // A remote URL is accepted like the others, but no call follows.
    EXPECT_TRUE(drop.drop(remote));
    settle();

    QMimeData plain;
    plain.setText("hello");
    EXPECT_FALSE(drop.drop(plain)) << "neither files nor images: refused";
    EXPECT_TRUE(calls.empty());
}

TEST_F(ImageDropTest, WithoutAnActionADropReadsAndDoesNothing) {
    // A second target on the same widget with an empty action. The drop is handed to it directly,
    // so the fixture's own target takes no part.
    ImageDrop silent(&well, {});
    QMimeData data;
    data.setUrls({png("d.png", Qt::red)});
    EXPECT_TRUE(silent.drop(data));
    // settle watches the fixture's target, so this one needs a wait on its own counter.
    test::runEventsUntil([&] { return silent.loadsInFlight() == 0; });
    EXPECT_TRUE(calls.empty());
}

} // namespace
} // namespace pluff

namespace pluff {
namespace {

TEST_F(ImageDropTest, TheWidgetTakesARealDragAndDrop) {
    well.resize(80, 80);
    well.show();
    QMimeData data;
    data.setUrls({png("e.png", Qt::green)});
    // The events go to the widget instead of to drop, which shows that the target picks them up
    // from the widget it was given.
    QDragEnterEvent enter(QPoint(40, 40), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&well, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent dropped(QPointF(40, 40), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&well, &dropped);
    EXPECT_TRUE(dropped.isAccepted());
    settle();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].first, (PixelSize{6, 4}));

    QMimeData plain;
    plain.setText("hello");
    QDragEnterEvent refused(QPoint(40, 40), Qt::CopyAction, &plain, Qt::LeftButton, Qt::NoModifier);
    // Cleared first so that a true value afterwards could come only from a handler accepting the
    // drag.
    refused.setAccepted(false);
    QApplication::sendEvent(&well, &refused);
    EXPECT_FALSE(refused.isAccepted());
}

} // namespace
} // namespace pluff

namespace pluff {
namespace {

TEST_F(ImageDropTest, WithLimitsNamesImageDataAndRefusalsBeforeReading) {
    std::vector<QString> names;
    QWidget target;
    // The braces give a limit of 1000 bytes and switch on image data without a file. This form of
    // the action also receives the file name.
    ImageDrop& limited = *new ImageDrop(
        &target, [&](const Image&, const QByteArray&, const QString& name) { names.push_back(name); },
        {1000, true});
    auto wait = [&] {
        test::runEventsUntil([&] { return limited.loadsInFlight() == 0; });
        test::widgetsApp().processEvents();
    };
    bool targeted = false;
    QObject::connect(&limited, &ImageDrop::targetedChanged, [&](bool on) { targeted = on; });

    QMimeData file;
    file.setUrls({png("small.png", Qt::red)});
    QDragEnterEvent enter(QPoint(1, 1), Qt::CopyAction, &file, Qt::LeftButton, Qt::NoModifier);
    // An accepted drag entering turns the targeted state on, and leaving turns it off, without any
    // drop.
    QApplication::sendEvent(&target, &enter);
    EXPECT_TRUE(targeted);
    QDragLeaveEvent leave;
    QApplication::sendEvent(&target, &leave);
    EXPECT_FALSE(targeted);
    EXPECT_TRUE(limited.drop(file));
    wait();
    EXPECT_EQ(names, std::vector<QString>{"small.png"});

    // Raw image bytes without a file: taken, with no name.
    QImage image(5, 5, QImage::Format_RGB32);
    image.fill(Qt::blue);
    QMimeData pasted;
    pasted.setImageData(image);
    EXPECT_TRUE(limited.drop(pasted));
    wait();
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names[1], "");

    // Larger than the limit, or no regular file (a FIFO would block the reader): never read.
    test::writeFile(dir / "big.png", std::string(2000, 'x'));
    // Named like a picture, so the extension alone cannot be what rules it out.
    ASSERT_EQ(::mkfifo((dir / "pipe.png").c_str(), 0600), 0);
    for (const char* name : {"big.png", "pipe.png"}) {
        QMimeData refused;
        refused.setUrls({QUrl::fromLocalFile(QString::fromStdString((dir / name).string()))});
        // The drop itself still returns true; the refusal shows in the missing action call.
        EXPECT_TRUE(limited.drop(refused));
        wait();
        // Asks the loader directly with the same limit: the 2000-byte file and the pipe both give
        // nothing.
        EXPECT_FALSE(ImageDrop::loadFile(QString::fromStdString((dir / name).string()), 1000)) << name;
    }
    // Still the two names from the earlier drops, so neither refused file reached the action.
    EXPECT_EQ(names.size(), 2u);
}

} // namespace
} // namespace pluff
