#pragma once
// The creation or modification date of a file, for the metadata date taken from the file.

#include "PluffCore/Metadata/MetadataDate.h"

#include <QDateTime>

#include <filesystem>
#include <optional>

namespace pluff {

// `created` gives the birth time where the file system records it (statx), else the content
// modification time; `modified` gives the content modification time. Nothing when the file
// cannot be read. Symbolic links are followed.
std::optional<QDateTime> fileDate(const std::filesystem::path& path, MetadataDateParams::FileDate kind);

} // namespace pluff
