#pragma once
// The colour-grade filter: a whole colour grade (ColorGradeParameters.h) drawn through its compiled
// 33-point cube (ColorGradeCompiler.h) in sRGB.
//
// - JSON: the step's filter object is the grade's own object, all seven keys; nothing wraps it.
//   Values are kept as read; the curve is normalised only when compiled.
// - Intensity scales the grade itself towards neutral (`ColorGradeParameters::scaled`), unclamped,
//   so every intensity is its own grade with its own cached cube.
// - An identity grade returns its input untouched, before anything is compiled.

#include "Pluff/Filters/ColorGradeParameters.h"
#include "Pluff/Filters/OVFilter.h"

namespace pluff {

ColorGradeParameters scaledBy(const ColorGradeParameters& parameters, double intensity);
FilterImage render(const FilterImage& input, const ColorGradeParameters& parameters, const Textures* textures);

class OVFilterColorGrade : public ParameterFilter<OVFilterColorGrade, ColorGradeParameters> {
public:
    FilterName name() const override { return FilterName::OVFilterColorGrade; }
};

} // namespace pluff
