/*
 * Stores, scales and draws the colour-cube parameters, and takes imported tables into the filter.
 * An import goes through `take`, which edits a snapshot and hands it back to setParams, so title
 * and table change together.
 */
#include "Pluff/Filters/OVFilterColorCube.h"

namespace pluff {

void to_json(Json& json, const ColorCubeParams& params) {
    json = Json::object();
    json["title"] = params.title;
    json["cube"] = params.cube.encoded();
}

void from_json(const Json& json, ColorCubeParams& params) {
    requireObject(json, "OVFilterColorCube");
    // Read into a local value, so a bad title or table throws before `params` is touched.
    ColorCubeParams read;
    readUnlessNull(json, "title", read.title);
    if (auto it = json.find("cube"); it != json.end() && !it->is_null())
        read.cube = ColorCube(it->get<ColorCube::Encoded>());
    params = std::move(read);
}

ColorCubeParams scaledBy(const ColorCubeParams& params, double intensity) {
    ColorCubeParams scaled = params;
    scaled.mix = intensity;
    return scaled;
}

FilterImage render(const FilterImage& input, const ColorCubeParams& params, const Textures*) {
    // Written as a negated test so that a NaN mix also returns the input.
    if (!(params.mix > 0) || params.cube.isIdentity()) return input;
    const FilterImage mapped = params.cube.apply(input);
    // A mix above 1 skips the dissolve and gives the plain mapped image.
    if (params.mix < 1) return dissolve(input, mapped, double(float(params.mix)));
    return mapped;
}

std::optional<CubeImport::Failure> OVFilterColorCube::importCubeFile(const std::filesystem::path& path) {
    return take(pluff::importCubeFile(path));
}

std::optional<CubeImport::Failure> OVFilterColorCube::take(CubeImport imported) {
    if (imported.failure) return imported.failure;
    ColorCubeParams next = params();
    next.title = std::move(imported.title);
    next.cube = std::move(imported.cube);
    setParams(std::move(next));
    return std::nullopt;
}

} // namespace pluff
