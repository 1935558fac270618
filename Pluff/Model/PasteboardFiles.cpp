/*
 * Turns the URL list of a clipboard or drag into local paths and back again. Each URL goes through
 * one filter that drops what is not a local file, and the list functions build on it, so order and
 * duplicates stay as offered. Paths are handled as raw bytes throughout.
 */
#include "Pluff/Model/PasteboardFiles.h"

#include <QMimeData>

namespace pluff {

std::optional<std::filesystem::path> localFilePath(const QUrl& url) {
    if (!url.isValid() || !url.isLocalFile()) return std::nullopt;
    // A host other than this machine's names a file elsewhere.
    if (!url.host().isEmpty() && url.host() != QLatin1String("localhost")) return std::nullopt;
    // Decoding the still encoded path keeps odd bytes: "/a%FFb" gives the single byte 0xFF, which
    // a trip through QString text would replace.
    const QByteArray bytes = QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
    if (bytes.isEmpty() || bytes.front() != '/') return std::nullopt;
    return std::filesystem::path(bytes.toStdString());
}

QUrl fileURL(const std::filesystem::path& path) {
    // The path must be absolute, or its first part would be read as a host. A "%" in a name
    // becomes "%25", so it decodes back to itself.
    const QByteArray encoded = QByteArray::fromStdString(path.string()).toPercentEncoding("/");
    return QUrl(QStringLiteral("file://") + QString::fromLatin1(encoded), QUrl::StrictMode);
}

std::vector<std::filesystem::path> fileURLs(const QMimeData& data) {
    std::vector<std::filesystem::path> files;
    for (const QUrl& url : data.urls())
        if (auto path = localFilePath(url)) files.push_back(std::move(*path));
    return files;
}

std::vector<std::filesystem::path> filenameURLs(const QMimeData& data, std::optional<std::size_t> limit) {
    auto files = fileURLs(data);
    if (limit && files.size() > *limit) files.resize(*limit);
    return files;
}

QVariant uriListData(const QList<QUrl>& urls, QMetaType type) {
    if (type.id() == QMetaType::QByteArray || type.id() == QMetaType::QString) {
        QByteArray list;
        for (const QUrl& url : urls) list += url.toEncoded() + "\r\n";
        return type.id() == QMetaType::QString ? QVariant(QString::fromLatin1(list)) : QVariant(list);
    }
    QList<QVariant> links;
    for (const QUrl& url : urls) links.push_back(url);
    return links;
}

} // namespace pluff
