/*
 * Reads dragged photo objects from JSON and writes them back, and holds the one pointer through
 * which a real photo service replaces the do-nothing default. The base class is itself that
 * default, so callers need no null check.
 */
#include "Pluff/Model/StockPhotos.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMimeData>

namespace pluff {

std::vector<StockPhoto> stockPhotos(const QMimeData& data) {
    const QString type = QString::fromLatin1(stockPhotoMimeType);
    if (!data.hasFormat(type)) return {};
    const QJsonDocument document = QJsonDocument::fromJson(data.data(type));
    std::vector<StockPhoto> photos;
    for (const QJsonValue& entry : document.array()) {
        const QJsonObject object = entry.toObject();
        const QJsonValue id = object.value(QStringLiteral("id"));
        // A non-object entry has become an empty object by now, so it fails here too, as does a
        // numeric id.
        if (!id.isString() || id.toString().isEmpty()) continue;
        photos.push_back({id.toString().toStdString(), QJsonDocument(object).toJson(QJsonDocument::Compact)});
    }
    return photos;
}

QByteArray encodedStockPhotos(const std::vector<StockPhoto>& photos) {
    QJsonArray list;
    for (const auto& photo : photos) {
        QJsonObject object = QJsonDocument::fromJson(photo.json).object();
        // The id field wins over one inside the JSON, and unreadable JSON still yields an object
        // with its id.
        object.insert(QStringLiteral("id"), QString::fromStdString(photo.id));
        list.append(object);
    }
    return QJsonDocument(list).toJson(QJsonDocument::Compact);
}

namespace {

StockPhotoSource*& installedSource() {
    static StockPhotoSource* source = nullptr;
    return source;
}

} // namespace

StockPhotoSource& StockPhotoSource::shared() {
    static StockPhotoSource quiet;
    return installedSource() ? *installedSource() : quiet;
}

// The caller must keep the source alive while installed, or install null before destroying it.
void StockPhotoSource::install(StockPhotoSource* source) { installedSource() = source; }

} // namespace pluff
