/*
 * Builds filter editors in real windows, drives their sliders, number fields, pickers and colour
 * dialog, and checks both the filter's stored parameters and the text shown. Data runs both ways:
 * a control writes into the filter, and setParams on the filter refreshes the controls. EditorHost
 * owns one filter with its editor, and tests find rows by object name, which can differ from the
 * visible label. A recurring rule is that showing a value must not change it, even when the
 * control cannot represent it. Keyboard tests need an active window first.
 */
#include "Pluff/Filters/Widgets/FilterEditors.h"

#include "Pluff/Filters/BlendModes.h"
#include "Pluff/Filters/BlurFilters.h"
#include "Pluff/Filters/ColorFilters.h"
#include "Pluff/Filters/CompositeFilters.h"
#include "Pluff/Filters/ScreenFilters.h"
#include "Pluff/Filters/TextureFilters.h"
#include "Pluff/Filters/Widgets/FilterEditorControls.h"
#include "Pluff/Inspector/Widgets/SidebarAdjustments.h"
#include "Pluff/Interface/Widgets/InspectorControls.h"
#include "Pluff/Interface/Widgets/PluffState.h"
#include "tests/Support/WindowTests.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QLabel>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace pluff {
namespace {

// Runs the event loop several times because handling one event can post another, such as a layout
// or repaint that follows a change.
void settle() {
    for (int i = 0; i < 3; ++i) test::widgetsApp().processEvents();
}

// An editor in a window of its own.
struct EditorHost {
    // Members are built in declaration order, so the application exists before the QWidget below,
    // which Qt requires. Destruction runs the other way: the window and its child editor go before
    // the filter that the editor works on.
    bool appReady = (test::widgetsApp(), true);
    std::unique_ptr<OVFilter> filter;
    QWidget window;
    QWidget* editor = nullptr;

    // The editor becomes a child of the window through the layout, so the raw pointer needs no
    // delete. The stretch takes up spare height below it.
    explicit EditorHost(FilterName name, const FilterTextureSource* textures = nullptr) : filter(makeFilter(name)) {
        auto* layout = new QVBoxLayout(&window);
        editor = filterEditor(*filter, textures);
        layout->addWidget(editor);
        layout->addStretch();
        window.resize(360, 200);
    }
    std::vector<ActionField*> rows() const {
        // Direct children only, in the order they were added, so an ActionField nested inside a
        // row is not counted as a row of its own.
        const auto found = editor->findChildren<ActionField*>(Qt::FindDirectChildrenOnly);
        return {found.begin(), found.end()};
    }
    // Looks up by object name, not label: the row labelled "Red" is "RedVector". The result is
    // null if no such row exists, and callers use it unchecked.
    QWidget* row(const char* view) const { return editor->findChild<QWidget*>(QString::fromLatin1(view)); }
    QString valueText(const char* view) const {
        // A row holds its caption label as well as its value label; the last label found is taken
        // as the value.
        const auto labels = row(view)->findChildren<QLabel*>();
        return labels.isEmpty() ? QString() : labels.back()->text();
    }
    // Key events and focus changes need an active window, so keyboard tests call this before they
    // type. The function returns void because ASSERT_TRUE leaves it with a plain return.
    void showActive() {
        window.show();
        QApplication::setActiveWindow(&window);
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    }
    template <class F>
    F& typed() {
        // The cast is unchecked, so F must be the class that makeFilter built for the host's name,
        // or one of its bases, as with OVFilterComposite for the noir effect.
        return static_cast<F&>(*filter);
    }
};

struct DispatchCase {
    FilterName filter;
    const char* editor;
    std::vector<const char*> labels;
};

// Adds the rows that composite editors share after the editor's own ones. The noise composite
// shows its extra row after the shared rows, so its case spells out the full list.
std::vector<const char*> withShared(std::vector<const char*> own) {
    own.insert(own.end(), {"Composite Alpha", "Composite Filter", "Mask Texture"});
    return own;
}

TEST(FilterEditors, EachClassGetsItsEditorWithItsRowsInOrder) {
    using N = FilterName;
    // The order matters: entry i is compared with entry i of filterEditorTable(), so a new editor
    // needs its case at the same position and the count below raised. An empty label stands for a
    // row without a caption.
    const std::vector<DispatchCase> cases{
        {N::OVFilterBlur, "OVFilterBlurEditor", {"Radius", "Blur Filter Name", "Scale with Image"}},
        {N::OVFilterZoomBlur, "OVFilterZoomBlurEditor", {"Radius"}},
        {N::OVFilterColorControls, "OVFilterColorControlsEditor", {"Saturation", "Brightness", "Contrast"}},
        {N::OVFilterColorMatrix, "OVFilterColorMatrixEditor", {"Red", "Green", "Blue", "Alpha", "Bias"}},
        {N::OVFilterColorGrade, "OVFilterColorGradeEditor",
         {"Tone Curve", "Hue Bands", "Shadows", "Highlights", "Balance", "Saturation", "Highlight Fade", ""}},
        {N::OVFilterColorCube, "OVFilterColorCubeEditor", {"LUT", "Size", ""}},
        {N::OVFilterExposureAdjust, "OVFilterExposureAdjustEditor", {"Exposure"}},
        {N::OVFilterGammaAdjust, "OVFilterGammaAdjustEditor", {"Gamma"}},
        {N::OVFilterStereoscopic, "OVFilterStereoscopicEditor", {"Scale", "Intensity"}},
        {N::OVFilterUnsharpMask, "OVFilterUnsharpMaskEditor", {"Radius", "Intensity", "Scale with Image"}},
        {N::OVFilterWhitePointAdjust, "OVFilterWhitePointAdjustEditor", {"Color"}},
        {N::OVFilterColorComposite, "OVFilterColorCompositeEditor", withShared({"Color"})},
        {N::OVFilterGradientComposite, "OVFilterGradientCompositeEditor", withShared({"Ellipse 0", "Ellipse 1"})},
        {N::OVFilterBlurComposite, "OVFilterBlurCompositeEditor",
         withShared({"Radius", "Blur Filter Name", "Scale with Image"})},
        {N::OVFilterTextureComposite, "OVFilterTextureCompositeEditor", withShared({"Texture", "Match Orientation"})},
        {N::OVFilterNoiseComposite, "OVFilterNoiseCompositeEditor",
         {"Composite Alpha", "Composite Filter", "Mask Texture", "Scale with Image"}},
        {N::OVFilterScaleComposite, "OVFilterScaleCompositeEditor", withShared({"Scale"})},
        {N::OVFilterTextureTile, "OVFilterTextureTileEditor", {"Texture Name", "Composite Alpha", "Composite Filter"}},
        {N::OVFilterEffectProcess, "OVFilterEffectProcessEditor", withShared({})},
        {N::OVFilterEffectInstant, "OVFilterEffectInstantEditor", withShared({})},
        {N::OVFilterEffectNoir, "OVFilterEffectNoirEditor", withShared({})},
        {N::OVFilterScreenVignette, "OVFilterScreenVignetteEditor", {"Vignette X", "Vignette Y", "Curvature"}},
        {N::OVFilterScreenRGBOffset, "OVFilterScreenRGBOffsetEditor", {"Offset"}},
        {N::OVFilterScreenCurvature, "OVFilterScreenCurvatureEditor", {"Curvature"}},
        {N::OVFilterScreenScanLines, "OVFilterScreenScanLinesEditor", {"Intensity", "Scale"}},
        {N::OVFilterTextureBorder, "OVFilterTextureBorderEditor", {"Texture", "Match Orientation"}},
    };
    // Checked before the loop because the loop indexes the editor table by the position of each
    // case.
    ASSERT_EQ(filterEditorTable().size(), 26u);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const DispatchCase& c = cases[i];
        SCOPED_TRACE(c.editor);
        EXPECT_EQ(filterEditorTable()[i].filter, c.filter) << "the dispatcher's order";
        EditorHost host(c.filter);
        EXPECT_EQ(host.editor->objectName(), c.editor);
        std::vector<std::string> labels;
        for (ActionField* row : host.rows()) labels.push_back(row->label()->text().toStdString());
        EXPECT_EQ(labels, std::vector<std::string>(c.labels.begin(), c.labels.end()));
        // Labels of one fixed width keep the controls of different rows in one column.
        for (ActionField* row : host.rows()) EXPECT_EQ(row->label()->width(), 96);
    }

    // This filter is not in the editor table, so filterEditor falls back to a plain text label.
    // The cast gives null for any other kind of widget.
    EditorHost highlighter(N::OVFilterBlownHighlighter);
    auto* none = qobject_cast<QLabel*>(highlighter.editor);
    ASSERT_TRUE(none);
    EXPECT_EQ(none->text(), "No controls available");
}

TEST(FilterEditors, SlidersWriteTheFilterAndTextsShowTheStoredValue) {
    EditorHost controls(FilterName::OVFilterColorControls);
    auto* brightness = controls.row("Brightness")->findChild<DoubleSlider*>();
    ASSERT_TRUE(brightness);
    brightness->setValue(brightness->minimum()); // dragged to the left end
    // The slider's left end is the parameter's minimum of -1, shown a hundredfold as -100%.
    EXPECT_EQ(controls.typed<OVFilterColorControls>().params().brightness, -1);
    EXPECT_EQ(controls.valueText("Brightness"), "-100%");

    // Stored values outside a slider's range are kept and shown (pack files).
    auto params = controls.typed<OVFilterColorControls>().params();
    // Contrast runs from 0 to 4, so a slider can at most show its end for 5. The refresh after
    // setParams must not write that end back into the filter.
    params.contrast = 5;
    params.saturation = std::numeric_limits<double>::quiet_NaN();
    controls.typed<OVFilterColorControls>().setParams(params);
    settle();
    EXPECT_EQ(controls.valueText("Contrast"), "500%");
    EXPECT_EQ(controls.typed<OVFilterColorControls>().params().contrast, 5);
    // NaN has no percentage, so a dash is shown, while contrast, changed in the same call, still
    // shows its number.
    EXPECT_EQ(controls.valueText("Saturation"), "\u2014");

    EditorHost gamma(FilterName::OVFilterGammaAdjust);
    gamma.typed<OVFilterGammaAdjust>().setParams({1e300});
    // The text is read without settle(), so it has to follow setParams at once.
    EXPECT_EQ(gamma.valueText("Gamma"), "\u2014") << "a hundredfold past 64 bits";
    gamma.typed<OVFilterGammaAdjust>().setParams({0.755});
    // Percentages are cut, not rounded: 0.755 gives 75.5 and shows as 75%.
    EXPECT_EQ(gamma.valueText("Gamma"), "75%");

    EditorHost zoom(FilterName::OVFilterZoomBlur);
    zoom.typed<OVFilterZoomBlur>().setParams({50, {0.5, 0.5}});
    EXPECT_EQ(zoom.valueText("Radius"), "5000%");
    EXPECT_EQ(zoom.typed<OVFilterZoomBlur>().params().radius, 50);

    EditorHost scanLines(FilterName::OVFilterScreenScanLines);
    // Scan line values are shown with six decimals instead of as percentages. The default scale of
    // 0.00008 would otherwise read as 0%.
    EXPECT_EQ(scanLines.valueText("Scale"), "0.000080");
    EXPECT_EQ(scanLines.valueText("Intensity"), "0.400000");

    EditorHost alpha(FilterName::OVFilterEffectNoir);
    // The parameters are copied, changed in one field and set as a whole, so the other composite
    // settings keep their values.
    auto composite = alpha.typed<OVFilterComposite>().compositeParams();
    composite.compositeAlpha = 0.29;
    alpha.typed<OVFilterComposite>().setCompositeParams(composite);
    // In doubles 0.29 times 100 is just under 29, so cutting the fraction gives 28%.
    EXPECT_EQ(alpha.valueText("CompositeAlpha"), "28%");

    // The ellipse row edits its own circle: a colour leaves the radius alone.
    EditorHost gradient(FilterName::OVFilterGradientComposite);
    auto* ellipse = gradient.row("Ellipse1")->findChild<DoubleSlider*>();
    ellipse->setValue(ellipse->maximum());
    // The slider's right end is 2, the maximum of radius1, and it must land in the second circle's
    // radius.
    EXPECT_EQ(gradient.typed<OVFilterGradientComposite>().params().radius1, 2);
    EXPECT_EQ(gradient.valueText("Ellipse1"), "200%");
}

TEST(FilterEditors, NumberFieldsWriteOnlyEditedText) {
    EditorHost matrix(FilterName::OVFilterColorMatrix);
    matrix.showActive();
    auto* red = matrix.row("RedVector")->findChild<FilterEditorVector*>();
    ASSERT_TRUE(red);
    FloatField* third = red->field(2);
    third->setFocus();
    // Typed keys replace the selection; without it they would be added to the text already there.
    third->selectAll();
    QTest::keyClicks(third, "0.5");
    QTest::keyClick(third, Qt::Key_Return);
    // Only the third component changes. The other three keep the default 1, 0 and 0, which shows
    // that one field does not rewrite its neighbours.
    EXPECT_EQ(matrix.typed<OVFilterColorMatrix>().params().rVector, (FilterVector{1, 0, 0.5, 0}));

    // regression: leaving a field reparsed its three-digit text, 0.2126 becoming 0.213.
    auto params = matrix.typed<OVFilterColorMatrix>().params();
    params.gVector = {0.2126, 0.7152, 0.0722, 0};
    matrix.typed<OVFilterColorMatrix>().setParams(params);
    auto* green = matrix.row("GreenVector")->findChild<FilterEditorVector*>();
    EXPECT_EQ(green->field(0)->text(), "0.2126");
    // Tabs through all four fields without typing. Each field gains and loses focus, and losing it
    // must not count as an edit.
    for (int i = 0; i < 4; ++i) {
        green->field(i)->setFocus();
        QTest::keyClick(green->field(i), Qt::Key_Tab);
    }
    EXPECT_EQ(green->field(0)->text(), "0.2126");
    // Compares the stored numbers as well as the text, since a rounded value could be written
    // while the old text is still displayed.
    EXPECT_EQ(matrix.typed<OVFilterColorMatrix>().params().gVector, (FilterVector{0.2126, 0.7152, 0.0722, 0}));

    // Text that is no number leaves the component alone.
    FloatField* bias = matrix.row("BiasVector")->findChild<FilterEditorVector*>()->field(1);
    bias->setFocus();
    bias->selectAll();
    QTest::keyClicks(bias, "abc");
    QTest::keyClick(bias, Qt::Key_Return);
    EXPECT_EQ(matrix.typed<OVFilterColorMatrix>().params().biasVector, (FilterVector{0, 0, 0, 0}));
    // After the refused edit the field goes back to the stored value instead of keeping "abc".
    EXPECT_EQ(bias->text(), "0");

    // A component that is not a number shows "—" and the others still edit.
    params = matrix.typed<OVFilterColorMatrix>().params();
    params.aVector.x = std::numeric_limits<double>::quiet_NaN();
    matrix.typed<OVFilterColorMatrix>().setParams(params);
    EXPECT_EQ(matrix.row("AlphaVector")->findChild<FilterEditorVector*>()->field(0)->text(), "\u2014");
}

TEST(FilterEditors, AColourPickedAtHalfOpacityKeepsItsAlpha) {
    EditorHost composite(FilterName::OVFilterColorComposite);
    composite.window.show();
    auto* well = composite.row("ColorEditor")->findChild<FilterEditorColor*>();
    ASSERT_TRUE(well);
    well->well()->click();
    // The dialog opens in response to the click, so pending events are handled before it is used.
    settle();
    ASSERT_TRUE(well->dialog());
    EXPECT_TRUE(well->dialog()->testOption(QColorDialog::ShowAlphaChannel));
    // The colour is read back below while the dialog is still open, so a pick has to reach the
    // filter at once and not on closing.
    well->dialog()->setCurrentColor(QColor::fromRgbF(1, 0.5f, 0, 0.5f));
    // The dialog picks in steps of 1/255.
    const Color stored = composite.typed<OVFilterColorComposite>().params().color;
    // Alpha is stored as picked, not converted like the colour bands. Half falls between two
    // steps, 127/255 and 128/255, and either is within the tolerance.
    EXPECT_NEAR(stored.alpha, 0.5, 1.0 / 255);
    EXPECT_NEAR(stored.red, 1, 1e-6);
    // Encoded 0.5 is about 0.214 in linear light. One picker step moves that by less than 0.005,
    // while storing the encoded value itself would miss by far.
    EXPECT_NEAR(stored.green, linearFromSRGB(0.5), 0.005) << "stored in linear light";
    well->dialog()->close();
    EXPECT_EQ(FilterEditorColor::filterColor(QColor()), Color::rgba(0, 0, 0, 0)) << "no colour: clear";
}

// A pack's textures: three carry the tag "grain", one is named "Paper".
struct PackTextures : FilterTextureSource {
    std::shared_ptr<Textures> library = std::make_shared<Textures>();
    PackTextures() {
        std::vector<std::shared_ptr<Texture>> textures;
        for (const char* name : {"Grain A", "Grain B", "Grain C", "Paper"}) {
            auto texture = std::make_shared<Texture>(name, std::string(name) + ".png");
            if (std::string(name) != "Paper") texture->setTags({"grain"});
            else texture->setTags({"paper"});
            textures.push_back(texture);
        }
        library->setTextures(textures);
    }
    // Returns the shared library itself, so an editor sees the same Texture objects that the
    // constructor filled in.
    std::shared_ptr<Textures> textures() const override { return library; }
};

TEST(FilterEditors, TexturePickersFollowTheSearchType) {
    PackTextures pack;
    EditorHost border(FilterName::OVFilterTextureBorder, &pack);
    auto* texture = border.row("TextureView")->findChild<FilterEditorTexture*>();
    ASSERT_TRUE(texture);
    EXPECT_FALSE(texture->namePicker()->isEnabled()) << "none";
    EXPECT_EQ(texture->thumbnailCount(), 0);

    // QComboBox sends activated only for a user's choice, not for setCurrentIndex, so the test
    // emits it directly. findData turns the search type into its item index, so the order of the
    // items does not matter.
    emit texture->searchTypePicker()->activated(texture->searchTypePicker()->findData(int(TextureSearchType::tag)));
    EXPECT_EQ(border.typed<OVFilterTextureBorder>().params().textureSearchType, TextureSearchType::tag);
    EXPECT_TRUE(texture->namePicker()->isEnabled());
    // Four textures carry just two different tags, and each tag is offered once.
    ASSERT_EQ(texture->namePicker()->count(), 2); // grain, paper
    emit texture->namePicker()->activated(texture->namePicker()->findText("grain"));
    EXPECT_EQ(border.typed<OVFilterTextureBorder>().params().textureName, "grain");
    // The strip follows the tag: "grain" matches three textures, and "Paper" is left out.
    EXPECT_EQ(texture->thumbnailCount(), 3);

    // Named: the display names; "grain" is none of them, so no choice and no strip, name kept.
    emit texture->searchTypePicker()->activated(texture->searchTypePicker()->findData(int(TextureSearchType::name)));
    EXPECT_EQ(border.typed<OVFilterTextureBorder>().params().textureName, "grain");
    EXPECT_EQ(texture->namePicker()->currentIndex(), -1);
    EXPECT_EQ(texture->thumbnailCount(), 0);
    // Item 3 exists only now that the picker lists the four texture names in place of the two
    // tags.
    EXPECT_EQ(texture->namePicker()->itemText(3), "Paper");

    // Without a pack nothing is offered.
    EditorHost alone(FilterName::OVFilterTextureTile);
    // The host was given no texture source, so the picker must cope with a null one and stay
    // empty.
    EXPECT_EQ(alone.row("TextureName")->findChild<FilterEditorTexture*>()->namePicker()->count(), 0);
}

TEST(FilterEditors, NamePickersListTheRenderableNamesAndKeepOthers) {
    EditorHost blur(FilterName::OVFilterBlur);
    auto* picker = blur.row("BlurFilterName")->findChild<QComboBox*>();
    ASSERT_TRUE(picker);
    EXPECT_EQ(picker->itemText(picker->count() - 1), "OVFilterZoomBlur");
    auto params = blur.typed<OVFilterBlur>().params();
    params.blurFilterName = "CISomeoneElsesBlur";
    blur.typed<OVFilterBlur>().setParams(params);
    // No item matches the stored name, so the picker shows no choice. Falling back to the first
    // item could overwrite a name that came from elsewhere.
    EXPECT_EQ(picker->currentIndex(), -1);
    EXPECT_EQ(blur.typed<OVFilterBlur>().params().blurFilterName, "CISomeoneElsesBlur");
    emit picker->activated(0);
    // Item 0 maps to the first of blurFilterNames(), so the picker keeps the order of that list.
    EXPECT_EQ(blur.typed<OVFilterBlur>().params().blurFilterName, blurFilterNames().front());
    auto* scale = blur.row("ScalesWithImage")->findChild<QCheckBox*>();
    scale->click();
    EXPECT_TRUE(blur.typed<OVFilterBlur>().params().scalesWithImage);

    EditorHost composite(FilterName::OVFilterScaleComposite);
    auto* blend = composite.row("CompositeFilterName")->findChild<QComboBox*>();
    // The picker offers as many entries as there are blend names, with no extra item for "none".
    ASSERT_EQ(blend->count(), int(blendFilterNames().size()));
}

// Saves one picture per editor and palette, then checks the pixels, so a blank window or the wrong
// palette fails without anyone looking at the files.
TEST(FilterEditors, Screenshots) {
    PackTextures pack;
    for (const bool dark : {false, true}) {
        for (const FilterName name : {FilterName::OVFilterColorControls, FilterName::OVFilterColorMatrix,
                                      FilterName::OVFilterBlurComposite, FilterName::OVFilterTextureComposite,
                                      FilterName::OVFilterScreenScanLines, FilterName::OVFilterGradientComposite}) {
            EditorHost host(name, &pack);
            host.window.setPalette(dark ? PluffState::darkPalette() : PluffState::lightPalette());
            host.window.setAutoFillBackground(true);
            // Takes the height the layout asks for at a fixed width, so that tall editors such as
            // the colour matrix are not cut off.
            host.window.resize(360, host.window.sizeHint().height());
            host.window.show();
            settle();
            test::saveScreenshot(host.window, host.editor->objectName().toStdString() + (dark ? "-dark" : "-light"));
            // Drawn in the palette asked for, with the editor's controls showing on it.
            const QImage shown = test::picture(host.window);
            // A 6 by 6 patch that ends 4 pixels short of the right and bottom edges, used to judge
            // the background.
            const QRect corner(shown.width() - 10, shown.height() - 10, 6, 6);
            EXPECT_EQ(test::drawnDark(shown, corner), dark) << host.editor->objectName().toStdString();
            // An editor area of nearly one grey means that the controls did not show up against
            // the background.
            EXPECT_GT(test::greySpread(shown, test::areaOf(shown, host.window, *host.editor)), 80)
                << host.editor->objectName().toStdString();
        }
    }
}

} // namespace
} // namespace pluff
