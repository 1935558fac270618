#include "Pluff/Export/PlaceSearch.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

namespace pluff {

PlaceSearch::PlaceSearch(std::shared_ptr<Geocoder> geocoder, std::chrono::milliseconds timeout, QObject* parent)
    : QObject(parent), m_geocoder(geocoder ? std::move(geocoder) : std::make_shared<GeonamesGeocoder>()),
      m_timeout(timeout) {}

void PlaceSearch::search(const QString& query) {
    const quint64 request = ++m_latest;
    m_searching = true;
    QTimer::singleShot(m_timeout, this, [this, request] { answer(request, std::nullopt); });
    // The geocoder may answer on any thread, or at once; the answer is handled on the main thread
    // in a later turn of the event loop, after this object is checked to be still there.
    QPointer<PlaceSearch> self(this);
    m_geocoder->searchPlace(query.toStdString(), [self, request](std::optional<PlaceSearchResult> result) {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, request, result = std::move(result)] {
                if (self) self->answer(request, result);
            },
            Qt::QueuedConnection);
    });
}

void PlaceSearch::answer(quint64 request, std::optional<PlaceSearchResult> result) {
    if (request != m_latest || !m_searching) return;
    m_searching = false;
    emit finished(std::move(result));
}

} // namespace pluff
