#include "Pluff/Filters/OVFilterColorGrade.h"

#include "Pluff/Filters/ColorGradeCompiler.h"

namespace pluff {

ColorGradeParameters scaledBy(const ColorGradeParameters& parameters, double intensity) {
    return parameters.scaled(intensity);
}

FilterImage render(const FilterImage& input, const ColorGradeParameters& parameters, const Textures*) {
    if (parameters.isIdentity()) return input;
    return ColorGradeCompiler::cube(parameters).apply(input);
}

} // namespace pluff
