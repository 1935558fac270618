#pragma once
// What a clipboard or a drag offers as files: the local files and folders of its URL list, in
// order. Remote addresses (http, https…) and plain text never count. A file URL names its path
// byte for byte: percent escapes are decoded to bytes, so names that are not valid UTF-8 survive.
// Any thread.

#include <QList>
#include <QUrl>
#include <QVariant>

#include <cstddef>
#include <filesystem>
#include <optional>
#include <vector>

class QMimeData;

namespace pluff {

std::vector<std::filesystem::path> fileURLs(const QMimeData& data);
// The first `limit` of fileURLs (all without a limit).
std::vector<std::filesystem::path> filenameURLs(const QMimeData& data, std::optional<std::size_t> limit = std::nullopt);
// The local path of a file URL, byte for byte; none for any other URL.
std::optional<std::filesystem::path> localFilePath(const QUrl& url);
// The file URL of a path, byte for byte.
QUrl fileURL(const std::filesystem::path& path);
// A "text/uri-list" answer of QMimeData::retrieveData in the type asked for: the list as bytes or
// text (one link a line, CRLF after each), else as a list of links.
QVariant uriListData(const QList<QUrl>& urls, QMetaType type);

} // namespace pluff
