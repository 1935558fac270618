#pragma once
// exiv2 as this library uses it: quiet, its XMP toolkit started once, and one lock around every
// exiv2 call that reads or writes XMP (opening a file's metadata, decoding or encoding a packet,
// rewriting a file). exiv2 keeps the namespaces it learns from packets in one table for the
// process, and each XMP encode drops every one of them from the toolkit and registers it again:
// a packet read or written on another thread meanwhile fails now and then. Reentrant.

#include <mutex>

namespace pluff {

// Starts exiv2 on first use (any thread) and holds the XMP lock until the result goes.
std::unique_lock<std::recursive_mutex> lockedExiv2();

} // namespace pluff
