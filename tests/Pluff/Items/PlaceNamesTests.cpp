/*
 * Checks when a place name lookup asks its geocoder, waits, gives up or answers from what it
 * already holds. A test hands a location text to `placeNames`; the lookup passes the coordinate to
 * a geocoder, whose completion is run at once or kept until the test releases it. The clock and
 * the question whether the caller is on the main thread are passed in, so timeouts can be crossed
 * without real waiting. The fake's request count tells a remembered answer from a new request. The
 * bundled geocoder is also asked directly, with coordinates on land and at sea.
 */
#include "Pluff/Items/PlaceNames.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace pluff {
namespace {

using namespace std::chrono_literals;
using TimePoint = std::chrono::steady_clock::time_point;

// Answers as told: at once with names, at once with nothing, or only when `release` is called.
class FakeGeocoder final : public Geocoder {
public:
    enum class Answer { names, failure, hold };

    explicit FakeGeocoder(Answer answer) : answer_(answer) {}

    void reverseGeocode(MetadataCoordinate, Completion completion) override {
        // Counted before the answer is chosen, so failed and held requests count as well.
        ++requests;
        switch (answer_) {
        case Answer::names: completion(paris()); break;
        case Answer::failure: completion(std::nullopt); break;
        case Answer::hold: {
            // The asking thread adds here while the test thread may be in `release`, hence the
            // lock.
            std::lock_guard lock(mutex_);
            held_.push_back(std::move(completion));
            break;
        }
        }
    }

    // Takes the held completions out under the lock and runs them after letting it go, so a
    // completion that leads to another `reverseGeocode` cannot deadlock on `mutex_`. The swap
    // leaves the list empty, so a second release does not run the same completion twice.
    void release(std::optional<MetadataPlaceNames> names) {
        std::vector<Completion> held;
        {
            std::lock_guard lock(mutex_);
            held.swap(held_);
        }
        for (auto& completion : held)
            completion(names);
    }

    // Affects later requests only; completions already held stay held until `release`.
    void setAnswer(Answer answer) { answer_ = answer; }

    static MetadataPlaceNames paris() { return {"Paris", "Île-de-France", "France", "FR"}; }

    std::atomic<int> requests = 0;

private:
    std::atomic<Answer> answer_;
    std::mutex mutex_;
    std::vector<Completion> held_;
};

// Time that stands still until a test moves it. `now` is a plain field without a lock, so it suits
// tests that ask and move the clock from one thread.
struct ManualClock {
    TimePoint now{};
    // The function keeps a pointer to this clock and reads `now` afresh at each call, so the clock
    // must outlive the lookup that uses it. Declaring it before the lookup ensures that.
    PlaceNameLookup::Clock function() {
        return [this] { return now; };
    }
};

// The defaults describe a location that qualifies for a lookup, so a test names only what it wants
// to differ.
MetadataLocationParams located(std::string text, MetadataLocationParams::Mode mode = MetadataLocationParams::Mode::set,
                               bool fillsPlaceNames = true) {
    return {mode, std::move(text), fillsPlaceNames};
}

// `wait` limits how long a caller off the main thread blocks for an answer. Two seconds is ample
// for a fake that answers at once; tests about lateness pass their own value.
PlaceNameLookup::Options quick(std::chrono::milliseconds wait = 2000ms) {
    PlaceNameLookup::Options options;
    options.wait = wait;
    return options;
}

// Makes the test thread count as a background thread, so `placeNames` may wait for the answer in
// place.
auto offMainThread = [] { return false; };

TEST(GeonamesGeocoder, FindsTheNearestPopulatedPlace) {
    const auto names = GeonamesGeocoder::nearestPlace(*MetadataCoordinate::make(48.8530, 2.3499));
    ASSERT_TRUE(names);
    EXPECT_EQ(names->city, "Paris");
    EXPECT_EQ(names->country, "France");
    EXPECT_EQ(names->countryCode, "FR");
    // Only the presence of a state is checked, not its text.
    EXPECT_TRUE(names->state);
}

TEST(GeonamesGeocoder, NamesNoPlaceFarOutAtSea) {
    // A nearest place exists for any point on the globe, so this requires a limit on the distance.
    EXPECT_FALSE(GeonamesGeocoder::nearestPlace(*MetadataCoordinate::make(-40.0, -120.0)));
}

TEST(GeonamesGeocoder, SearchesAcrossTheDateLine) {
    // Suva, Fiji lies at 178.4° east; ask from just west of the line on the other side.
    const auto names = GeonamesGeocoder::nearestPlace(*MetadataCoordinate::make(-18.14, 178.44));
    ASSERT_TRUE(names);
    EXPECT_EQ(names->countryCode, "FJ");
}

TEST(PlaceNameLookup, OfflineDefaultNamesParis) {
    PlaceNameLookup lookup(std::make_shared<GeonamesGeocoder>(), {}, quick(), offMainThread);
    const auto names = lookup.placeNames(located("48.8566, 2.3522"));
    ASSERT_TRUE(names);
    EXPECT_EQ(names->city, "Paris");
    EXPECT_EQ(names->country, "France");
    EXPECT_EQ(names->countryCode, "FR");
}

struct NoRequestCase {
    const char* name;
    MetadataLocationParams location;
};

class PlaceNamesWithoutRequest : public ::testing::TestWithParam<NoRequestCase> {};

TEST_P(PlaceNamesWithoutRequest, GiveNothing) {
    // The fake would answer with names at once, so an empty result can only mean that the lookup
    // did not ask, which the count of zero confirms.
    auto geocoder = std::make_shared<FakeGeocoder>(FakeGeocoder::Answer::names);
    PlaceNameLookup lookup(geocoder, {}, quick(), offMainThread);
    EXPECT_FALSE(lookup.placeNames(GetParam().location));
    EXPECT_EQ(geocoder->requests, 0);
}

// Each case spoils one thing in a location that would otherwise be looked up: the mode, the flag
// or the text. The names become part of the test names, so they need to be unique and free of
// spaces.
INSTANTIATE_TEST_SUITE_P(
    PlaceNameLookup, PlaceNamesWithoutRequest,
    ::testing::Values(NoRequestCase{"keep", located("48.8566, 2.3522", MetadataLocationParams::Mode::keep)},
                      NoRequestCase{"approximate", located("48.8566, 2.3522", MetadataLocationParams::Mode::approximate)},
                      NoRequestCase{"fillsPlaceNamesOff", located("48.8566, 2.3522", MetadataLocationParams::Mode::set, false)},
                      NoRequestCase{"notACoordinate", located("somewhere nice")}),
    [](const auto& info) { return std::string(info.param.name); });

// Both texts round to 48.85660 and 2.35220. Cutting the digits off would not do: 2.352199 would
// become 2.35219 and cost a second request. The missing space after the comma must not matter
// either.
TEST(PlaceNameLookup, CoordinatesEqualToFiveDecimalsShareOneEntry) {
    auto geocoder = std::make_shared<FakeGeocoder>(FakeGeocoder::Answer::names);
    PlaceNameLookup lookup(geocoder, {}, quick(), offMainThread);
    EXPECT_EQ(lookup.placeNames(located("48.856600, 2.352200")), FakeGeocoder::paris());
    EXPECT_EQ(lookup.placeNames(located("48.856601,2.352199")), FakeGeocoder::paris());
    EXPECT_EQ(geocoder->requests, 1);
}

TEST(PlaceNameLookup, ThreeThreadsAskingAtOnceMakeOneRequest) {
    // Held, so that the request is still open while the other callers arrive.
    auto geocoder = std::make_shared<FakeGeocoder>(FakeGeocoder::Answer::hold);
    // The lookup reads its clock once per call, under its lock, just before it joins a request in
    // flight or starts one: three readings mean all three callers have made that choice.
    std::atomic<int> decided{0};
    auto clock = [&] {
        ++decided;
        return std::chrono::steady_clock::now();
    };
    PlaceNameLookup lookup(geocoder, clock, quick(), offMainThread);
    // Sized before the threads start, so the elements do not move. Each thread writes to its own
    // element, and the test reads them after the joins.
    std::vector<std::optional<MetadataPlaceNames>> results(3);
    std::vector<std::thread> threads;
    for (auto& result : results)
        threads.emplace_back([&] { result = lookup.placeNames(located("48.8566, 2.3522")); });
    // Without this wait a slow caller could arrive after the answer and be served from the cache,
    // which would prove nothing about sharing a request in flight.
    while (decided < 3)
        std::this_thread::yield();
    geocoder->release(FakeGeocoder::paris());
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(geocoder->requests, 1);
    for (const auto& result : results)
        EXPECT_EQ(result, FakeGeocoder::paris());
}

TEST(PlaceNameLookup, MainThreadNeverWaitsAndALaterCallGetsTheNames) {
    auto geocoder = std::make_shared<FakeGeocoder>(FakeGeocoder::Answer::hold);
    bool onMain = true;
    // The test stays on the main thread throughout: the first call starts a request and returns
    // empty, the second finds the names that the release delivered in between.
    PlaceNameLookup lookup(geocoder, {}, quick(), [&] { return onMain; });
    EXPECT_FALSE(lookup.placeNames(located("48.8566, 2.3522")));
    geocoder->release(FakeGeocoder::paris());
    EXPECT_EQ(lookup.placeNames(located("48.8566, 2.3522")), FakeGeocoder::paris());
    EXPECT_EQ(geocoder->requests, 1);
}

TEST(PlaceNameLookup, ALateAnswerGivesNothingToItsWaiterButServesLaterCalls) {
    auto geocoder = std::make_shared<FakeGeocoder>(FakeGeocoder::Answer::hold);
    // The fake holds its answer, so the first call gives up after 30 ms. Giving up must not cancel
    // the request, since the completion released afterwards has to fill the entry that the second
    // call reads.
    PlaceNameLookup lookup(geocoder, {}, quick(30ms), offMainThread);
    EXPECT_FALSE(lookup.placeNames(located("48.8566, 2.3522")));
    geocoder->release(FakeGeocoder::paris());
    EXPECT_EQ(lookup.placeNames(located("48.8566, 2.3522")), FakeGeocoder::paris());
    EXPECT_EQ(geocoder->requests, 1);
}

TEST(PlaceNameLookup, AFailureHoldsBackRequestsForAMinute) {
    auto geocoder = std::make_shared<FakeGeocoder>(FakeGeocoder::Answer::failure);
    ManualClock clock;
    PlaceNameLookup lookup(geocoder, clock.function(), quick(), offMainThread);
    EXPECT_FALSE(lookup.placeNames(located("48.8566, 2.3522")));
    EXPECT_EQ(geocoder->requests, 1);

    // Switched before the clock moves, so a request made too early would show up both as names and
    // as a second count.
    geocoder->setAnswer(FakeGeocoder::Answer::names);
    clock.now += 59s;
    EXPECT_FALSE(lookup.placeNames(located("48.8566, 2.3522")));
    EXPECT_EQ(geocoder->requests, 1);

    // 59 s + 1 s makes exactly 60 s since the failure, so the hold-back ends at the full minute
    // and not after it.
    clock.now += 1s;
    EXPECT_EQ(lookup.placeNames(located("48.8566, 2.3522")), FakeGeocoder::paris());
    EXPECT_EQ(geocoder->requests, 2);
}

TEST(PlaceNameLookup, ARequestThatNeverAnswersStopsBlockingAtItsTimeout) {
    auto geocoder = std::make_shared<FakeGeocoder>(FakeGeocoder::Answer::hold);
    // The lookup's clock, moved by hand from this thread while the waiter reads it.
    std::atomic<TimePoint> now{TimePoint{}};
    // This thread counts as the main one and the threads started below do not, so both behaviours
    // meet in one lookup.
    const auto mainThread = std::this_thread::get_id();
    // A wait no test run reaches: the waiter is freed by the request's deadline, never by its own wait.
    PlaceNameLookup lookup(geocoder, [&] { return now.load(); }, quick(std::chrono::hours(1)),
                           [mainThread] { return std::this_thread::get_id() == mainThread; });
    EXPECT_FALSE(lookup.placeNames(located("48.8566, 2.3522"))) << "the main thread starts the request and goes on";
    EXPECT_EQ(geocoder->requests, 1);

    // Filled in beforehand, so that the empty value checked after the join must have been written
    // by the waiter.
    std::optional<MetadataPlaceNames> waited = FakeGeocoder::paris();
    std::thread waiter([&] { waited = lookup.placeNames(located("48.8566, 2.3522")); });
    // Past the request's own timeout the coordinate counts as failed: whether the waiter is already
    // waiting on it or comes after, it gets nothing, and no new request is made.
    now.store(now.load() + 16s);
    EXPECT_FALSE(lookup.placeNames(located("48.8566, 2.3522")));
    waiter.join();
    EXPECT_FALSE(waited);
    EXPECT_EQ(geocoder->requests, 1);

    // After the hold-back a new request is made.
    auto askedOffTheMainThread = [&] {
        // Asks from a fresh thread, where waiting is allowed, and joins it at once, so `names` is
        // complete when it is returned.
        std::optional<MetadataPlaceNames> names;
        std::thread([&] { names = lookup.placeNames(located("48.8566, 2.3522")); }).join();
        return names;
    };
    // The clock now stands at 76 s: 16 s for the timeout and a further 60 s of hold-back.
    now.store(now.load() + 60s);
    geocoder->setAnswer(FakeGeocoder::Answer::names);
    EXPECT_EQ(askedOffTheMainThread(), FakeGeocoder::paris());
    EXPECT_EQ(geocoder->requests, 2);
    geocoder->release(std::nullopt); // the abandoned request answering now changes nothing
    // The names of the second request must survive the empty answer of the first, which the fake
    // had kept until now.
    EXPECT_EQ(askedOffTheMainThread(), FakeGeocoder::paris());
}

TEST(PlaceNameLookup, TheCacheIsBounded) {
    auto geocoder = std::make_shared<FakeGeocoder>(FakeGeocoder::Answer::names);
    PlaceNameLookup::Options options = quick();
    // With room for two, the entries for 2 and 3 remain after three lookups. Asking for 3 again
    // costs nothing, while asking for 1 brings the count to 4.
    options.maxEntries = 2;
    PlaceNameLookup lookup(geocoder, {}, options, offMainThread);
    for (const char* text : {"1, 1", "2, 2", "3, 3"})
        EXPECT_TRUE(lookup.placeNames(located(text)));
    EXPECT_EQ(geocoder->requests, 3);
    EXPECT_TRUE(lookup.placeNames(located("3, 3")));
    EXPECT_EQ(geocoder->requests, 3);
    EXPECT_TRUE(lookup.placeNames(located("1, 1"))); // the oldest was dropped
    EXPECT_EQ(geocoder->requests, 4);
}

} // namespace
} // namespace pluff
