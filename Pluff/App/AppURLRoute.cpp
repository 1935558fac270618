/*
 * Splits a link with one regular expression into scheme and host, keeping letter case, and hands
 * the host to both lookups. One lookup yields the route with its path, the other the window that
 * answers.
 */
#include "Pluff/App/AppURLRoute.h"

#include <QRegularExpression>
#include <QUrl>

namespace pluff {

namespace {

// The host of a link of our scheme exactly as written; none for other links and links without one.
std::optional<QString> ourHost(const QString& link) {
    static const QRegularExpression pattern(QStringLiteral("^([A-Za-z][A-Za-z0-9+.-]*)://([^/?#]*)"));
    const auto match = pattern.match(link);
    if (!match.hasMatch() || match.captured(1) != QLatin1String(appURLScheme) || match.captured(2).isEmpty())
        return std::nullopt;
    return match.captured(2);
}

} // namespace

std::optional<AppURLRoute> AppURLRoute::parse(const QString& link) {
    // An empty optional never equals a string, so links that are not ours leave here too.
    if (ourHost(link) != QStringLiteral("effectsPreviewPack")) return std::nullopt;
    return AppURLRoute{Kind::effectsPreviewPack, QUrl(link).path()};
}

std::optional<LinkScene> sceneForLink(const QString& link) {
    const auto host = ourHost(link);
    if (!host) return std::nullopt;
    if (*host == QLatin1String("pluff-main-window") || *host == QLatin1String("effectsPreviewPack"))
        return LinkScene::mainWindow;
    if (*host == QLatin1String("effect-packs")) return LinkScene::packsList;
    if (*host == QLatin1String("effect-pack-editor")) return LinkScene::packEditor;
    return std::nullopt;
}

} // namespace pluff
