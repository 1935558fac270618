#pragma once
// The colour-cube filter: a look-up table imported from a ".cube" file (ColorCube.h), drawn in
// sRGB and blended with the untouched image by `mix`.
//
// - JSON: {"title", "cube"}, in that order; "cube" is the table's stored form and "title" is
//   written even when empty. Reading takes a missing or null "title" as empty and a missing or
//   null "cube" as the identity of size 2; a stored table that cannot be decoded (CubeFileError)
//   fails the whole filter. `mix` is not stored and reads as 1.
// - Intensity becomes `mix`, unclamped: 0 shows the input, 1 (or more) the fully mapped image,
//   anything between a cross-fade. The table itself is shared by every scaled copy, never copied.

#include "Pluff/Filters/ColorCube.h"
#include "Pluff/Filters/OVFilter.h"

#include <filesystem>
#include <optional>
#include <string>

namespace pluff {

struct ColorCubeParams {
    std::string title;
    ColorCube cube;  // the identity of size 2 until a table is imported
    double mix = 1;  // 0 none of the mapped image, 1 all of it
    bool operator==(const ColorCubeParams&) const = default;
};

void to_json(Json& json, const ColorCubeParams& params);
void from_json(const Json& json, ColorCubeParams& params);
ColorCubeParams scaledBy(const ColorCubeParams& params, double intensity);
FilterImage render(const FilterImage& input, const ColorCubeParams& params, const Textures* textures);

class OVFilterColorCube : public ParameterFilter<OVFilterColorCube, ColorCubeParams> {
public:
    FilterName name() const override { return FilterName::OVFilterColorCube; }

    // Reads a ".cube" file (importCubeFile in ColorCube.h) and, when it reads, takes its title and
    // table in one change. On failure the filter stays as it was and the alert's texts come back.
    std::optional<CubeImport::Failure> importCubeFile(const std::filesystem::path& path);
    // Takes a file's import (read anywhere, taken on the filter's thread) as importCubeFile does.
    std::optional<CubeImport::Failure> take(CubeImport imported);
};

} // namespace pluff
