#include "Pluff/App/LaunchArguments.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUrl>

namespace pluff {

namespace {

// "scheme:" as URLs begin: a letter, then letters, digits, "+", "-" or "."; at least two
// characters, so that no path is taken for one.
bool looksLikeURL(const QString& text) {
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]+:"));
    return scheme.match(text).hasMatch();
}

} // namespace

LaunchArguments LaunchArguments::parse(const QStringList& arguments, const QString& workingFolder) {
    LaunchArguments parsed;
    const QDir base(workingFolder);
    bool optionsEnded = false;
    for (const QString& argument : arguments) {
        if (!optionsEnded && argument == QLatin1String("--")) {
            optionsEnded = true;
            continue;
        }
        if (!optionsEnded && argument == QLatin1String("--background")) {
            parsed.background = true;
            continue;
        }
        if (!optionsEnded && argument == QLatin1String("--verbose")) {
            parsed.verbose = true;
            continue;
        }
        if (!optionsEnded && argument.startsWith(QLatin1Char('-')) && argument.size() > 1) {
            parsed.ignoredOptions << argument;
            continue;
        }
        // A file whose name merely looks like a link ("photo:1.jpg") stays a file.
        if (!optionsEnded && looksLikeURL(argument) && !QFileInfo::exists(base.absoluteFilePath(argument))) {
            const QUrl url(argument);
            if (url.isLocalFile())
                parsed.files << QDir::cleanPath(url.toLocalFile());
            else if (url.isValid())
                parsed.links << argument;
            continue;
        }
        if (!argument.isEmpty()) parsed.files << QDir::cleanPath(base.absoluteFilePath(argument));
    }
    return parsed;
}

} // namespace pluff
