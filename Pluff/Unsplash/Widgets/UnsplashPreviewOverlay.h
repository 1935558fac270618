#pragma once
// The enlarged preview over the search window's results: the photo's larger rendition in a dark
// rounded panel sized to the photo's shape, with the credit (its name and "Unsplash" link to their
// pages), the pixel size and a button that picks or unpicks the photo. While the larger picture
// loads, the thumbnail stands in blurred (or a faint placeholder when there is none) under a
// spinner; a load that fails says so there. A click beside the panel closes the preview.
// Main thread.

#include "Pluff/Unsplash/UnsplashNetwork.h"
#include "Pluff/Unsplash/UnsplashSearchModel.h"

#include <QImage>
#include <QUrl>
#include <QWidget>

#include <memory>
#include <optional>
#include <string>

class QLabel;
class QToolButton;

namespace pluff {

class Spinner;
class UnsplashThumbnailLoader;

class UnsplashPreviewOverlay final : public QWidget {
    Q_OBJECT
public:
    UnsplashPreviewOverlay(UnsplashSearchModel& model, UnsplashThumbnailLoader& thumbnails, QWidget* parent);
    ~UnsplashPreviewOverlay() override;

    // Follows the model's preview photo: its larger rendition is loaded once per photo, only from
    // the image host; a photo that changes meanwhile drops the answer.
    void follow(QNetworkAccessManager& network, const std::optional<QUrl>& imageBase);
    // The panel's rectangle for the photo shown.
    QRectF hudFrame() const;

    QWidget* hud() const { return m_hud; }
    QToolButton* selectButton() const { return m_select; }
    QLabel* creditLabel() const { return m_credit; }
    QWidget* spinner() const;
    // The sentence shown when the larger picture could not be loaded.
    QLabel* failureLabel() const { return m_failure; }
    bool hasLargerPicture() const { return !m_image.isNull(); }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    class Picture;

    QWidget* buildCaption();
    void loaded(const TransferResult& result);
    void refresh();

    UnsplashSearchModel& m_model;
    UnsplashThumbnailLoader& m_thumbnails;
    QWidget* m_hud = nullptr;
    Picture* m_picture = nullptr;
    Spinner* m_spinner = nullptr;
    QLabel* m_failure = nullptr;
    QLabel* m_credit = nullptr;
    QLabel* m_size = nullptr;
    QToolButton* m_select = nullptr;
    std::string m_loadedID;
    QImage m_image;
    bool m_failed = false;
    std::unique_ptr<Transfer> m_transfer;
};

} // namespace pluff
