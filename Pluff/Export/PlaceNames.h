#pragma once
// Place names (city, region, country, country code) for the coordinate a user typed into a
// preset's location setting.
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

namespace pluff {

// A reverse geocoder. `reverseGeocode` returns at once or after the answer; `completion` is
// called exactly once, on any thread, with the names of the first place found or nothing.
class Geocoder {
public:
    using Completion = std::function<void(std::optional<MetadataPlaceNames>)>;

    virtual ~Geocoder() = default;
    virtual void reverseGeocode(MetadataCoordinate coordinate, Completion completion) = 0;
};

// Offline geocoder on the libgeonames city list. The list is indexed on first use; lookups run on
// the global thread pool.
class GeonamesGeocoder final : public Geocoder {
public:
    void reverseGeocode(MetadataCoordinate coordinate, Completion completion) override;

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
