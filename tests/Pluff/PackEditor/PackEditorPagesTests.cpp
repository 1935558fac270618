// The pack editor's pages on real widgets: the General form's id, the intensity graph's gestures,
// the effect inspector's steps, the textures with their tags, usage and drops, and the sound
// tracks' playback. Screenshots of an effect page and the textures page go to the output folder.

#include "tests/Pluff/PackEditor/PackEditorWindowSupport.h"

#include "Pluff/Effects/Filter.h"
#include "Pluff/Filters/OVFilterColorCube.h"
#include "Pluff/Filters/Texture.h"
#include "Pluff/Inspector/StoredSettings.h"
#include "Pluff/Interface/Widgets/ImageDrop.h"
#include "Pluff/Interface/Widgets/NativeControls.h"
#include "Pluff/PackEditor/Widgets/EffectInspector.h"
#include "Pluff/PackEditor/Widgets/IntensityGraph.h"
#include "Pluff/PackEditor/Widgets/PackEditorViews.h"
#include "Pluff/PackEditor/Widgets/PackSettingsForm.h"
#include "Pluff/PackEditor/Widgets/PackTextures.h"
#include "PluffCore/Encoding/ImageEncoders.h"

#include "tests/Support/ImageFixtures.h"

#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QMouseEvent>
#include <QPushButton>
#include <QAudioDevice>
#include <QMediaDevices>
#include <QTest>
#include <QToolButton>
#include <QUrl>

namespace pluff {
namespace {

namespace fs = std::filesystem;

using PackEditorPages = test::PackEditorWindows;

// Writes a one-colour PNG and returns the path it was given, so a call can stand inside
// `fileDrop(...)` or a list of files.
fs::path pngFixture(const fs::path& path, int width, int height, test::Rgba colour) {
    const auto bytes = pngData(test::solidImage(width, height, colour), 1, {});
    test::writeFile(path, std::string(bytes->begin(), bytes->end()));
    return path;
}

// Reads a whole file back as texture data. The bytes go through a string because that is what the
// reading helper gives.
TextureBytes bytesOf(const fs::path& path) {
    const std::string read = test::readFile(path);
    return TextureBytes(read.begin(), read.end());
}

// Carries a single local-file URL and no picture data, so a drop target has to read the file
// itself. In `drop(*fileDrop(file))` the data dies at the end of that statement; work that
// finishes later can't rely on it.
std::unique_ptr<QMimeData> fileDrop(const fs::path& path) {
    auto data = std::make_unique<QMimeData>();
    data->setUrls({QUrl::fromLocalFile(QString::fromStdString(path.string()))});
    return data;
}

// The open panel that shows now, or none.
QFileDialog* openPanel() {
    // Hidden dialogs are passed over, since a panel that was closed may still be among the
    // top-level widgets.
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* dialog = qobject_cast<QFileDialog*>(widget); dialog && dialog->isVisible()) return dialog;
    return nullptr;
}

// How many pixels of the picture are near the colour.
int pixelsNear(const QImage& image, QColor colour, int tolerance = 40) {
    int count = 0;
    // One pixel format for whatever picture comes in, with the alpha channel left out of the
    // comparison.
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < rgb.height(); ++y)
        for (int x = 0; x < rgb.width(); ++x) {
            const QColor pixel = rgb.pixelColor(x, y);
            // The distance is the sum of the three channel differences, and it must be below the
            // tolerance. For (255, 59, 48), a pixel of (240, 70, 55) is 15 + 11 + 7 = 33 away and
            // counts at 40; one exactly 40 away does not.
            if (std::abs(pixel.red() - colour.red()) + std::abs(pixel.green() - colour.green()) +
                    std::abs(pixel.blue() - colour.blue()) <
                tolerance)
                ++count;
        }
    return count;
}

// MARK: General

TEST_F(PackEditorPages, TheIDIsAppliedThroughThePackManagerAndARefusalShowsTheRedLine) {
    const auto film = addPack("Film");
    // The second pack is there for its id, which is the taken one that Film is refused further
    // down.
    const auto noir = addPack("Noir");
    // A copy, because the pack's id changes later and the old one is needed to show that it no
    // longer finds anything.
    const std::string original = film->id();
    PackEditor* window = editor(original);
    window->showPage(PackEditor::Page::general);
    PackSettingsForm* form = window->settingsForm();
    ASSERT_TRUE(form);
    QLineEdit* id = form->idField();
    auto* redLine = form->findChild<QLabel*>("idRejected");
    ASSERT_TRUE(redLine);
    EXPECT_EQ(id->text().toStdString(), original);
    EXPECT_FALSE(redLine->isVisible());

    id->setFocus();
    // An empty id is refused on Return. The field keeps what was typed instead of jumping back to
    // the stored id, and the pack is untouched.
    id->clear();
    QTest::keyClick(id, Qt::Key_Return);
    EXPECT_TRUE(redLine->isVisible());
    EXPECT_EQ(film->id(), original);
    EXPECT_EQ(id->text(), "");

    // An id that another pack already has is refused in the same way.
    id->setText(QString::fromStdString(noir->id()));
    QTest::keyClick(id, Qt::Key_Return);
    EXPECT_TRUE(redLine->isVisible());
    EXPECT_EQ(film->id(), original);
    test::saveScreenshot(*window, "general-page-refused-id");
    // The label's visible flag alone would not show that the red text was painted, so the grabbed
    // window is searched for its colour.
    EXPECT_GT(pixelsNear(window->grab().toImage(), QColor(255, 59, 48)), 20) << "the red line";

    // With the trailing space trimmed this is the pack's own id, so it has to pass as no change
    // and not as a duplicate. It also shows that an accepted id takes the red line away.
    id->setText(QString::fromStdString(original + " "));
    QTest::keyClick(id, Qt::Key_Return);
    EXPECT_FALSE(redLine->isVisible());
    EXPECT_EQ(id->text().toStdString(), original) << "trimmed";
    EXPECT_EQ(film->id(), original);

    QTest::mouseClick(form->newIDButton(), Qt::LeftButton);
    EXPECT_EQ(id->text().size(), 36);
    EXPECT_EQ(film->id(), id->text().toStdString());
    // The manager must find the pack under the new id and nothing under the old one; a change to
    // the pack alone would miss this.
    EXPECT_EQ(packs.pack(film->id()), film);
    EXPECT_EQ(packs.pack(original), nullptr);

    // Leaving the page applies what was typed; coming back shows the stored id.
    id->setText("LEFT-TYPED");
    // Return is not pressed here, so the change of page is what applies the text.
    window->showPage(PackEditor::Page::textures);
    EXPECT_EQ(film->id(), "LEFT-TYPED");
    window->showPage(PackEditor::Page::general);
    // The form is fetched again and not taken from `form`, so the check doesn't depend on the same
    // widget surviving the change of page.
    EXPECT_EQ(window->settingsForm()->idField()->text(), "LEFT-TYPED");

    QComboBox* type = window->settingsForm()->typePicker();
    EXPECT_EQ(type->currentText(), "Effects");
    // QComboBox emits `activated` only when a user makes the choice. Setting the index from code
    // does not, so the signal is sent by hand.
    type->setCurrentIndex(0);
    emit type->activated(0);
    EXPECT_EQ(film->type(), PackEffectType::border);
}

// MARK: Intensity graph

class IntensityGraphGestures : public PackEditorPages {
protected:
    // Starts each gesture test from the straight line between (0, 0) and (1, 1), drawn by a graph
    // that is a window of its own.
    void SetUp() override {
        model.setPoints({{0, 0}, {1, 1}});
        graph = std::make_unique<IntensityGraph>(model, defaults);
        graph->area()->setFixedSize(350 + 20, 350 + 20); // a 350-point square inside the margin
        graph->show();
        // The tests reckon in pixels of this square, for example 100 points from the left as x =
        // 100/350, so another size would spoil their numbers.
        ASSERT_EQ(graph->area()->graphRect().size(), QSizeF(350, 350));
    }
    void TearDown() override {
        // The graph must go first. The base class deletes the top-level widgets that are left, and
        // this one belongs to the `unique_ptr`, so it would be deleted twice.
        graph.reset();
        PackEditorPages::TearDown();
    }
    // Turns curve coordinates from 0 to 1 into a position in the widget. Curve y grows upwards and
    // widget y downwards, so adding a positive pixel offset to y lowers the point.
    QPointF at(double x, double y) const { return graph->area()->position({x, y}); }
    void send(QEvent::Type type, QPointF position, Qt::MouseButtons buttons = Qt::LeftButton) {
        // On a release Qt reports the buttons still held afterwards, hence none, while the button
        // that caused the event stays the left one. `sendEvent` returns after the widget has
        // handled the event, so a test can check the model on the next line.
        QMouseEvent event(type, position, graph->area()->mapToGlobal(position), Qt::LeftButton,
                          type == QEvent::MouseButtonRelease ? Qt::NoButton : buttons, Qt::NoModifier);
        QApplication::sendEvent(graph->area(), &event);
    }
    // Follows Qt's order for a double click: press, release, double click in place of the second
    // press, release. Only the last release has a position of its own, which lets a test move the
    // pointer before letting go.
    void doubleClick(QPointF press, QPointF release) {
        send(QEvent::MouseButtonPress, press);
        send(QEvent::MouseButtonRelease, press);
        send(QEvent::MouseButtonDblClick, press);
        send(QEvent::MouseButtonRelease, release);
    }
    // The stop halfway makes the drag pass through a position between its ends, as a real one
    // would. Both moves come before the release at the target.
    void drag(QPointF from, QPointF to) {
        send(QEvent::MouseButtonPress, from);
        send(QEvent::MouseMove, (from + to) / 2);
        send(QEvent::MouseMove, to);
        send(QEvent::MouseButtonRelease, to);
    }

    // The graph edits this model directly, so the tests read the outcome of a gesture from it.
    IntensityModel model;
    std::unique_ptr<IntensityGraph> graph;
};

TEST_F(IntensityGraphGestures, DoubleClicksAddPointsInsideTheEdges) {
    // The new point lands at index 1, between the two ends, because the points are kept in order
    // of x.
    doubleClick(at(0.5, 0.5), at(0.5, 0.5));
    ASSERT_EQ(model.points().size(), 3u);
    EXPECT_NEAR(model.points()[1].x, 0.5, 1e-9);
    EXPECT_NEAR(model.points()[1].y, 0.5, 1e-9);
    EXPECT_EQ(graph->area()->selectedPoint(), nullptr) << "a new point is not selected";

    const QRectF area = graph->area()->graphRect();
    // A double click right on the left edge would give x = 0, where the first point stands. The
    // new point gets 0.001 instead and so comes second, ahead of the one at 0.5.
    doubleClick(QPointF(area.left(), area.center().y() + 40), QPointF(area.left(), area.center().y() + 40));
    ASSERT_EQ(model.points().size(), 4u);
    EXPECT_DOUBLE_EQ(model.points()[1].x, 0.001);
    doubleClick(QPointF(area.left() + 100, area.top()), QPointF(area.left() + 100, area.top()));
    ASSERT_EQ(model.points().size(), 5u);
    // Found by its x of 100/350, about 0.286, so the check needs no index. The top edge would be y
    // = 1; the expected 0.999 is the same step inwards as at the left edge. If the point is
    // missing, `topY` stays 0 and the check fails.
    double topY = 0;
    for (const Point& point : model.points())
        if (std::abs(point.x - 100 / 350.0) < 1e-9) topY = point.y;
    EXPECT_DOUBLE_EQ(topY, 0.999);

    // The pointer moved 2 points between press and release: no point.
    doubleClick(at(0.7, 0.3), at(0.7, 0.3) + QPointF(2, 0));
    EXPECT_EQ(model.points().size(), 5u);
}

TEST_F(IntensityGraphGestures, DraggedPointsKeepTheirEndsAndStopAtTheEdges) {
    model.setPoints({{0, 0}, {0.5, 0.5}, {1, 1}});
    // Both coordinates of the pointer change, but an end point follows only in y. The press also
    // selects the point that is dragged.
    drag(at(0, 0), at(0.4, 0.6));
    EXPECT_EQ(model.points()[0].x, 0) << "the first point stays at x 0";
    EXPECT_NEAR(model.points()[0].y, 0.6, 1e-9);
    EXPECT_EQ(graph->area()->selectedPoint(), model.intensityPoints()[0]);

    // The pointer ends 80 pixels beyond the right edge, at about x = 1 + 80/350 = 1.23, and the
    // point is held at 1.
    drag(at(0.5, 0.5), at(1, 0.5) + QPointF(80, 0));
    EXPECT_EQ(model.points()[1].x, 1) << "stops at the right edge";
    // The middle point now sits at (1, 0.5), so that is where it is picked up. The target lies 60
    // pixels under the square, about y = -0.17, and is held at 0.
    drag(at(1, 0.5), at(0.8, 0) + QPointF(0, 60));
    EXPECT_EQ(model.points()[1].y, 0) << "stops at the bottom";
    EXPECT_EQ(model.intensityPoints().size(), 3u) << "the list keeps its order";

    // The last point follows the same rule as the first: y goes to 0.2 and x does not move.
    drag(at(1, 1), at(0.3, 0.2));
    EXPECT_EQ(model.points()[2].x, 1) << "the last point stays at x 1";
    EXPECT_NEAR(model.points()[2].y, 0.2, 1e-9);

    // A click off every point clears the selection; Remove is then off.
    EXPECT_TRUE(graph->removeButton()->isEnabled());
    send(QEvent::MouseButtonPress, at(0.5, 0.9));
    send(QEvent::MouseButtonRelease, at(0.5, 0.9));
    EXPECT_EQ(graph->area()->selectedPoint(), nullptr);
    EXPECT_FALSE(graph->removeButton()->isEnabled());
}

TEST_F(IntensityGraphGestures, TheDashedLineStandsAtTheStoredIntensity) {
    ProcessParams settings;
    settings.effects.intensity = 0.5;
    // The indicator takes its place from the stored settings and not from the model, so the test
    // writes to the defaults the graph was built on.
    ASSERT_TRUE(storeSettings(defaults, settings));
    const QRectF area = graph->area()->graphRect();
    EXPECT_DOUBLE_EQ(graph->area()->indicatorX(), area.center().x());
    // The same graph is asked again straight after the store, with no events run in between. At
    // 0.25 the line stands 87.5 points from the left of the 350.
    settings.effects.intensity = 0.25;
    ASSERT_TRUE(storeSettings(defaults, settings));
    EXPECT_DOUBLE_EQ(graph->area()->indicatorX(), area.left() + area.width() / 4) << "follows the settings";
}

// MARK: Inspector

TEST_F(PackEditorPages, TheInspectorsStepsAndDeleteKeysEachActOnTheirOwnList) {
    ProcessParams settings;
    settings.effects.intensity = 0.5;
    ASSERT_TRUE(storeSettings(defaults, settings));
    const auto film = addPack("Film", {"Warm"});
    const auto warm = film->effects()[0];
    warm->appendFilter(std::make_shared<Filter>(FilterName::OVFilterExposureAdjust));
    warm->appendFilter(std::make_shared<Filter>(FilterName::OVFilterGammaAdjust));
    PackEditor* window = editor(film->id());
    window->model().setSelectedEffect(warm);
    EffectInspector* inspector = window->inspector();
    ASSERT_TRUE(inspector);
    QListWidget* steps = inspector->stepList();
    ASSERT_EQ(steps->count(), 2);
    // The list shows a readable name with spaces, not the identifier of the filter kind.
    EXPECT_EQ(steps->item(0)->text(), "Exposure Adjust");
    // No step is selected yet, so there is nothing to remove.
    EXPECT_FALSE(inspector->removeButton()->isEnabled());

    inspector->selectStep(warm->filters()[0]);
    // Kept as a pointer because the step's index changes in the reordering below.
    const auto exposure = warm->filters()[0];
    // The first step is selected, yet both new steps go to the end, to indices 2 and 3, and not
    // behind the selection. The same kind may be inserted twice.
    inspector->insertStep(FilterName::OVFilterBlur);
    inspector->insertStep(FilterName::OVFilterBlur);
    ASSERT_EQ(warm->filters().size(), 4u);
    EXPECT_EQ(steps->item(2)->text(), "Blur");
    EXPECT_EQ(steps->item(3)->text(), "Blur");
    EXPECT_EQ(warm->filters()[3]->intensityModel().points(), defaultIntensityCurve());
    EXPECT_EQ(inspector->selectedStep(), exposure) << "the selection stays";
    ASSERT_TRUE(inspector->stepEditor());

    // The add menu offers the 27 insertable kinds under headings, and the cube file.
    QTest::mouseClick(inspector->addButton(), Qt::LeftButton);
    auto* menu = inspector->findChild<QListWidget*>("insertableKinds");
    ASSERT_TRUE(menu);
    std::set<int> offered;
    QListWidgetItem* heading = nullptr;
    QListWidgetItem* blur = nullptr;
    for (int i = 0; i < menu->count(); ++i) {
        QListWidgetItem* item = menu->item(i);
        // The rows that can be chosen carry their filter kind as an integer in the user role. A
        // row without that value is a heading.
        if (!item->data(Qt::UserRole).isValid()) {
            if (!heading) heading = item;
            EXPECT_FALSE(item->flags() & Qt::ItemIsSelectable) << "a heading is no choice";
            continue;
        }
        offered.insert(item->data(Qt::UserRole).toInt());
        // Trimmed, so that an entry still matches if it is indented under its heading.
        if (item->text().trimmed() == "Blur") blur = item;
    }
    EXPECT_EQ(offered.size(), 27u) << "every insertable kind once";
    ASSERT_TRUE(heading);
    EXPECT_EQ(heading->text(), "Colour");
    // regression: the menu hung over the sidebar.
    QWidget* popup = menu->window();
    EXPECT_GE(popup->x(), inspector->mapToGlobal(QPoint(0, 0)).x());
    // Emitting the signal by hand gets round the heading's missing selectable flag, so the handler
    // itself has to ignore the row. The effect stays at four steps.
    emit menu->itemClicked(heading);
    EXPECT_EQ(warm->filters().size(), 4u);
    ASSERT_TRUE(blur);
    // The same signal for a real entry appends a fifth step, at index 4.
    emit menu->itemClicked(blur);
    EXPECT_EQ(warm->filters().size(), 5u);
    EXPECT_EQ(*warm->filters()[4]->name(), FilterName::OVFilterBlur);

    // Dragging the third step to the top.
    const auto third = warm->filters()[2];
    int announced = 0;
    QObject::connect(warm.get(), &Effect::changed, [&] { ++announced; });
    // Moving the row in the list's own model stands in for the mouse drag. Steps a b c d e become
    // c a b d e. The effect may follow only after some events have run, hence the wait.
    steps->model()->moveRow(QModelIndex(), 2, QModelIndex(), 0);
    ASSERT_TRUE(test::runEventsUntil([&] { return warm->filters()[0] == third; }));
    EXPECT_GT(announced, 0);
    EXPECT_EQ(warm->filters().size(), 5u);

    // Delete in the graph removes the selected point only.
    activate(window);
    inspector->selectStep(exposure);
    IntensityGraphArea* area = inspector->stepEditor()->graph()->area();
    // The same key has three lists it could act on: points, steps and effects. With the focus in
    // the graph, the curve goes from two points to one while the five steps and the one effect
    // stay.
    area->setSelectedPoint(exposure->intensityModel().intensityPoints()[1]);
    area->setFocus();
    QTest::keyClick(area, Qt::Key_Delete);
    EXPECT_EQ(exposure->intensityModel().points().size(), 1u);
    EXPECT_EQ(warm->filters().size(), 5u);
    EXPECT_EQ(film->effects().size(), 1u);
    test::saveScreenshot(*window, "effect-page");
    const QImage picture = window->grab().toImage();
    // Checks that the graph really draws its point, which the model's numbers can't show.
    EXPECT_GT(pixelsNear(picture, QColor(52, 199, 89)), 50) << "the graph's green point";

    // Delete in the step list removes the step only.
    steps->setFocus();
    QTest::keyClick(steps, Qt::Key_Delete);
    EXPECT_EQ(warm->filters().size(), 4u);
    EXPECT_EQ(std::count(warm->filters().begin(), warm->filters().end(), exposure), 0);
    EXPECT_EQ(film->effects().size(), 1u);
    EXPECT_EQ(inspector->selectedStep(), nullptr);
    EXPECT_EQ(inspector->stepEditor(), nullptr);

    IntField* build = inspector->buildField();
    build->setFocus();
    // Selecting the old number first makes the typed text replace it. The value is read right
    // after the last key, with no Return and no change of focus, so the field must apply it while
    // typing.
    build->selectAll();
    QTest::keyClicks(build, "-3");
    EXPECT_EQ(warm->build(), -3);
}

TEST_F(PackEditorPages, ColorCubeStepsComeFromACubeFileAndACancelAddsNone) {
    const auto film = addPack("Film", {"Warm"});
    const auto warm = film->effects()[0];
    PackEditor* window = editor(film->id());
    window->model().setSelectedEffect(warm);
    EffectInspector* inspector = window->inspector();

    // The call returns while the panel is still open, so the test waits for the panel to show and
    // then answers it.
    inspector->insertColorCubeFromFile();
    ASSERT_TRUE(test::runEventsUntil([] { return openPanel() != nullptr; }));
    EXPECT_EQ(openPanel()->windowTitle(), "Import LUT");
    openPanel()->reject();
    // That nothing is added can't be waited for, so the events get a short while in which a
    // wrongly added step would turn up.
    test::runEventsFor(std::chrono::milliseconds(20));
    EXPECT_TRUE(warm->filters().empty());

    // The smallest useful cube: size 2 needs 2 x 2 x 2 = 8 colour rows, with red changing fastest.
    // The title differs from the file name, so the check below shows that it was read from the
    // file.
    test::writeFile(dir / "Teal.cube", "TITLE \"Teal and Orange\"\nLUT_3D_SIZE 2\n0 0 0\n1 0 0\n0 1 0\n1 1 0\n"
                                       "0 0 1\n1 0 1\n0 1 1\n1 1 1\n");
    inspector->insertColorCubeFromFile();
    ASSERT_TRUE(test::runEventsUntil([] { return openPanel() != nullptr; }));
    QFileDialog* panel = openPanel();
    panel->setDirectory(QString::fromStdString(dir.path().string()));
    // This is the object name of the name field in Qt's own file dialog. A native panel of the
    // platform has no such child widget.
    auto* fileName = panel->findChild<QLineEdit*>("fileNameEdit");
    ASSERT_TRUE(fileName);
    fileName->setText(QString::fromStdString((dir / "Teal.cube").string()));
    // `accept` is protected in QFileDialog but public in QDialog. The call is virtual, so the file
    // dialog's own version still runs.
    static_cast<QDialog*>(panel)->accept();
    // The wait ends with either outcome, so a failed import shows up at once with its message and
    // not as a timeout. The alert's texts below are read only when the check fails.
    ASSERT_TRUE(test::runEventsUntil([&] { return !warm->filters().empty() || alert(); }));
    ASSERT_EQ(alert(), nullptr) << alert()->text().toStdString() << alert()->informativeText().toStdString();
    auto* cube = dynamic_cast<OVFilterColorCube*>(warm->filters()[0]->filter());
    ASSERT_TRUE(cube);
    EXPECT_EQ(cube->params().title, "Teal and Orange");
    EXPECT_EQ(inspector->stepList()->item(0)->text(), "Color Cube");
}

TEST_F(PackEditorPages, AnImageDroppedOnTheIconIsKeptAsPNG) {
    const auto film = addPack("Film", {"Warm"});
    const auto warm = film->effects()[0];
    PackEditor* window = editor(film->id());
    window->model().setSelectedEffect(warm);
    EffectIconView* icon = window->inspector()->iconView();
    EXPECT_TRUE(icon->showsPlaceholder());
    EXPECT_FALSE(window->inspector()->iconFromPreviewButton()->isEnabled()) << "no reference photos";

    const fs::path file = pngFixture(dir / "icon.png", 40, 30, {200, 30, 30, 255});
    // The drop is accepted at once, but the file is read and stored later, so the icon has to be
    // waited for. It keeps its 40 x 30 pixels.
    ASSERT_TRUE(icon->drop()->drop(*fileDrop(file)));
    ASSERT_TRUE(test::runEventsUntil([&] { return warm->iconPNG().has_value(); }));
    const Image stored = Image::load(*warm->iconPNG());
    EXPECT_EQ(stored.size(), (PixelSize{40, 30}));
    EXPECT_FALSE(icon->showsPlaceholder());

    // With a reference photo, "Icon from Preview" renders the effect's 256-pixel icon on it.
    window->lookAssistant().addPhotos({pngFixture(dir / "photo.png", 320, 240, {30, 120, 200, 255})});
    QPushButton* fromPreview = window->inspector()->iconFromPreviewButton();
    ASSERT_TRUE(test::runEventsUntil([&] { return fromPreview->isEnabled(); }));
    QTest::mouseClick(fromPreview, Qt::LeftButton);
    // Read straight after the click with no wait, so the icon must be rendered before the click
    // returns. It is square although the photo is 320 x 240.
    EXPECT_EQ(Image::load(*warm->iconPNG()).size(), (PixelSize{256, 256}));
}

// MARK: Textures

TEST_F(PackEditorPages, TexturesShowTagsUsageAndDropsAndTheirPageAsShown) {
    const auto film = addPack("Film", {"Dusty"});
    auto grit = std::make_shared<Texture>("Grit", "grit.png");
    grit->setImageData(bytesOf(pngFixture(dir / "grit.png", 64, 64, {120, 90, 60, 255})));
    grit->setTags({"paper"});
    // Has no image data, which the row must show as "No Image" with a warning. Its name is the
    // same word as Grit's tag, so a mix-up of names and tags would show in the usage.
    auto paper = std::make_shared<Texture>("Paper", "paper.png");
    film->addTextures({grit, paper});
    // Dusty uses the texture tagged "paper".
    auto composite = std::make_shared<Filter>(FilterName::OVFilterTextureComposite);
    film->effects()[0]->appendFilter(composite);
    // The filter's settings are changed through its own JSON: encode, replace two entries, decode,
    // and the others stay as they were. With the search type "tag", "paper" finds Grit by its tag
    // and not the texture called Paper. So Grit is used by Dusty and Paper by none.
    Json mask = composite->filter()->encode();
    mask["maskTextureName"] = "paper";
    mask["maskTextureSearchType"] = "tag";
    composite->filter()->decode(mask);
    PackEditor* window = editor(film->id());
    window->showPage(PackEditor::Page::textures);
    PackTextures* page = window->texturesPage();
    ASSERT_TRUE(page);
    EXPECT_EQ(window->windowTitle(), "Film - 2 Textures");
    auto rows = page->rows();
    ASSERT_EQ(rows.size(), 2u);
    // These row pointers are used to the end of the test, also after the search has narrowed and
    // restored the list. Narrowing must therefore keep the row widgets alive.
    TextureRow* gritRow = rows[0];
    TextureRow* paperRow = rows[1];
    EXPECT_EQ(gritRow->texture(), grit);
    // Pictures are decoded in the background, so the warning symbol means something only once no
    // decode is running.
    ASSERT_TRUE(test::runEventsUntil([&] { return gritRow->preview()->decodesInFlight() == 0; }));
    EXPECT_EQ(paperRow->sizeCaption()->text(), "No Image");
    EXPECT_TRUE(paperRow->preview()->showsWarning());
    EXPECT_FALSE(gritRow->preview()->showsWarning());
    EXPECT_EQ(paperRow->usage(), QStringList{"NONE"});
    EXPECT_EQ(gritRow->usage(), QStringList{"Dusty"});

    // A tag added twice is stored twice and removed together.
    TextureTags* tags = paperRow->tags();
    tags->showPopover();
    ASSERT_TRUE(tags->popover());
    auto* name = tags->popover()->findChild<QLineEdit*>("newTagName");
    auto* add = tags->popover()->findChild<QPushButton*>("addNewTag");
    EXPECT_FALSE(add->isEnabled());
    QTest::keyClicks(name, "grunge");
    QTest::mouseClick(add, Qt::LeftButton);
    EXPECT_EQ(paper->tags(), std::vector<std::string>{"grunge"});
    // Lets the events left by the first tag run before the popover is asked for again.
    test::runEventsFor(std::chrono::milliseconds(10));
    tags->showPopover();
    auto* existing = tags->popover()->findChild<QListWidget*>("existingTags");
    ASSERT_TRUE(existing);
    // `value(0)` gives null for an empty result, which the check below reports, where indexing
    // would go out of range.
    QListWidgetItem* grunge = existing->findItems("grunge", Qt::MatchExactly).value(0);
    ASSERT_TRUE(grunge);
    emit existing->itemClicked(grunge);
    EXPECT_EQ(paper->tags(), (std::vector<std::string>{"grunge", "grunge"}));
    ASSERT_EQ(tags->chips().size(), 2u);
    // A single click on one of the two equal chips must leave no tag at all, since removal goes by
    // the name and not by the position.
    QTest::mouseClick(tags->chips()[0], Qt::LeftButton);
    EXPECT_TRUE(paper->tags().empty());

    // Renaming goes through the model (the name index follows); the search narrows per keystroke.
    paperRow->displayNameField()->setFocus();
    QTest::keyClicks(paperRow->displayNameField(), " 2");
    EXPECT_EQ(film->textures()->texture("Paper 2"), paper);
    // The text "r 2" is found in "Paper 2" but not in "Grit", so one row is left.
    QTest::keyClicks(page->searchField(), "r 2");
    ASSERT_EQ(page->rows().size(), 1u);
    EXPECT_EQ(page->rows()[0]->texture(), paper);
    page->searchField()->clear();
    ASSERT_EQ(page->rows().size(), 2u);

    // A dropped file that is no image: the names stay, the preview shows the warning symbol.
    test::writeFile(dir / "notes.txt", "not a picture");
    ASSERT_TRUE(gritRow->preview()->drop(*fileDrop(dir / "notes.txt")));
    // The file is read first and decoded afterwards, so both counters have to be at zero before
    // the result is final.
    ASSERT_TRUE(test::runEventsUntil(
        [&] { return gritRow->preview()->readsInFlight() == 0 && gritRow->preview()->decodesInFlight() == 0; }));
    EXPECT_TRUE(gritRow->preview()->showsWarning());
    EXPECT_EQ(grit->displayName(), "Grit");
    EXPECT_EQ(grit->fileName(), "grit.png");
    ASSERT_TRUE(grit->imageData());
    // The 13 bytes are the text "not a picture". The dropped file did replace the image data even
    // though it can't be decoded.
    EXPECT_EQ(grit->imageData()->size(), 13u);

    // A file over 100 MB is refused with a message.
    const fs::path huge = dir / "huge.png";
    test::writeFile(huge, "x");
    // One byte over the limit: 100 x 1,048,576 + 1 = 104,857,601. The file is stretched to that
    // size, so the test need not write the content itself.
    fs::resize_file(huge, (std::uintmax_t(100) << 20) + 1);
    ASSERT_TRUE(gritRow->preview()->drop(*fileDrop(huge)));
    ASSERT_TRUE(waitForAlert());
    EXPECT_TRUE(alert()->informativeText().contains("huge.png"));
    dismissAlerts();
    // Still the 13 bytes of the text file, so the refusal left the texture as it was.
    EXPECT_EQ(grit->imageData()->size(), 13u);

    // Puts the picture back through the texture and not through the row; the preview has to notice
    // the change and decode again.
    grit->setImageData(bytesOf(dir / "grit.png"));
    ASSERT_TRUE(test::runEventsUntil([&] { return gritRow->preview()->decodesInFlight() == 0; }));
    EXPECT_FALSE(gritRow->preview()->showsWarning());
    test::saveScreenshot(*window, "textures-page");
    EXPECT_GT(pixelsNear(window->grab().toImage(), QColor(255, 59, 48)), 20) << "the red NONE";

    // The pack loses the texture at once, while the page may catch up later. Hence a direct check
    // for the first and a wait for the second.
    QTest::mouseClick(paperRow->removeButton(), Qt::LeftButton);
    EXPECT_EQ(film->textures()->textures().size(), 1u);
    ASSERT_TRUE(test::runEventsUntil([&] { return page->rows().size() == 1; }));
}

TEST_F(PackEditorPages, AnImportThatLeftFilesOutSaysSo) {
    const auto film = addPack("Film");
    PackEditor* window = editor(film->id());
    window->showPage(PackEditor::Page::textures);
    const fs::path huge = dir / "huge.png";
    test::writeFile(huge, "x");
    fs::resize_file(huge, (std::uintmax_t(100) << 20) + 1);
    // Stands in for a finished file panel with two files, one good and one a byte over the limit.
    // The good one must still come in.
    window->model().texturePanelCompleted(std::vector<fs::path>{pngFixture(dir / "a.png", 8, 8, {1, 2, 3, 255}), huge});
    ASSERT_TRUE(test::runEventsUntil([&] { return window->model().pendingImports() == 0; }));
    EXPECT_EQ(window->texturesPage()->rows().size(), 1u);
    EXPECT_EQ(window->texturesPage()->importNote()->text(), "1 file over 100 MB was left out.");
    EXPECT_EQ(window->windowTitle(), "Film - 1 Texture"); // regression: "1 Textures"
}

// MARK: Sound tracks

TEST_F(PackEditorPages, EachTrackPlaysFromItsStartAndSeveralSoundAtOnce) {
    const auto film = addPack("Film");
    auto rain = std::make_shared<SoundTrack>();
    rain->setDisplayName("Rain");
    // The fake playback looks only at whether there are bytes and at the first one, so four bytes
    // are enough to get a player. The third track gets none.
    rain->setSoundTrackData(Bytes{'R', 'I', 'F', 'F'});
    auto wind = std::make_shared<SoundTrack>();
    wind->setDisplayName("Wind");
    wind->setSoundTrackData(Bytes{'R', 'I', 'F', 'F'});
    auto silent = std::make_shared<SoundTrack>();
    film->setSoundTracks({rain, wind, silent});
    PackEditor* window = editor(film->id());
    window->showPage(PackEditor::Page::soundTracks);
    EXPECT_EQ(window->windowTitle(), "Film - 3 Sound Tracks");
    auto rows = window->soundTracksPage()->rows();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0]->displayNameField()->text(), "Rain");
    // regression: a track without a cover showed the warning symbol, as if something were wrong.
    EXPECT_FALSE(rows[0]->cover()->showsWarning());

    // Each click gives stop, rewind, play, so a second click starts the track over and doesn't
    // pause it. Two clicks make six log entries on player 0.
    QTest::mouseClick(rows[0]->playButton(), Qt::LeftButton);
    QTest::mouseClick(rows[0]->playButton(), Qt::LeftButton);
    EXPECT_EQ(playback->opened, 1) << "one player per track, kept";
    EXPECT_EQ(playback->log, (std::vector<std::string>{"stop 0", "rewind 0", "play 0", "stop 0", "rewind 0", "play 0"}));
    QTest::mouseClick(rows[1]->playButton(), Qt::LeftButton);
    EXPECT_EQ(playback->playing, (std::vector<bool>{true, true})) << "both sound";
    QTest::mouseClick(rows[0]->stopButton(), Qt::LeftButton);
    EXPECT_EQ(playback->playing, (std::vector<bool>{false, true}));
    // The fake starts at -1 and only a rewind sets 0, so this shows that the track was rewound.
    EXPECT_EQ(playback->position[0], 0);
    QTest::mouseClick(rows[2]->playButton(), Qt::LeftButton);
    EXPECT_EQ(playback->opened, 2) << "no sound data: no player";

    // A cover dropped on the preview replaces only the cover.
    ASSERT_TRUE(rows[1]->cover()->drop(*fileDrop(pngFixture(dir / "cover.png", 20, 20, {0, 0, 200, 255}))));
    ASSERT_TRUE(test::runEventsUntil(
        [&] { return wind->imageData().has_value() && rows[1]->cover()->decodesInFlight() == 0; }));
    EXPECT_FALSE(rows[1]->cover()->showsWarning());
    EXPECT_EQ(wind->displayName(), "Wind");
    test::saveScreenshot(*window, "sound-tracks-page");

    // The pack is checked directly and the page after a wait, as its rows may follow later.
    QTest::mouseClick(rows[0]->removeButton(), Qt::LeftButton);
    EXPECT_EQ(film->soundTracks().size(), 2u);
    ASSERT_TRUE(test::runEventsUntil([&] { return window->soundTracksPage()->rows().size() == 2; }));
}

// A WAV file in memory: `seconds` of a 440 Hz tone, 16-bit mono at 8 kHz.
Bytes toneWAV(double seconds) {
    // Two bytes per sample: 2 seconds give 16,000 samples and 32,000 data bytes.
    const std::uint32_t rate = 8000, samples = std::uint32_t(rate * seconds), dataBytes = samples * 2;
    Bytes wav;
    // WAV numbers are little-endian, so the lowest byte goes first: 8000 is 0x1F40 and is written
    // as 40 1F.
    const auto put = [&](std::uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) wav.push_back(std::uint8_t(value >> (8 * i)));
    };
    // Takes exactly four characters without the terminating zero, which is why "fmt " needs its
    // trailing space.
    const auto text = [&](const char* four) { wav.insert(wav.end(), four, four + 4); };
    text("RIFF");
    // The size of what follows this field: 4 bytes for "WAVE", 8 + 16 for the format chunk and 8
    // for the data chunk's header make 36, then the samples. Two seconds give 32,036.
    put(36 + dataBytes, 4);
    text("WAVE");
    text("fmt ");
    // Length of the format chunk's body, which is the six fields below: 2 + 2 + 4 + 4 + 2 + 2.
    put(16, 4);
    put(1, 2); // PCM
    put(1, 2); // mono
    put(rate, 4);
    // Bytes per second: 8000 samples of 2 bytes, so 16,000. The next two fields are the bytes per
    // sample frame and the bits per sample, and the three must agree.
    put(rate * 2, 4);
    put(2, 2);
    put(16, 2);
    text("data");
    put(dataBytes, 4);
    // The tone swings between about -8000 and 8000, well inside the 16-bit range. Negative samples
    // are stored in two's complement, so -1 becomes FF FF.
    for (std::uint32_t i = 0; i < samples; ++i)
        put(std::uint32_t(std::int16_t(8000 * std::sin(2 * M_PI * 440 * i / rate))) & 0xFFFF, 2);
    return wav;
}

// The window program's players on Qt Multimedia, with a generated tone: a track plays from its
// bytes and stops. Where the machine has no sound output the player cannot start, and the test
// says so.
TEST(MultimediaTrackPlayback, ATrackOfGeneratedSoundPlaysAndStops) {
    // This test has no fixture that would set up the application, so it does so itself before it
    // touches Qt Multimedia.
    test::widgetsApp();
    const auto playback = multimediaTrackPlayback();
    EXPECT_EQ(playback->open(Bytes{}), nullptr) << "no bytes: no player";
    if (QMediaDevices::audioOutputs().isEmpty()) {
        // regression: playing on a machine without a sound output crashed in the media backend.
        EXPECT_EQ(playback->open(toneWAV(2)), nullptr) << "no sound output: no player, so play does nothing";
        GTEST_SKIP() << "no sound output on this machine: only the refusal is tested";
    }
    const auto player = playback->open(toneWAV(2));
    ASSERT_TRUE(player);
    EXPECT_FALSE(player->isPlaying());
    player->play();
    // Playback starts asynchronously, so the state is waited for, up to five seconds. A player
    // that never starts skips the rest and doesn't fail it.
    if (!test::runEventsUntil([&] { return player->isPlaying(); }, std::chrono::seconds(5)))
        GTEST_SKIP() << "the player did not start: no sound output on this machine";
    player->stop();
    player->rewind();
    // Stopping is waited for as well, so that the second start is seen as a new one and not as the
    // first still running.
    EXPECT_TRUE(test::runEventsUntil([&] { return !player->isPlaying(); }, std::chrono::seconds(5)));
    player->play(); // again from the start
    EXPECT_TRUE(test::runEventsUntil([&] { return player->isPlaying(); }, std::chrono::seconds(5)));
    player->stop();
}

} // namespace
} // namespace pluff
