// Renders one image file through the render-and-encode step with geometry given on the command
// line, for bench/large-renders.sh, which times it and reads its peak memory as a whole process:
//   render_tool IN OUT [--turn DEGREES] [--straighten DEGREES] [--fit SIDE] [--quality Q]
//               [--redact X,Y,W,H[,STYLE[,ANGLE]]]... [--random-access]
// X, Y, W, H are fractions of the picture (top-left origin); STYLE is solid, blur, pixelate or
// highlight; ANGLE radians. The output's format follows its extension (jpg, png, webp, tif).
// --random-access renders as a picture that is read again (decoded whole), as every render that
// turns, straightens or redacts did before they could be read in one pass.

#include "Pluff/Encode/RenderSteps.h"
#include "Pluff/Params/ProcessParams.h"

#include "PluffCore/Base/PropertyDict.h"
#include "PluffCore/Redact/RedactRegion.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using namespace pluff;

namespace {

[[noreturn]] void usage() {
    std::fprintf(stderr, "usage: render_tool IN OUT [--turn D] [--straighten D] [--fit SIDE] [--quality Q] "
                         "[--redact X,Y,W,H[,STYLE[,ANGLE]]]... [--random-access]\n");
    std::exit(2);
}

ResolvedRedaction redaction(const std::string& text) {
    std::vector<std::string> parts;
    std::stringstream in(text);
    for (std::string part; std::getline(in, part, ',');) parts.push_back(part);
    if (parts.size() < 4) usage();
    ResolvedRedaction mark;
    mark.rect = Rect(std::stod(parts[0]), std::stod(parts[1]), std::stod(parts[2]), std::stod(parts[3]));
    const std::string style = parts.size() > 4 ? parts[4] : "pixelate";
    mark.appearance.style = style == "solid"       ? RedactStyle::solid
                            : style == "blur"      ? RedactStyle::blur
                            : style == "highlight" ? RedactStyle::highlight
                                                   : RedactStyle::pixelate;
    if (parts.size() > 5) mark.angle = std::stod(parts[5]);
    return mark;
}

CompressionFormat formatOf(const std::string& path) {
    const auto dot = path.rfind('.');
    const std::string ext = dot == std::string::npos ? "" : path.substr(dot + 1);
    if (ext == "png") return CompressionFormat::png;
    if (ext == "webp") return CompressionFormat::webp;
    if (ext == "tif" || ext == "tiff") return CompressionFormat::tiff;
    return CompressionFormat::jpeg;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) usage();
    const std::string in = argv[1], out = argv[2];
    ImageGeometry geometry;
    ProcessParams settings;
    settings.compression.format = formatOf(out);
    settings.compression.quality = 0.8;
    bool readsOnce = true;
    for (int i = 3; i < argc; ++i) {
        const std::string option = argv[i];
        const bool hasValue = i + 1 < argc;
        if (option == "--random-access") {
            readsOnce = false;
        } else if (option == "--turn" && hasValue) {
            geometry.rotation = std::atoi(argv[++i]);
        } else if (option == "--straighten" && hasValue) {
            geometry.straighten = std::atof(argv[++i]);
        } else if (option == "--fit" && hasValue) {
            settings.resize.enabled = true;
            settings.resize.mode = ResizeMode::max;
            settings.resize.size = std::atoi(argv[++i]);
        } else if (option == "--quality" && hasValue) {
            settings.compression.quality = std::atof(argv[++i]);
        } else if (option == "--redact" && hasValue) {
            geometry.redactions.push_back(redaction(argv[++i]));
        } else {
            usage();
        }
    }
    try {
        const Image picture = renderProcessedFile(in, geometry, settings, {}, readsOnce);
        const auto bytes = encodeRenderedImage(picture, settings.compression, makePropertyDict());
        if (!bytes) {
            std::fprintf(stderr, "render_tool: the encode gave nothing\n");
            return 1;
        }
        std::ofstream(out, std::ios::binary).write(reinterpret_cast<const char*>(bytes->data()), std::streamsize(bytes->size()));
        std::printf("%lld x %lld, %zu bytes\n", (long long)picture.width(), (long long)picture.height(), bytes->size());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "render_tool: %s\n", e.what());
        return 1;
    }
    return 0;
}
