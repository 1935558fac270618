/*
 * Builds the controls that edit a filter's parameters from a static table, in which an entry holds
 * either descriptions of rows or a function that makes a custom editor. A row description carries
 * accessors that read one member of the filter's parameters and write it back. filterEditor finds
 * the entry by the filter's name and makes one row widget per description. A row sends the user's
 * edits through its accessors and reads the filter again whenever the filter signals a change, so
 * the state lives in the filter and the controls only mirror it.
 */
#include "Pluff/Filters/Widgets/FilterEditors.h"

#include "Pluff/Filters/BlendModes.h"
#include "Pluff/Filters/BlurFilters.h"
#include "Pluff/Filters/ColorFilters.h"
#include "Pluff/Filters/CompositeFilters.h"
#include "Pluff/Filters/OVFilter.h"
#include "Pluff/Filters/ScreenFilters.h"
#include "Pluff/Filters/TextureFilters.h"
#include "Pluff/Filters/Widgets/ColorCubeEditor.h"
#include "Pluff/Filters/Widgets/FilterEditorControls.h"
#include "Pluff/Inspector/Widgets/SidebarAdjustments.h"
#include "Pluff/Interface/Widgets/InspectorControls.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <cmath>

namespace pluff {

namespace {

using Shape = FilterEditorRowShape;

// A member of a class's parameter value.
template <class F, class T>
FilterAccess<T> field(T F::ParamsType::*member) {
    // The cast is unchecked, so F has to be the class of the filter passed in. That rests on
    // makeTable pairing each filter name with accessors of its own class and on filterEditor
    // choosing the entry by the filter's name.
    return {[member](const OVFilter& filter) { return static_cast<const F&>(filter).params().*member; },
            [member](OVFilter& filter, T value) {
                auto& typed = static_cast<F&>(filter);
                // Changes one member in a copy of the whole parameter value and hands the copy
                // back, so the other members return as they were read: setting contrast to 2
                // leaves saturation and brightness alone.
                auto params = typed.params();
                params.*member = std::move(value);
                typed.setParams(std::move(params));
            }};
}

// A member of the opacity, compositing name and mask every composite has.
template <class T>
FilterAccess<T> composite(T CompositeParams::*member) {
    // Reaches the member through the shared base class, so one accessor serves filters of
    // different composite classes. The cast is unchecked: compositeRows may only go into entries
    // whose filter derives from OVFilterComposite.
    return {[member](const OVFilter& filter) { return static_cast<const OVFilterComposite&>(filter).compositeParams().*member; },
            [member](OVFilter& filter, T value) {
                auto& typed = static_cast<OVFilterComposite&>(filter);
                auto params = typed.compositeParams();
                params.*member = std::move(value);
                typed.setCompositeParams(params);
            }};
}

// A member of the mask texture settings, reached through OVFilterMask instead of
// OVFilterComposite. Because the cast is unchecked, an entry whose filter does not derive from
// OVFilterMask has to call compositeRows(false).
template <class T>
FilterAccess<T> mask(T MaskParams::*member) {
    return {[member](const OVFilter& filter) { return static_cast<const OVFilterMask&>(filter).maskParams().*member; },
            [member](OVFilter& filter, T value) {
                auto& typed = static_cast<OVFilterMask&>(filter);
                auto params = typed.maskParams();
                params.*member = std::move(value);
                typed.setMaskParams(params);
            }};
}

// A row of a shape with its label and name; the caller binds what it edits.
FilterEditorRowSpec rowOf(const char* label, const char* view, Shape shape, double minimum = 0, double maximum = 0) {
    // The accessors stay empty here. The caller must fill the ones the shape uses, because
    // FilterEditorRow::refresh calls their get without testing it. Shapes without a slider leave
    // the range at 0 to 0, where nothing reads it.
    FilterEditorRowSpec row;
    row.label = label;
    row.view = view;
    row.shape = shape;
    row.minimum = minimum;
    row.maximum = maximum;
    return row;
}

// The range bounds the slider alone; the accessor passes values on without clamping them. The
// shape may be slider or scanLinesSlider, which differ in how the value text is written and how
// wide it is.
FilterEditorRowSpec slider(const char* label, const char* view, double minimum, double maximum, FilterAccess<double> number,
                           Shape shape = Shape::slider) {
    FilterEditorRowSpec row = rowOf(label, view, shape, minimum, maximum);
    row.number = std::move(number);
    return row;
}

FilterEditorRowSpec toggle(const char* label, const char* view, FilterAccess<bool> access) {
    FilterEditorRowSpec row = rowOf(label, view, Shape::toggle);
    row.toggle = std::move(access);
    return row;
}

FilterEditorRowSpec color(const char* label, const char* view, FilterAccess<Color> access) {
    FilterEditorRowSpec row = rowOf(label, view, Shape::color);
    row.color = std::move(access);
    return row;
}

FilterEditorRowSpec vector(const char* label, const char* view, FilterAccess<FilterVector> access) {
    FilterEditorRowSpec row = rowOf(label, view, Shape::vector);
    row.vector = std::move(access);
    return row;
}

// The shape has to be blurName or blendName, since it decides which list of names FilterEditorRow
// offers. The chosen name goes through the same accessor slot that texture rows use.
FilterEditorRowSpec picker(const char* label, const char* view, Shape shape, FilterAccess<std::string> access) {
    FilterEditorRowSpec row = rowOf(label, view, shape);
    row.name = std::move(access);
    return row;
}

// Takes two accessors because a texture is selected by a string together with the way that string
// is to be matched; the row shows both at once but writes them one at a time.
FilterEditorRowSpec texture(const char* label, const char* view, FilterAccess<std::string> name,
                            FilterAccess<TextureSearchType> searchType) {
    FilterEditorRowSpec row = rowOf(label, view, Shape::texture);
    row.name = std::move(name);
    row.searchType = std::move(searchType);
    return row;
}

// A slider row with a colour well behind it, so it needs both a number and a colour accessor. The
// slider's range comes from the radius parameter's declaration.
FilterEditorRowSpec ellipse(const char* label, const char* view, const FilterParameter<double>& radius,
                            FilterAccess<double> number, FilterAccess<Color> access) {
    FilterEditorRowSpec row = rowOf(label, view, Shape::ellipse, radius.minimum, radius.maximum);
    row.number = std::move(number);
    row.color = std::move(access);
    return row;
}

// "Composite Alpha", "Composite Filter" and, unless left out, "Mask Texture".
std::vector<FilterEditorRowSpec> compositeRows(bool withMask = true) {
    std::vector<FilterEditorRowSpec> rows{
        slider("Composite Alpha", "CompositeAlpha", 0, 1, composite(&CompositeParams::compositeAlpha)),
        picker("Composite Filter", "CompositeFilterName", Shape::blendName, composite(&CompositeParams::compositeFilterName)),
    };
    if (withMask)
        rows.push_back(texture("Mask Texture", "MaskTexture", mask(&MaskParams::maskTextureName),
                               mask(&MaskParams::maskTextureSearchType)));
    return rows;
}

// Appends the second list to the first, moving its rows. The order is the order on screen: the
// noise entry passes compositeRows() first, so its toggle comes last.
std::vector<FilterEditorRowSpec> joined(std::vector<FilterEditorRowSpec> first, std::vector<FilterEditorRowSpec> second) {
    first.insert(first.end(), std::make_move_iterator(second.begin()), std::make_move_iterator(second.end()));
    return first;
}

// An entry gives the filter's name, the object name of its editor widget and its rows, then
// optionally the flag for a stretch below the rows and the function that makes a custom editor. A
// new filter needs an entry here, otherwise filterEditor shows the "No controls available" label
// for it.
std::vector<FilterEditorSpec> makeTable() {
    using N = FilterName;
    using Blur = OVFilterBlur;
    using Zoom = OVFilterZoomBlur;
    using Controls = OVFilterColorControls;
    using Matrix = OVFilterColorMatrix;
    using Stereo = OVFilterStereoscopic;
    using Unsharp = OVFilterUnsharpMask;
    using Vignette = OVFilterScreenVignette;
    using ScanLines = OVFilterScreenScanLines;
    using Gradient = OVFilterGradientComposite;
    using BlurComposite = OVFilterBlurComposite;
    std::vector<FilterEditorSpec> table;
    table.push_back({N::OVFilterBlur, "OVFilterBlurEditor",
                     {slider("Radius", "Radius", 0, 10, field<Blur>(&BlurParams::radius)),
                      picker("Blur Filter Name", "BlurFilterName", Shape::blurName, field<Blur>(&BlurParams::blurFilterName)),
                      toggle("Scale with Image", "ScalesWithImage", field<Blur>(&BlurParams::scalesWithImage))}});
    // The filter takes radii up to 200; the editor's slider offers 0 to 10.
    table.push_back({N::OVFilterZoomBlur, "OVFilterZoomBlurEditor",
                     {slider("Radius", "Radius", 0, 10, field<Zoom>(&ZoomBlurParams::radius))}});
    table.push_back({N::OVFilterColorControls, "OVFilterColorControlsEditor",
                     {slider("Saturation", "Saturation", 0, 2, field<Controls>(&ColorControlsParams::saturation)),
                      slider("Brightness", "Brightness", -1, 1, field<Controls>(&ColorControlsParams::brightness)),
                      slider("Contrast", "Contrast", 0, 4, field<Controls>(&ColorControlsParams::contrast))}});
    table.push_back({N::OVFilterColorMatrix, "OVFilterColorMatrixEditor",
                     {vector("Red", "RedVector", field<Matrix>(&ColorMatrixParams::rVector)),
                      vector("Green", "GreenVector", field<Matrix>(&ColorMatrixParams::gVector)),
                      vector("Blue", "BlueVector", field<Matrix>(&ColorMatrixParams::bVector)),
                      vector("Alpha", "AlphaVector", field<Matrix>(&ColorMatrixParams::aVector)),
                      vector("Bias", "BiasVector", field<Matrix>(&ColorMatrixParams::biasVector))}});
    // The row list is empty because the maker function builds the whole editor; filterEditor calls
    // it and never looks at the rows. The colour cube entry works the same way.
    table.push_back({N::OVFilterColorGrade, "OVFilterColorGradeEditor", {}, false, makeColorGradeEditor});
    table.push_back({N::OVFilterColorCube, "OVFilterColorCubeEditor", {}, false, makeColorCubeEditor});
    table.push_back({N::OVFilterExposureAdjust, "OVFilterExposureAdjustEditor",
                     {slider("Exposure", "Exposure", -10, 10, field<OVFilterExposureAdjust>(&ExposureAdjustParams::ev))}});
    table.push_back({N::OVFilterGammaAdjust, "OVFilterGammaAdjustEditor",
                     {slider("Gamma", "Gamma", 0.1, 3, field<OVFilterGammaAdjust>(&GammaAdjustParams::power))}});
    // These bounds are read from the filter's own parameter declarations, so the sliders follow a
    // change made there. Ranges written as plain numbers in other entries have to be changed by
    // hand.
    table.push_back({N::OVFilterStereoscopic, "OVFilterStereoscopicEditor",
                     {slider("Scale", "Scale", StereoscopicParams::scaleParameter.minimum,
                             StereoscopicParams::scaleParameter.maximum, field<Stereo>(&StereoscopicParams::scale)),
                      slider("Intensity", "Intensity", StereoscopicParams::intensityParameter.minimum,
                             StereoscopicParams::intensityParameter.maximum, field<Stereo>(&StereoscopicParams::intensity))}});
    table.push_back({N::OVFilterUnsharpMask, "OVFilterUnsharpMaskEditor",
                     {slider("Radius", "Radius", 0, 100, field<Unsharp>(&UnsharpMaskParams::radius)),
                      slider("Intensity", "Intensity", 0, 1, field<Unsharp>(&UnsharpMaskParams::intensity)),
                      toggle("Scale with Image", "ScalesWithImage", field<Unsharp>(&UnsharpMaskParams::scalesWithImage))}});
    // The closing true makes filterEditor add a stretch below the row, as it does for the colour
    // composite.
    table.push_back({N::OVFilterWhitePointAdjust, "OVFilterWhitePointAdjustEditor",
                     {color("Color", "ColorEditor", field<OVFilterWhitePointAdjust>(&WhitePointAdjustParams::color))}, true});
    table.push_back({N::OVFilterColorComposite, "OVFilterColorCompositeEditor",
                     joined({color("Color", "ColorEditor", field<OVFilterColorComposite>(&ColorCompositeParams::color))},
                            compositeRows()),
                     true});
    table.push_back({N::OVFilterGradientComposite, "OVFilterGradientCompositeEditor",
                     joined({ellipse("Ellipse 0", "Ellipse0", GradientCompositeParams::radius0Parameter,
                                     field<Gradient>(&GradientCompositeParams::radius0),
                                     field<Gradient>(&GradientCompositeParams::color0)),
                             ellipse("Ellipse 1", "Ellipse1", GradientCompositeParams::radius1Parameter,
                                     field<Gradient>(&GradientCompositeParams::radius1),
                                     field<Gradient>(&GradientCompositeParams::color1))},
                            compositeRows())});
    // The radius goes to 100 here, past the filter's declared 10; the filter takes it unclamped.
    table.push_back({N::OVFilterBlurComposite, "OVFilterBlurCompositeEditor",
                     joined({slider("Radius", "Radius", 0, 100, field<BlurComposite>(&BlurCompositeParams::radius)),
                             picker("Blur Filter Name", "BlurFilterName", Shape::blurName,
                                    field<BlurComposite>(&BlurCompositeParams::blurFilterName)),
                             toggle("Scale with Image", "ScalesWithImage",
                                    field<BlurComposite>(&BlurCompositeParams::scalesWithImage))},
                            compositeRows())});
    table.push_back({N::OVFilterTextureComposite, "OVFilterTextureCompositeEditor",
                     joined({texture("Texture", "TextureView", field<OVFilterTextureComposite>(&TextureCompositeParams::textureName),
                                     field<OVFilterTextureComposite>(&TextureCompositeParams::textureSearchType)),
                             toggle("Match Orientation", "MatchOrientation",
                                    field<OVFilterTextureComposite>(&TextureCompositeParams::matchOrientation))},
                            compositeRows())});
    table.push_back({N::OVFilterNoiseComposite, "OVFilterNoiseCompositeEditor",
                     joined(compositeRows(), {toggle("Scale with Image", "ScalesWithImage",
                                                     field<OVFilterNoiseComposite>(&NoiseCompositeParams::scalesWithImage))})});
    table.push_back({N::OVFilterScaleComposite, "OVFilterScaleCompositeEditor",
                     joined({slider("Scale", "Scale", 1, 2, field<OVFilterScaleComposite>(&ScaleCompositeParams::scale))},
                            compositeRows())});
    table.push_back({N::OVFilterTextureTile, "OVFilterTextureTileEditor",
                     joined({texture("Texture Name", "TextureName", field<OVFilterTextureTile>(&TextureTileParams::textureName),
                                     field<OVFilterTextureTile>(&TextureTileParams::textureSearchType))},
                            compositeRows(false))});
    table.push_back({N::OVFilterEffectProcess, "OVFilterEffectProcessEditor", compositeRows()});
    table.push_back({N::OVFilterEffectInstant, "OVFilterEffectInstantEditor", compositeRows()});
    table.push_back({N::OVFilterEffectNoir, "OVFilterEffectNoirEditor", compositeRows()});
    table.push_back({N::OVFilterScreenVignette, "OVFilterScreenVignetteEditor",
                     {slider("Vignette X", "VignetteX", ScreenVignetteParams::vignetteXParameter.minimum,
                             ScreenVignetteParams::vignetteXParameter.maximum, field<Vignette>(&ScreenVignetteParams::vignetteX)),
                      slider("Vignette Y", "VignetteY", ScreenVignetteParams::vignetteYParameter.minimum,
                             ScreenVignetteParams::vignetteYParameter.maximum, field<Vignette>(&ScreenVignetteParams::vignetteY)),
                      slider("Curvature", "Curvature", ScreenVignetteParams::curvatureParameter.minimum,
                             ScreenVignetteParams::curvatureParameter.maximum, field<Vignette>(&ScreenVignetteParams::curvature))}});
    table.push_back({N::OVFilterScreenRGBOffset, "OVFilterScreenRGBOffsetEditor",
                     {slider("Offset", "Offset", ScreenRGBOffsetParams::offsetParameter.minimum,
                             ScreenRGBOffsetParams::offsetParameter.maximum,
                             field<OVFilterScreenRGBOffset>(&ScreenRGBOffsetParams::offset))}});
    table.push_back({N::OVFilterScreenCurvature, "OVFilterScreenCurvatureEditor",
                     {slider("Curvature", "Curvature", ScreenCurvatureParams::curvatureParameter.minimum,
                             ScreenCurvatureParams::curvatureParameter.maximum,
                             field<OVFilterScreenCurvature>(&ScreenCurvatureParams::curvature))}});
    // The usual percent text would hide small values: 0.00008 times 100 is 0.008, which truncates
    // to 0%. The scanLinesSlider shape shows 0.000080 instead.
    table.push_back({N::OVFilterScreenScanLines, "OVFilterScreenScanLinesEditor",
                     {slider("Intensity", "Intensity", ScreenScanLinesParams::intensityParameter.minimum,
                             ScreenScanLinesParams::intensityParameter.maximum,
                             field<ScanLines>(&ScreenScanLinesParams::intensity), Shape::scanLinesSlider),
                      slider("Scale", "Scale", ScreenScanLinesParams::scaleParameter.minimum,
                             ScreenScanLinesParams::scaleParameter.maximum, field<ScanLines>(&ScreenScanLinesParams::scale),
                             Shape::scanLinesSlider)}});
    table.push_back({N::OVFilterTextureBorder, "OVFilterTextureBorderEditor",
                     {texture("Texture", "TextureView", field<OVFilterTextureBorder>(&TextureBorderParams::textureName),
                              field<OVFilterTextureBorder>(&TextureBorderParams::textureSearchType)),
                      toggle("Match Orientation", "MatchOrientation",
                             field<OVFilterTextureBorder>(&TextureBorderParams::matchOrientation))}});
    return table;
}

// The scan-lines value: six decimals ("0.000080"); "—" when not finite.
QString sixDecimals(double value) {
    // Without this test the format would print words such as inf or nan.
    if (!std::isfinite(value)) return QStringLiteral("\u2014");
    // The format ignores the user's locale, so the decimal separator is a dot. Values are rounded
    // to the sixth decimal, so 0.0000001 reads 0.000000.
    return QString::asprintf("%lf", value);
}

// One row's controls, bound to the filter: refreshed on every change the filter announces.
class FilterEditorRow : public QWidget {
public:
    // Makes just the controls the shape needs and leaves the other control pointers null. refresh
    // goes by these pointers and not by the shape, so a new shape built from existing controls is
    // refreshed without further code.
    FilterEditorRow(const FilterEditorRowSpec& spec, OVFilter& filter, const FilterTextureSource* textures)
        : m_spec(spec), m_filter(&filter) {
        setObjectName(QString::fromLatin1(spec.view));
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        // Ten thirteenths of the row's font size, so 13 points become 10. Child widgets inherit
        // the font, which is why setting it on the row is enough; texture rows keep the size they
        // have.
        QFont caption = font();
        caption.setPointSizeF(caption.pointSizeF() * 10 / 13);
        if (spec.shape != Shape::texture) setFont(caption);
        switch (spec.shape) {
        case Shape::slider:
        case Shape::scanLinesSlider:
        case Shape::ellipse: {
            // The controls are created without a parent. The layout already belongs to this row,
            // so addWidget makes the row their parent and owner.
            m_slider = new DoubleSlider(spec.minimum, spec.maximum);
            m_text = new QLabel;
            // The fixed width keeps the slider from changing length as the text grows from 5% to
            // 100%. A scan-lines value, eight characters in 0.000080, takes the width it needs.
            if (spec.shape != Shape::scanLinesSlider) m_text->setFixedWidth(43);
            m_text->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            layout->addWidget(m_slider, 1);
            layout->addWidget(m_text);
            // Only the filter is written here; the text beside the slider is set in refresh, once
            // the filter signals its change.
            connect(m_slider, &DoubleSlider::valueMoved, this, [this](double value) { write(m_spec.number, value); });
            // Adds the well without stretch, so the slider keeps the spare width of the row.
            if (spec.shape == Shape::ellipse) addColor(layout, false);
            break;
        }
        case Shape::toggle:
            m_check = new QCheckBox;
            layout->addWidget(m_check);
            layout->addStretch();
            // toggled also fires when code changes the state, not just the user, so refresh has to
            // block it.
            connect(m_check, &QCheckBox::toggled, this, [this](bool on) { write(m_spec.toggle, on); });
            break;
        case Shape::color:
            addColor(layout, true);
            break;
        case Shape::vector:
            m_vector = new FilterEditorVector;
            layout->addWidget(m_vector, 1);
            connect(m_vector, &FilterEditorVector::valueEdited, this,
                    [this](const FilterVector& value) { write(m_spec.vector, value); });
            break;
        case Shape::blurName:
        case Shape::blendName:
            // Both shapes read and write the name in the same way; only the list of choices
            // differs.
            m_picker = new FilterNamePicker(spec.shape == Shape::blurName ? blurFilterNames() : blendFilterNames());
            layout->addWidget(m_picker, 1);
            connect(m_picker, &FilterNamePicker::valueEdited, this,
                    [this](const std::string& name) { write(m_spec.name, name); });
            break;
        case Shape::texture:
            m_texture = new FilterEditorTexture(textures);
            layout->addWidget(m_texture, 1);
            // The name and the search type are written separately, and each write leaves the other
            // as the filter holds it.
            connect(m_texture, &FilterEditorTexture::nameEdited, this,
                    [this](const std::string& name) { write(m_spec.name, name); });
            connect(m_texture, &FilterEditorTexture::searchTypeEdited, this,
                    [this](TextureSearchType type) { write(m_spec.searchType, type); });
            break;
        }
        // Connected after the controls exist, because refresh reads and fills them. Having the row
        // as receiver ends the connection when the row is destroyed.
        connect(&filter, &OVFilter::changed, this, &FilterEditorRow::refresh);
        // The first fill: no change has been signalled yet, so the controls would otherwise show
        // their defaults instead of the filter's values.
        refresh();
    }

private:
    // Shared by the colour and ellipse shapes. With stretch the colour widget takes the whole row;
    // without it the space is left to the slider.
    void addColor(QHBoxLayout* layout, bool stretch) {
        m_color = new FilterEditorColor;
        layout->addWidget(m_color, stretch ? 1 : 0);
        connect(m_color, &FilterEditorColor::valueEdited, this, [this](const Color& value) { write(m_spec.color, value); });
    }

    // Drops the edit when the filter has been destroyed in the meantime or when the accessor has
    // no setter. A setter that makes the filter signal a change leads back into refresh, so
    // refresh must not cause another write.
    template <class T>
    void write(const FilterAccess<T>& access, T value) {
        if (m_filter && access.set) access.set(*m_filter, std::move(value));
    }

    // Reads every value the row shows, whichever parameter changed, because the signal is used
    // without any detail about the change.
    void refresh() {
        // After the filter is gone the controls keep the values they last showed.
        if (!m_filter) return;
        const OVFilter& filter = *m_filter;
        if (m_slider) {
            const double value = m_spec.number.get(filter);
            // While the user holds the handle its position is left alone, so a change signalled
            // during the drag cannot pull it from under the pointer. The text below is still
            // updated.
            if (!m_slider->isSliderDown()) m_slider->setDoubleValue(value);
            // The text comes from the filter and not from the slider, so a value past the slider's
            // range is still shown in full: a zoom blur radius of 50 reads 5000% although that
            // slider ends at 10.
            m_text->setText(m_spec.shape == Shape::scanLinesSlider ? sixDecimals(value) : filterValueText(value));
        }
        if (m_check) {
            // setChecked emits toggled when the state changes, which would write the value just
            // read back into the filter. The blocker holds until the end of this block.
            const QSignalBlocker block(m_check);
            m_check->setChecked(m_spec.toggle.get(filter));
        }
        if (m_color) m_color->setValue(m_spec.color.get(filter));
        if (m_vector) m_vector->setValue(m_spec.vector.get(filter));
        if (m_picker) m_picker->setValue(m_spec.name.get(filter));
        if (m_texture) m_texture->setValue(m_spec.name.get(filter), m_spec.searchType.get(filter));
    }

    // Refers to an element of the static table, not to a copy. A spec passed to the constructor
    // has to outlive the row, because the edit handlers and refresh use it for as long as the row
    // exists.
    const FilterEditorRowSpec& m_spec;
    // Becomes null by itself when the filter is destroyed, so an editor may outlive its filter;
    // write and refresh both test it first.
    QPointer<OVFilter> m_filter;
    DoubleSlider* m_slider = nullptr;
    QLabel* m_text = nullptr;
    QCheckBox* m_check = nullptr;
    FilterEditorColor* m_color = nullptr;
    FilterEditorVector* m_vector = nullptr;
    FilterNamePicker* m_picker = nullptr;
    FilterEditorTexture* m_texture = nullptr;
};

} // namespace

// Built on the first call and handed out as const. The rows of open editors refer to its elements,
// so adding or removing entries later would leave those references dangling.
const std::vector<FilterEditorSpec>& filterEditorTable() {
    static const std::vector<FilterEditorSpec> table = makeTable();
    return table;
}

// Returns a widget in every case, the label at the end if no entry matches. The parent owns the
// result; with a null parent the caller does. The texture source is only passed on to the rows and
// is not owned here.
QWidget* filterEditor(OVFilter& filter, const FilterTextureSource* textures, QWidget* parent) {
    for (const FilterEditorSpec& spec : filterEditorTable()) {
        // The first entry with the filter's name wins, so a second entry for the same name would
        // never be reached.
        if (spec.filter != filter.name()) continue;
        if (spec.custom) {
            QWidget* editor = spec.custom(filter);
            // The maker function receives only the filter, so the parent is set afterwards.
            editor->setParent(parent);
            // Set after the maker has run, so the name from the table replaces one the maker may
            // have given.
            editor->setObjectName(QString::fromLatin1(spec.editor));
            return editor;
        }
        auto* editor = new QWidget(parent);
        editor->setObjectName(QString::fromLatin1(spec.editor));
        useSmallSize(*editor);
        auto* rows = new QVBoxLayout(editor);
        rows->setContentsMargins(0, 0, 0, 0);
        // Both loops have to take their elements by reference. FilterEditorRow keeps a reference
        // to its row description, and a copy made by the loop would be gone after the iteration.
        // Labels are plain strings in the table and are translated here, each time an editor is
        // built.
        for (const FilterEditorRowSpec& row : spec.rows)
            rows->addWidget(new ActionField(QWidget::tr(row.label), 96, new FilterEditorRow(row, filter, textures)));
        // The stretch takes up spare height, so the rows stay together at the top.
        if (spec.fullWidth) rows->addStretch();
        return editor;
    }
    auto* none = new QLabel(QWidget::tr("No controls available"), parent);
    none->setObjectName(QStringLiteral("NoControls"));
    return none;
}

} // namespace pluff
