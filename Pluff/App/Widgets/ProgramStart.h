#pragma once
// The window program's start once its application object is set up (configureApplication), the
// same for main() and for the tests of the running program:
//   1. the shared model is configured with the program's settings, the clipboard, sound and
//      render hooks it works with, and made;
//   2. "{{preset}}" in names and texts gets the selected preset's name;
//   3. the updater's findings show as dialogs;
//   4. the delegate starts with the program's services and runs the launch sequence;
//   5. the files and links handed to the program go to it.
// The program's own commands (MenuBar::installApplicationCommands) reach every window from step 1.
// Main thread, once per process.

#include "Pluff/App/Widgets/AppDelegate.h"

#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>

namespace pluff {

struct ProgramStart {
    QStringList files;
    QStringList links;
    bool background = false; // a login launch (`pluff --background`)
    std::chrono::system_clock::time_point launchDate = std::chrono::system_clock::now();
    // Tests change what they must here (a service that would reach the network, say).
    std::function<void(AppDelegateOptions&)> adjust;
};

std::unique_ptr<AppDelegate> startProgram(ProgramStart start);

} // namespace pluff
