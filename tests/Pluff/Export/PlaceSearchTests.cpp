/*
 * Checks that a place search hands its result to listeners on the main thread, and that a result
 * which is outdated, late or orphaned gets dropped. A geocoder that holds its completions lets a
 * test pick the order, moment and thread of an answer, while a recorder connected to the finished
 * signal keeps what arrives and on which thread. Answers pass through Qt's event queue, so a test
 * has to run events before it looks at the recorder.
 */
#include "Pluff/Export/PlaceSearch.h"

#include "tests/Support/QtEventLoop.h"

#include <QThread>

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <thread>

namespace pluff {
namespace {

using namespace std::chrono_literals;

// Keeps every search until the test answers it, from the thread the test chooses.
class HeldSearches final : public Geocoder {
public:
    // Reverse lookups play no part in these tests, so they end at once with no result.
    void reverseGeocode(MetadataCoordinate, Completion completion) override { completion(std::nullopt); }
    void searchPlace(std::string query, SearchCompletion completion) override {
        // Keyed by the query text: a second search for the same text would replace the first
        // completion, so tests use distinct names.
        held[query] = std::move(completion);
    }
    void answer(const std::string& query, std::optional<PlaceSearchResult> result) {
        // Taken out of the map before it is called, so one completion runs once; at() throws if
        // the query was never searched or is already answered.
        auto completion = std::move(held.at(query));
        held.erase(query);
        completion(std::move(result));
    }
    std::map<std::string, SearchCompletion> held;
};

PlaceSearchResult place(const char* name, double latitude, double longitude) {
    // The result of make is dereferenced unchecked, so pass only coordinates it accepts.
    return {*MetadataCoordinate::make(latitude, longitude), name};
}

struct Answers {
    std::vector<std::optional<PlaceSearchResult>> received;
    Qt::HANDLE thread = nullptr;
    void listen(PlaceSearch& search) {
        // The slot keeps a pointer to this recorder, which must not move or die while the search
        // can still deliver. With the search as context, the connection ends when the search is
        // destroyed.
        QObject::connect(&search, &PlaceSearch::finished, &search, [this](std::optional<PlaceSearchResult> result) {
            received.push_back(std::move(result));
            thread = QThread::currentThreadId();
        });
    }
};

TEST(GeonamesGeocoder, FindsTheMostPopulousCityOfAName) {
    const auto london = GeonamesGeocoder::firstCity("London");
    ASSERT_TRUE(london);
    EXPECT_NEAR(london->coordinate.latitude, 51.51, 0.1);
    EXPECT_NEAR(london->coordinate.longitude, -0.13, 0.1);
    // rfind from position 0 can match only at the start, so this tests the prefix alone.
    EXPECT_EQ(london->name.rfind("London, ", 0), 0u) << london->name;
    for (const char* query : {"", "   ", "zzqxw"}) EXPECT_FALSE(GeonamesGeocoder::firstCity(query)) << query;
}

TEST(PlaceSearch, AnswersOnTheMainThreadFromTheOfflineGeocoder) {
    test::coreApp();
    PlaceSearch search;
    Answers answers;
    answers.listen(search);
    search.search("London");
    EXPECT_TRUE(search.isSearching());
    ASSERT_TRUE(test::runEventsUntil([&] { return !answers.received.empty(); }));
    ASSERT_TRUE(answers.received[0]);
    EXPECT_NEAR(answers.received[0]->coordinate.latitude, 51.51, 0.1);
    EXPECT_EQ(answers.thread, QThread::currentThreadId());
    EXPECT_FALSE(search.isSearching());

    search.search("");  // an empty query is searched too, and finds nothing
    ASSERT_TRUE(test::runEventsUntil([&] { return answers.received.size() == 2; }));
    EXPECT_FALSE(answers.received[1]);
}

// regression: an earlier search that answered last used to replace the newer answer.
TEST(PlaceSearch, OnlyTheLatestSearchCounts) {
    test::coreApp();
    struct Case {
        const char* name;
        bool firstAnswersFirst;
    };
    for (const Case c : {Case{"first answers last", false}, Case{"first answers first", true}}) {
        auto geocoder = std::make_shared<HeldSearches>();
        PlaceSearch search(geocoder);
        Answers answers;
        answers.listen(search);
        search.search("Paris");
        search.search("London");
        if (c.firstAnswersFirst) geocoder->answer("Paris", place("Paris", 48.85, 2.35));
        geocoder->answer("London", place("London", 51.51, -0.13));
        if (!c.firstAnswersFirst) geocoder->answer("Paris", place("Paris", 48.85, 2.35));
        // Without draining the queue first, a stale Paris result could still be waiting and the
        // count of one would prove nothing.
        ASSERT_TRUE(test::runQueuedCalls(*QCoreApplication::instance())) << "both answers handled";
        ASSERT_EQ(answers.received.size(), 1u) << c.name;
        ASSERT_TRUE(answers.received[0]) << c.name;
        EXPECT_EQ(answers.received[0]->name, "London") << c.name;
    }
}

TEST(PlaceSearch, EachSearchTimesOutOnItsOwn) {
    test::coreApp();
    auto geocoder = std::make_shared<HeldSearches>();
    PlaceSearch search(geocoder, 30ms);
    Answers answers;
    answers.listen(search);
    search.search("Nowhere");
    // Nothing has answered the query yet, so the result that arrives here can only be the
    // timeout's.
    ASSERT_TRUE(test::runEventsUntil([&] { return !answers.received.empty(); }));
    EXPECT_FALSE(answers.received[0]);
    // The answer that comes after the timeout is not used.
    geocoder->answer("Nowhere", place("Nowhere", 1, 1));
    ASSERT_TRUE(test::runQueuedCalls(*QCoreApplication::instance())) << "the late answer handled";
    EXPECT_EQ(answers.received.size(), 1u);
}

TEST(PlaceSearch, AnswersFromAnotherThreadAndOutlivesItsSearch) {
    test::coreApp();
    auto geocoder = std::make_shared<HeldSearches>();
    // Declared outside the block because it is read after the search is destroyed.
    Answers answers;
    {
        PlaceSearch search(geocoder);
        answers.listen(search);
        search.search("Oslo");
        // Joined at once, so the answer has been given before events run here, and the recorded
        // thread shows that it was carried over to the main one.
        std::thread([&] { geocoder->answer("Oslo", place("Oslo", 59.91, 10.75)); }).join();
        ASSERT_TRUE(test::runEventsUntil([&] { return !answers.received.empty(); }));
        EXPECT_EQ(answers.thread, QThread::currentThreadId());
        // Still unanswered when the block ends, so the held completion outlives its search.
        search.search("Bergen");
    }
    // The search is gone before its answer: nothing is delivered and nothing breaks.
    geocoder->answer("Bergen", place("Bergen", 60.39, 5.32));
    ASSERT_TRUE(test::runQueuedCalls(*QCoreApplication::instance())) << "the answer handed to the main thread";
    EXPECT_EQ(answers.received.size(), 1u);
}

} // namespace
} // namespace pluff
