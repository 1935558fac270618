#pragma once
// The stock-photo service as the main window sees it (Pluff/Model/StockPhotos.h): available when an
// access key is configured, and photos dropped on the window downloaded and added with their
// credits. The window program installs it at start; the search window sets how it is shown.
// Main thread.

#include "Pluff/Model/StockPhotos.h"
#include "Pluff/Runtime/ShellServices.h"

#include <functional>
#include <memory>

namespace pluff {

class UnsplashPhotoSource final : public StockPhotoSource {
public:
    // `beep` answers photos that could not be added; none: silent.
    explicit UnsplashPhotoSource(std::function<void()> beep = {});

    bool isAvailable() const override;
    void showSearchWindow() override;
    // Drops photos that do not read as the service's records (logged), then adds the rest.
    void importPhotos(const std::vector<StockPhoto>& photos, std::function<void()> beforeImport) override;
    std::optional<Image> cachedThumbnail(const std::string& id) const override;

    // How the search window is opened; none: the menu item does nothing.
    void setSearchWindowOpener(std::function<void()> opener) { m_openSearchWindow = std::move(opener); }
    // What the search window's thumbnail cache holds for a photo; none: nothing cached.
    void setThumbnailLookup(std::function<std::optional<Image>(const std::string&)> lookup) { m_thumbnail = std::move(lookup); }

private:
    std::function<void()> m_beep;
    std::function<void()> m_openSearchWindow;
    std::function<std::optional<Image>(const std::string&)> m_thumbnail;
};

// The launch step that removes the downloads of earlier launches.
std::shared_ptr<DownloadedPhotos> unsplashDownloadsShellService();

} // namespace pluff
