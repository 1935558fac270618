#pragma once
// Links of the application's own scheme, "zorizuze", and which window answers each:
//
//   zorizuze://pluff-main-window            a main window, brought forward or made
//   zorizuze://effectsPreviewPack/<pack>     the main window previews that downloadable pack
//   zorizuze://effect-packs                  the packs list window
//   zorizuze://effect-pack-editor/<pack id>  a pack editor window
//
// Scheme and hosts are compared exactly (letter case counts), so links are read from their text
// (QUrl folds both to lower case); any other link means nothing and is dropped without a message.
// Pure functions, any thread.

#include <QString>

#include <optional>

namespace pluff {

inline constexpr const char* appURLScheme = "zorizuze";

// What the main window does with a link of the scheme.
struct AppURLRoute {
    enum class Kind { effectsPreviewPack };
    Kind kind = Kind::effectsPreviewPack;
    QString path; // the link's path as given, with its leading "/"

    bool operator==(const AppURLRoute&) const = default;

    // The route of a link; none for any other link.
    static std::optional<AppURLRoute> parse(const QString& link);
};

// The window a link of the scheme is for.
enum class LinkScene { mainWindow, packsList, packEditor };
std::optional<LinkScene> sceneForLink(const QString& link);

} // namespace pluff
