/*
 * Reads one date of a file through QFileInfo, with the modification time as the starting value
 * that a valid birth time replaces.
 */
#include "Pluff/Items/FileDates.h"

#include <QFileInfo>
#include <QString>

namespace pluff {

std::optional<QDateTime> fileDate(const std::filesystem::path& path, MetadataDateParams::FileDate kind) {
    // QFileInfo reads both dates with one statx call on Linux.
    const QFileInfo info(QString::fromStdString(path.string()));
    // A link whose target is missing ends here too, since exists() follows it.
    if (path.empty() || !info.exists())
        return std::nullopt;
    const QDateTime modified = info.lastModified();
    QDateTime date = modified;
    if (kind == MetadataDateParams::FileDate::created) {
        if (const QDateTime created = info.birthTime(); created.isValid())
            date = created;
    }
    if (!date.isValid())
        return std::nullopt;
    return date;
}

} // namespace pluff
