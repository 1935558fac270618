// glib names a member "signals", which Qt defines as a keyword: include it before any Qt header.
#include <geonames.h>

#include "Pluff/Items/PlaceNames.h"

#include "Pluff/Runtime/OperationQueue.h"


#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <numbers>
#include <string>
#include <unordered_map>
#include <vector>

namespace pluff {

namespace {

constexpr double earthRadiusKm = 6371.0;
// About 111.19 km, the length of one degree along a meridian; `nearestPlace` uses it to turn a
// latitude gap into a minimum distance.
constexpr double kmPerDegreeOfLatitude = earthRadiusKm * std::numbers::pi / 180.0;

double radians(double degrees) { return degrees * std::numbers::pi / 180.0; }

double distanceKm(double lat1, double lon1, double lat2, double lon2) {
    const double dLat = radians(lat2 - lat1);
    const double dLon = radians(lon2 - lon1);
    // Haversine formula. The squared sines make it work across the date line: longitudes 179.9 and
    // -179.9 differ by 359.8 degrees, yet give the same value as a gap of 0.2.
    const double a = std::sin(dLat / 2) * std::sin(dLat / 2) +
                     std::cos(radians(lat1)) * std::cos(radians(lat2)) * std::sin(dLon / 2) * std::sin(dLon / 2);
    // Rounding can push the root slightly above 1 for opposite points, where `asin` would return
    // NaN, hence the cap.
    return 2 * earthRadiusKm * std::asin(std::min(1.0, std::sqrt(a)));
}

struct IndexedPlace {
    double latitude;
    double longitude;
    int index; // in the libgeonames city list
};

// Every city of the list, sorted by latitude; built once.
const std::vector<IndexedPlace>& placeIndex() {
    // A function-local static: the first caller pays for the build, and threads arriving meanwhile
    // wait for it.
    static const std::vector<IndexedPlace> index = [] {
        std::vector<IndexedPlace> places;
        const int count = geonames_get_n_cities();
        // A negative count would become a huge size in the cast.
        places.reserve(static_cast<std::size_t>(std::max(count, 0)));
        for (int i = 0; i < count; ++i) {
            GeonamesCity* city = geonames_get_city(i);
            if (!city)
                continue;
            // Only the numbers are kept, because the city is freed on the next line;
            // `nearestPlace` loads the names again through the index.
            places.push_back({geonames_city_get_latitude(city), geonames_city_get_longitude(city), i});
            geonames_city_free(city);
        }
        std::sort(places.begin(), places.end(),
                  [](const IndexedPlace& a, const IndexedPlace& b) { return a.latitude < b.latitude; });
        return places;
    }();
    return index;
}

std::optional<std::string> nonEmpty(const gchar* text) {
    if (!text || !*text)
        return std::nullopt;
    return std::string(text);
}

} // namespace

// Searches outward from the wanted latitude, north and then south, and stops each way once the
// latitude gap alone exceeds the best distance so far. Returns nothing when no city lies within
// `maxDistanceKm`.
std::optional<MetadataPlaceNames> GeonamesGeocoder::nearestPlace(MetadataCoordinate coordinate, double maxDistanceKm) {
    const auto& places = placeIndex();
    const auto start = std::lower_bound(places.begin(), places.end(), coordinate.latitude,
                                        [](const IndexedPlace& p, double latitude) { return p.latitude < latitude; });
    const IndexedPlace* best = nullptr;
    // Starting at the limit makes it both the search radius and the score to beat; a city exactly
    // at the limit still counts.
    double bestKm = maxDistanceKm;
    auto consider = [&](const IndexedPlace& place) {
        // The latitude difference alone bounds the distance from below.
        if (std::abs(place.latitude - coordinate.latitude) * kmPerDegreeOfLatitude > bestKm)
            return false;
        const double km = distanceKm(coordinate.latitude, coordinate.longitude, place.latitude, place.longitude);
        if (km <= bestKm) {
            bestKm = km;
            best = &place;
        }
        return true;
    };
    for (auto it = start; it != places.end() && consider(*it); ++it) {}
    // Looks at the element before `it`, so `start` is not tried twice, and keeps the radius the
    // northward walk has already shrunk.
    for (auto it = start; it != places.begin() && consider(*std::prev(it)); --it) {}
    if (!best)
        return std::nullopt;

    GeonamesCity* city = geonames_get_city(best->index);
    if (!city)
        return std::nullopt;
    MetadataPlaceNames names;
    names.city = nonEmpty(geonames_city_get_name(city));
    names.state = nonEmpty(geonames_city_get_state(city));
    names.country = nonEmpty(geonames_city_get_country(city));
    names.countryCode = nonEmpty(geonames_city_get_country_code(city));
    geonames_city_free(city);
    return names;
}

void GeonamesGeocoder::reverseGeocode(MetadataCoordinate coordinate, Completion completion) {
    // The completion is called from inside the queued operation. The lambda does not capture
    // `this`, so the geocoder need not outlive it.
    OperationQueue::background().addOperation([coordinate, completion = std::move(completion)] {
        completion(nearestPlace(coordinate));
    });
}

std::optional<PlaceSearchResult> GeonamesGeocoder::firstCity(const std::string& query) {
    guint count = 0;
    // Blocks until the query ends, which is why `searchPlace` queues it. No error pointer is
    // passed, so a failed query ends as an empty result.
    gint* found = geonames_query_cities_sync(query.c_str(), GEONAMES_QUERY_DEFAULT, &count, nullptr, nullptr);
    std::optional<PlaceSearchResult> result;
    if (found && count > 0) {
        if (GeonamesCity* city = geonames_get_city(found[0])) {
            const auto coordinate =
                MetadataCoordinate::make(geonames_city_get_latitude(city), geonames_city_get_longitude(city));
            if (coordinate) {
                std::string name;
                for (const gchar* part : {geonames_city_get_name(city), geonames_city_get_state(city),
                                          geonames_city_get_country(city)}) {
                    if (!part || !*part) continue;
                    // The separator goes only between parts that have text: a city without a state
                    // reads "Name, Country".
                    if (!name.empty()) name += ", ";
                    name += part;
                }
                result = PlaceSearchResult{*coordinate, name};
            }
            geonames_city_free(city);
        }
    }
    // The index array belongs to the caller; `g_free` accepts null.
    g_free(found);
    return result;
}

void GeonamesGeocoder::searchPlace(std::string query, SearchCompletion completion) {
    OperationQueue::background().addOperation([query = std::move(query), completion = std::move(completion)] {
        completion(firstCity(query));
    });
}

// One request in flight; callers wait on it.
struct PlaceNameRequest {
    std::chrono::steady_clock::time_point started;
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;

    // The flag is set under the mutex so that a waiter cannot miss the wake-up between testing it
    // and going to sleep. A request that expired and is answered later gets here twice; the second
    // call changes nothing.
    void finish() {
        {
            std::lock_guard lock(mutex);
            done = true;
        }
        finished.notify_all();
    }

    // Returns at once if the request is already done, and otherwise on completion or timeout. It
    // does not say which, so the caller looks in the cache.
    void waitFor(std::chrono::milliseconds wait) {
        std::unique_lock lock(mutex);
        finished.wait_for(lock, wait, [this] { return done; });
    }
};

struct PlaceNameLookup::State {
    std::shared_ptr<Geocoder> geocoder;
    Clock clock;
    Options options;
    std::function<bool()> isMainThread;

    std::mutex placeNamesLock; // guards the three maps and the cache order
    std::unordered_map<std::string, MetadataPlaceNames> placeNamesCache;
    std::deque<std::string> cacheOrder; // oldest first, for eviction
    // The time each key failed, from which the hold-back is counted.
    std::unordered_map<std::string, std::chrono::steady_clock::time_point> placeNameFailures;
    std::unordered_map<std::string, std::shared_ptr<PlaceNameRequest>> placeNameRequests;

    // Under the lock.
    void storeNames(const std::string& key, MetadataPlaceNames names) {
        auto [it, inserted] = placeNamesCache.insert_or_assign(key, std::move(names));
        // A key already cached keeps its place in `cacheOrder`, so each key stands there once and
        // eviction stays in step with the map.
        if (!inserted)
            return;
        cacheOrder.push_back(key);
        while (placeNamesCache.size() > options.maxEntries && !cacheOrder.empty()) {
            placeNamesCache.erase(cacheOrder.front());
            cacheOrder.pop_front();
        }
    }

    // Under the lock.
    void recordFailure(const std::string& key, std::chrono::steady_clock::time_point when) {
        // Room is made only for a new key in a full map: failures past their hold-back go first,
        // then the oldest one if that freed nothing.
        if (placeNameFailures.size() >= options.maxEntries && !placeNameFailures.contains(key)) {
            const auto now = clock();
            std::erase_if(placeNameFailures, [&](const auto& entry) { return now - entry.second >= options.holdBack; });
            if (placeNameFailures.size() >= options.maxEntries) {
                auto oldest = std::min_element(placeNameFailures.begin(), placeNameFailures.end(),
                                               [](const auto& a, const auto& b) { return a.second < b.second; });
                placeNameFailures.erase(oldest);
            }
        }
        placeNameFailures[key] = when;
    }

    // Under the lock: requests that never answered count as failed at their deadline. Their
    // waiters are woken once the lock is released (collected in `abandoned`).
    void expireRequests(std::chrono::steady_clock::time_point now,
                        std::vector<std::shared_ptr<PlaceNameRequest>>& abandoned) {
        for (auto it = placeNameRequests.begin(); it != placeNameRequests.end();) {
            if (now - it->second->started >= options.requestTimeout) {
                // Dated at the deadline, not at discovery: with a 10 s timeout, a request started
                // at 0 s and noticed at 60 s failed at 10 s, so its hold-back may already be over.
                recordFailure(it->first, it->second->started + options.requestTimeout);
                abandoned.push_back(it->second);
                it = placeNameRequests.erase(it);
            } else {
                ++it;
            }
        }
    }

    void complete(const std::string& key, const std::shared_ptr<PlaceNameRequest>& request,
                  std::optional<MetadataPlaceNames> names) {
        {
            std::lock_guard lock(placeNamesLock);
            const auto current = placeNameRequests.find(key);
            // The key may have expired and been requested again since. Comparing the pointers
            // keeps a late answer from removing the newer request or recording a failure against
            // it.
            const bool isCurrent = current != placeNameRequests.end() && current->second == request;
            if (names) {
                // A late answer still serves later callers.
                storeNames(key, std::move(*names));
                placeNameFailures.erase(key);
            } else if (isCurrent) {
                recordFailure(key, clock());
            }
            if (isCurrent)
                placeNameRequests.erase(current);
        }
        // Comes after the names are stored and the lock is released, so a woken waiter finds them
        // in the cache.
        request->finish();
    }
};

PlaceNameLookup::PlaceNameLookup(std::shared_ptr<Geocoder> geocoder, Clock clock, Options options,
                                 std::function<bool()> isMainThread)
    : state_(std::make_shared<State>()) {
    state_->geocoder = std::move(geocoder);
    // An empty clock or thread test is replaced by the real one; passing them in lets a caller
    // control time and the main-thread decision.
    state_->clock = clock ? std::move(clock) : Clock([] { return std::chrono::steady_clock::now(); });
    state_->options = options;
    state_->isMainThread = isMainThread ? std::move(isMainThread) : std::function<bool()>([] { return pluff::isMainThread(); });
}

PlaceNameLookup::~PlaceNameLookup() = default;

// Answers from the cache if it can, otherwise joins the request in flight for the same coordinate
// or starts one. Off the main thread it then waits a limited time for the answer.
std::optional<MetadataPlaceNames> PlaceNameLookup::placeNames(const MetadataLocationParams& location) {
    if (location.mode != MetadataLocationParams::Mode::set || !location.fillsPlaceNames)
        return std::nullopt;
    const auto coordinate = location.coordinate();
    if (!coordinate)
        return std::nullopt;
    const std::string key = coordinate->text();

    State& state = *state_;
    std::shared_ptr<PlaceNameRequest> request;
    bool starts = false;
    std::vector<std::shared_ptr<PlaceNameRequest>> abandoned;
    {
        // One lock spans the cache test, the search for a request and its registration, so two
        // threads asking for the same key start a single request.
        std::lock_guard lock(state.placeNamesLock);
        if (const auto cached = state.placeNamesCache.find(key); cached != state.placeNamesCache.end())
            return cached->second;
        const auto now = state.clock();
        // Must precede the search below, or a caller would join a request that has already timed
        // out.
        state.expireRequests(now, abandoned);
        if (const auto inFlight = state.placeNameRequests.find(key); inFlight != state.placeNameRequests.end()) {
            request = inFlight->second;
        } else if (const auto failed = state.placeNameFailures.find(key);
                   failed != state.placeNameFailures.end() && now - failed->second < state.options.holdBack) {
            // Held back after a recent failure: no new request.
        } else if (state.placeNameRequests.size() < state.options.maxEntries) {
            request = std::make_shared<PlaceNameRequest>();
            request->started = now;
            state.placeNameRequests.emplace(key, request);
            starts = true;
        }
    }
    // Done outside the lock, since the woken waiters need it to read the cache.
    for (const auto& stale : abandoned)
        stale->finish();
    if (!request)
        return std::nullopt;

    if (starts) {
        // Called without the lock: `complete` takes it, so a geocoder answering on the spot would
        // otherwise deadlock. The captured `state_` keeps the maps alive if the lookup is
        // destroyed first.
        state.geocoder->reverseGeocode(*coordinate, [state = state_, key, request](std::optional<MetadataPlaceNames> names) {
            state->complete(key, request, std::move(names));
        });
    }
    // The main thread starts the request but does not wait; a later call finds the names in the
    // cache.
    if (state.isMainThread())
        return std::nullopt;

    request->waitFor(state.options.wait);
    std::lock_guard lock(state.placeNamesLock);
    // The cache is the only channel for the answer, so failure, timeout and an entry evicted
    // meanwhile all end as no names.
    if (const auto cached = state.placeNamesCache.find(key); cached != state.placeNamesCache.end())
        return cached->second;
    return std::nullopt;
}

PlaceNameLookup& PlaceNameLookup::shared() {
    static PlaceNameLookup lookup(std::make_shared<GeonamesGeocoder>());
    return lookup;
}

std::optional<MetadataPlaceNames> reverseGeocodedPlaceNames(const MetadataLocationParams& location) {
    return PlaceNameLookup::shared().placeNames(location);
}

} // namespace pluff
