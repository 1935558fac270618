#pragma once
// Whole-file reads and atomic writes for the encoder glue: a write goes to a temporary file in
// the destination's folder, is flushed to disk and renamed over the destination, so readers see
// either the old file or the complete new one, and a failed write leaves the destination as it was.
// Errors are pluff::Error with kind "fileReadFailed" or "fileWriteFailed".

#include "PluffCore/Metadata/ImageChunks.h"

#include <filesystem>

namespace pluff {

Bytes readWholeFile(const std::filesystem::path& path);
// At most the first `limit` bytes of a file (fewer when it is shorter), and in `length` the
// file's whole length in bytes (as far as it was read, for a file that is no regular file).
Bytes readFileStart(const std::filesystem::path& path, std::size_t limit, std::uint64_t* length = nullptr);
// The whole of a regular file of at most `maxBytes` bytes. What is no regular file (a device, a
// pipe, a folder; links are followed) is refused before anything is read, without waiting on a
// pipe, and so is a larger file: pluff::Error "notRegularFile" or "fileTooLarge" with the text
// for the user; "fileReadFailed" when it cannot be read.
Bytes readRegularFile(const std::filesystem::path& path, std::uint64_t maxBytes);
void writeFileAtomically(const std::filesystem::path& path, ByteView bytes);

} // namespace pluff
