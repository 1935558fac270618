#pragma once
// The place search of the location picker: a name typed by the user is handed to a geocoder, and
// the answer comes back on the main thread. Searches are not cancelled by newer ones, but only
// the latest search's answer is used: an earlier search that answers late is ignored, so a slow
// first answer can never replace the place the user asked for last. Each search has its own
// timeout, after which it counts as having found nothing. Main thread.

#include "Pluff/Items/PlaceNames.h"

#include <QObject>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>

namespace pluff {

class PlaceSearch : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds defaultTimeout{10000};

    // `geocoder`: none means the offline one.
    explicit PlaceSearch(std::shared_ptr<Geocoder> geocoder = {},
                         std::chrono::milliseconds timeout = defaultTimeout, QObject* parent = nullptr);

    // Starts a search for `query` exactly as typed (an empty query is searched too).
    void search(const QString& query);
    // True from a search until its answer or timeout.
    bool isSearching() const { return m_searching; }

signals:
    // The latest search's answer: the place found, or nothing (no match, failure or timeout).
    void finished(std::optional<PlaceSearchResult> result);

private:
    void answer(quint64 request, std::optional<PlaceSearchResult> result);

    std::shared_ptr<Geocoder> m_geocoder;
    std::chrono::milliseconds m_timeout;
    quint64 m_latest = 0;
    bool m_searching = false;
};

} // namespace pluff
