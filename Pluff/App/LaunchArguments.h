#pragma once
// The command line of the window program, as the desktop entry calls it (`pluff %U`):
//
//   pluff [--background] [--verbose] [--] [file or link…]
//
// - "--background": the launch at login (the autostart entry); with a watched folder enabled the
//   program stays in the background without a window.
// - A "file:" URL is the local file it names; a link of any other scheme ("zorizuze://…") is
//   handed to the windows as a link; anything else is a path, made absolute against the working
//   folder (also a name that only looks like a link, when such a file exists). After "--" every argument is a path. Other options are ignored.
// - "--verbose": the log says everything, debug messages included (the log sink reads it itself,
//   before the application object exists; Logging.h).
// Pure; any thread.

#include <QString>
#include <QStringList>

namespace pluff {

struct LaunchArguments {
    bool background = false;
    bool verbose = false;
    QStringList files; // absolute paths
    QStringList links;
    QStringList ignoredOptions;

    // `arguments` without the program's name (Qt's own options already taken out).
    static LaunchArguments parse(const QStringList& arguments, const QString& workingFolder);
};

} // namespace pluff
