#pragma once
// The stock-photo service as drops, drags over the window and the add-images button see it. The
// service's own window and client install themselves here; until then the quiet source stands
// in: no access key, so the add-images button opens the file dialog at once, and dropped photos
// are read but cannot be downloaded.
//
// Photos dragged from the service's window travel under our own MIME type as a JSON list of
// photo objects, each with at least a text "id". Main thread.

#include "PluffCore/Image/Image.h"

#include <QByteArray>

#include <functional>
#include <optional>
#include <string>
#include <vector>

class QMimeData;

namespace pluff {

inline constexpr const char* stockPhotoMimeType = "application/x-pluff-unsplash-photo";

struct StockPhoto {
    std::string id;
    QByteArray json; // the photo object as it travelled
};

// The photos a drag or clipboard carries under stockPhotoMimeType, in order; entries that are not
// objects with a text "id" are skipped, and anything unreadable gives none.
std::vector<StockPhoto> stockPhotos(const QMimeData& data);
// The JSON list the service's window puts under stockPhotoMimeType.
QByteArray encodedStockPhotos(const std::vector<StockPhoto>& photos);

class StockPhotoSource {
public:
    virtual ~StockPhotoSource() = default;

    // The installed source, or the quiet one.
    static StockPhotoSource& shared();
    // Not owned; none brings back the quiet one.
    static void install(StockPhotoSource* source);

    // Whether the service can be used (an access key is configured).
    virtual bool isAvailable() const { return false; }
    // Opens the search window, or brings it forward, and activates the application.
    virtual void showSearchWindow() {}
    // The photo's thumbnail when the service has it cached.
    virtual std::optional<Image> cachedThumbnail(const std::string& id) const { return std::nullopt; }
    // Downloads the photos and imports them, appending; `beforeImport` runs on the main thread
    // after the downloads and just before their import.
    virtual void importPhotos(const std::vector<StockPhoto>& photos, std::function<void()> beforeImport) {}
};

} // namespace pluff
