/*
 * Turns photos dropped on the main window back into service records and hands the readable ones on
 * to be downloaded and added, while opening the search window and looking up thumbnails go to
 * callbacks that may be unset.
 */
#include "Pluff/Unsplash/UnsplashPhotoSource.h"

#include "Pluff/Unsplash/UnsplashClient.h"
#include "Pluff/Unsplash/UnsplashDownloads.h"
#include "PluffCore/Base/Log.h"

namespace pluff {

namespace {

struct StaleDownloads final : DownloadedPhotos {
    void removeStaleImages(std::chrono::system_clock::time_point launch) override { removeStaleUnsplashDownloads(launch); }
};

} // namespace

UnsplashPhotoSource::UnsplashPhotoSource(std::function<void()> beep) : m_beep(std::move(beep)) {}

bool UnsplashPhotoSource::isAvailable() const { return UnsplashClient::shared().hasAccessKey(); }

void UnsplashPhotoSource::showSearchWindow() {
    if (m_openSearchWindow) m_openSearchWindow();
}

void UnsplashPhotoSource::importPhotos(const std::vector<StockPhoto>& photos, std::function<void()> beforeImport) {
    std::vector<UnsplashPhoto> records;
    // Each record is decoded on its own, so a malformed one is logged and skipped while the others
    // still go through.
    for (const StockPhoto& photo : photos) {
        try {
            records.push_back(decodeUnsplashPhoto(std::string_view(photo.json.constData(), std::size_t(photo.json.size()))));
        } catch (const std::exception& e) {
            logs::unsplash().error("A dropped photo was left out: " + std::string(e.what()));
        }
    }
    // With nothing readable left, the beep is the only answer and beforeImport is not run.
    if (records.empty()) {
        if (m_beep) m_beep();
        return;
    }
    // m_beep is copied rather than moved, because later drops need it too.
    addDroppedUnsplashPhotos(std::move(records), std::move(beforeImport), m_beep);
}

std::optional<Image> UnsplashPhotoSource::cachedThumbnail(const std::string& id) const {
    return m_thumbnail ? m_thumbnail(id) : std::nullopt;
}

std::shared_ptr<DownloadedPhotos> unsplashDownloadsShellService() { return std::make_shared<StaleDownloads>(); }

} // namespace pluff
