#pragma once
// Place names (city, region, country, country code) for the coordinate a user typed into a
// preset's location setting, and the place a typed name stands for.
//
// `PlaceNameLookup` caches names per coordinate (the coordinate's five-decimal text), shares one
// geocoder request between concurrent callers, holds back retries of a failed coordinate for a
// minute and never lets the main thread wait. The offline default geocoder finds the nearest
// populated place in the city list that ships with libgeonames.

#include "PluffCore/Metadata/MetadataLocation.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace pluff {

// The place a name search found: where it is and its full name ("London, England, United Kingdom").
struct PlaceSearchResult {
    MetadataCoordinate coordinate;
    std::string name;

    bool operator==(const PlaceSearchResult&) const = default;
};

// A geocoder. Both calls return at once or after the answer; `completion` is called exactly once,
// on any thread. `reverseGeocode` answers the names of the first place found for a coordinate;
// `searchPlace` the first place a name (exactly as typed) finds. Either answers nothing when
// there is no such place or the request fails; a geocoder that cannot search answers nothing.
class Geocoder {
public:
    using Completion = std::function<void(std::optional<MetadataPlaceNames>)>;
    using SearchCompletion = std::function<void(std::optional<PlaceSearchResult>)>;

    virtual ~Geocoder() = default;
    virtual void reverseGeocode(MetadataCoordinate coordinate, Completion completion) = 0;
    virtual void searchPlace(std::string query, SearchCompletion completion) { completion(std::nullopt); }
};

// Offline geocoder on the libgeonames city list. The list is indexed on first use; lookups run on
// the global thread pool.
class GeonamesGeocoder final : public Geocoder {
public:
    void reverseGeocode(MetadataCoordinate coordinate, Completion completion) override;
    void searchPlace(std::string query, SearchCompletion completion) override;

    // The most populous city whose name begins with `query` (libgeonames' own matching: case and
    // accents folded, no commas), on the calling thread; nothing for no match or an empty query.
    static std::optional<PlaceSearchResult> firstCity(const std::string& query);

    // The populated place nearest to `coordinate`, on the calling thread; nothing when no place
    // in the list lies within `maxDistanceKm` (open sea, the poles).
    static std::optional<MetadataPlaceNames> nearestPlace(MetadataCoordinate coordinate,
                                                          double maxDistanceKm = 150.0);
};

struct PlaceNameLookupOptions {
    std::chrono::milliseconds wait{4000};            // how long a caller waits for an answer
    std::chrono::milliseconds holdBack{60000};       // no new request this long after a failure
    std::chrono::milliseconds requestTimeout{15000}; // a request older than this has failed
    std::size_t maxEntries = 1024;                   // per map
};

class PlaceNameLookup {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    using Options = PlaceNameLookupOptions;

    explicit PlaceNameLookup(std::shared_ptr<Geocoder> geocoder, Clock clock = {}, Options options = {},
                             std::function<bool()> isMainThread = {});
    ~PlaceNameLookup();
    PlaceNameLookup(const PlaceNameLookup&) = delete;
    PlaceNameLookup& operator=(const PlaceNameLookup&) = delete;

    // Names only for mode `set` with `fillsPlaceNames` and a readable coordinate. Nothing as well
    // on the main thread (the request goes on and fills the cache), after a failure within the
    // hold-back, and when no answer comes within the wait.
    std::optional<MetadataPlaceNames> placeNames(const MetadataLocationParams& location);

    // The process-wide lookup on the offline geocoder.
    static PlaceNameLookup& shared();

private:
    struct State;
    std::shared_ptr<State> state_;
};

// `PlaceNameLookup::shared().placeNames(location)`.
std::optional<MetadataPlaceNames> reverseGeocodedPlaceNames(const MetadataLocationParams& location);

} // namespace pluff
