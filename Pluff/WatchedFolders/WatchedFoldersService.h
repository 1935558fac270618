#pragma once
// The watched folders as the window program's start-up sees them: the shared store, and the one
// engine made at launch and attached to it, telling its summaries and problems through the
// desktop's notifications. The engine ends with the program's background work.

#include "Pluff/Runtime/ShellServices.h"

#include <memory>

namespace pluff {

std::shared_ptr<WatchedFolders> watchedFoldersShellService();

} // namespace pluff
