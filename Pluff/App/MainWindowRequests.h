#pragma once
// Whatever brings images into the list (opened files, pasted images, downloaded photos, the File
// menu) asks for the main window this way: the running application shows one, bringing a visible
// main window forward or making a new one, once the launch has finished. Several requests in one
// turn of the event loop give one window. Without a window program (pluff-cli, engine tests) a
// request does nothing. Main thread.

#include <functional>

namespace pluff {

void requestMainWindow();

// Installed by the window program's start-up.
void setMainWindowRequestHandler(std::function<void()> handler);

} // namespace pluff
