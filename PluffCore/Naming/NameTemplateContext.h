#pragma once
// Everything a file-name or folder template can refer to for one image.

#include "PluffCore/Naming/DateParts.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace pluff {

// The user's custom variables, name to value.
using Variables = std::map<std::string, std::string>;

// The value of variable `name`: the key equal to the name, else the first key (in key order)
// equal to it once both are lower-cased, else none. The name is used as written, spaces included.
std::optional<std::string> lookupVariable(const Variables& variables, std::string_view name);

struct NameTemplateContext {
    std::string originalName;             // the original file's name without its extension
    std::optional<std::string> describe;  // the image's description slug
    int64_t index = 0;                    // position in the batch, from zero
    std::string dimension;                // "4032x3024" (RenameParams::dimensionLabel)
    std::optional<int64_t> exportWidth;   // output size in pixels
    std::optional<int64_t> exportHeight;
    Instant exportDate{};
    TimeZone timeZone;
    std::string originalFolderName;
    std::string presetName;
    std::string formatExtension;          // "jpg", "png", …
    Variables variables;

    bool operator==(const NameTemplateContext&) const = default;
};

} // namespace pluff
