#pragma once
// The parameter editor of every filter class, made from one table: each class has an editor of
// labelled rows (96-point labels), each row bound to one or two parameters of the filter. A row
// observes the filter and shows what it holds now; an edit is written straight into the filter
// (its `changed` then reaches every row and every other observer). Values are shown and kept as
// stored: nothing is clamped, rounded or checked beyond what a control itself can produce (a
// slider moves within its range). Main thread.
//
// Classes without an editor (the blown-highlighter filter, and any other) get the text
// "No controls available". Texture rows find the edited pack's textures through a
// FilterTextureSource (none: no textures).

#include "Pluff/Filters/FilterName.h"
#include "Pluff/Filters/FilterParameter.h"
#include "Pluff/Filters/Texture.h"

#include <QWidget>

#include <functional>
#include <string>
#include <vector>

namespace pluff {

class FilterTextureSource;
class OVFilter;

enum class FilterEditorRowShape {
    slider,          // a slider over the range and the value text
    scanLinesSlider, // a slider and the value with six decimals
    toggle,          // a check box
    color,           // a colour well
    vector,          // four number fields
    blurName,        // a picker of the blur names
    blendName,       // a picker of the compositing names
    texture,         // the texture picker (name and search type)
    ellipse,         // a slider, its value text and the colour of the same circle
};

template <class T>
struct FilterAccess {
    std::function<T(const OVFilter&)> get;
    std::function<void(OVFilter&, T)> set;
};

struct FilterEditorRowSpec {
    const char* label = ""; // untranslated
    const char* view = "";  // the row's own name
    FilterEditorRowShape shape = FilterEditorRowShape::slider;
    double minimum = 0;
    double maximum = 0;
    FilterAccess<double> number;
    FilterAccess<bool> toggle;
    FilterAccess<Color> color;
    FilterAccess<FilterVector> vector;
    FilterAccess<std::string> name;
    FilterAccess<TextureSearchType> searchType;
};

struct FilterEditorSpec {
    FilterEditorSpec(FilterName filter, const char* editor, std::vector<FilterEditorRowSpec> rows, bool fullWidth = false,
                     std::function<QWidget*(OVFilter&)> custom = {})
        : filter(filter), editor(editor), rows(std::move(rows)), fullWidth(fullWidth), custom(std::move(custom)) {}

    FilterName filter;
    const char* editor;
    std::vector<FilterEditorRowSpec> rows;
    bool fullWidth = false; // content at the top left over the whole width (colour editors)
    // An editor of its own instead of rows (the colour grade and colour cube editors).
    std::function<QWidget*(OVFilter&)> custom;
};

// The classes with an editor, in the order the dispatcher tests them.
const std::vector<FilterEditorSpec>& filterEditorTable();

// The editor of the filter's class, or the text "No controls available".
QWidget* filterEditor(OVFilter& filter, const FilterTextureSource* textures = nullptr, QWidget* parent = nullptr);

} // namespace pluff
