#pragma once
// Copies of a project's photos in its "originals" folder, rewritten only when they changed.
//
// `copyIfChanged` makes `target` a copy of `source`: nothing when both are the same file (links
// followed) or the target already holds the same bytes (same size and SHA-256); otherwise the bytes
// go to a hidden ".<UUID>.tmp" beside the target (its folder made with its parents), flushed, which
// then takes the target's place in one step. A changed photo of another size is copied without
// the old copy being read. Files are read in chunks, never mapped, so a file cut short meanwhile
// fails as an error. Throws pluff::Error("fileWriteFailed" or "fileReadFailed") with the file
// system's reason; the target then keeps what it held, and no temporary file is left. Any thread;
// the showcase runs it on its own queue.

#include <filesystem>

namespace pluff {

// True when the target was written.
bool copyIfChanged(const std::filesystem::path& source, const std::filesystem::path& target);

} // namespace pluff
