// The activity indicator's summary, the progress ring's values and the popover's lists.

#include "Pluff/ImageList/ActivitySummary.h"

#include <gtest/gtest.h>

namespace pluff {
namespace {

TEST(ActivitySummary, StatusLinesAndProgress) {
    struct Case {
        const char* name;
        ActivityInputs in;
        QString status;
        ProgressPair progress;
        bool indeterminate;
    };
    // Lets each row set only what differs from the default inputs, so a row shows exactly what its
    // status depends on.
    auto inputs = [](auto fill) {
        ActivityInputs in;
        fill(in);
        return in;
    };
    const Case cases[] = {
        {"nothing", {}, "Nothing running", {0, 0}, false},
        {"one of two estimated", inputs([](ActivityInputs& in) {
             // One current estimate out of two items makes "1 of 2", and the ring shows the same
             // pair.
             in.itemCount = 2;
             in.currentEstimates = 1;
             in.anyEstimating = true;
         }),
         "Pluffing 1 of 2", {1, 2}, false},
        {"all current though one still runs", inputs([](ActivityInputs& in) {
             // The estimates already cover each item, so a run still going on isn't worth
             // reporting.
             in.itemCount = 2;
             in.currentEstimates = 2;
             in.anyEstimating = true;
         }),
         "Nothing running", {0, 0}, false},
        {"describing and exporting", inputs([](ActivityInputs& in) {
             // Three of four descriptions remain, so 4 - 3 = 1 is done. The ring adds both jobs
             // together: 1 + 2 completed of 4 + 5, which is 3 of 9.
             in.itemCount = 5;
             in.counts = {4, 1, 3, 0};
             in.describeRemaining = 3;
             in.exportBusy = true;
             in.exportCompleted = 2;
             in.exportTotal = 5;
         }),
         "Describing 1 of 4 \u00B7 Exporting 2 of 5", {3, 9}, false},
        {"export waits for descriptions", inputs([](ActivityInputs& in) {
             // Three descriptions are pending and no export has finished, so the line names the
             // wait instead of "0 of 3". With work ahead but none completed, the ring has no
             // fraction to show and is indeterminate.
             in.itemCount = 3;
             in.counts = {0, 0, 3, 0};
             in.exportBusy = true;
             in.exportTotal = 3;
         }),
         "Exporting \u00B7 waiting for 3 descriptions", {0, 3}, true},
        {"describe without considered items", inputs([](ActivityInputs& in) {
             // Without considered items the counts can't give a total, so the describe run's own
             // numbers serve: 2 completed + 1 failed = 3 of 5.
             in.itemCount = 1;
             in.describeRemaining = 1;
             in.describeCompleted = 2;
             in.describeFailed = 1;
             in.describeTotal = 5;
         }),
         "Describing 3 of 5", {3, 5}, false},
        {"done above remaining share shows the smaller, never below 0", inputs([](ActivityInputs& in) {
             // The counts say 2 are done, but 2 considered - 4 remaining is -2. The smaller number
             // wins and is then raised to 0, giving "0 of 2".
             in.itemCount = 1;
             in.counts = {2, 2, 0, 1};
             in.describeRemaining = 4;
         }),
         "Describing 0 of 2", {0, 2}, true},
        {"busy without a total is not exporting", inputs([](ActivityInputs& in) { in.exportBusy = true; }),
         "Nothing running", {0, 0}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto snapshot = activitySnapshot(c.in);
        EXPECT_EQ(snapshot.status, c.status);
        EXPECT_EQ(snapshot.progress, c.progress);
        EXPECT_EQ(snapshot.ringIsIndeterminate(), c.indeterminate);
    }
}

// The failure dot depends on the failed count alone and stays on during other work. The help text
// mentions failures only while idle; the accessibility label shows the plain status even then.
TEST(ActivitySummary, FailedDescriptionsShowADotAndTheirCountWhenIdle) {
    ActivityInputs in;
    in.counts.failed = 2;
    auto idle = activitySnapshot(in);
    EXPECT_TRUE(idle.showsFailureDot());
    EXPECT_EQ(idle.helpText(), "2 couldn't be described");
    EXPECT_EQ(idle.accessibilityLabel(), "Show Activity: Nothing running");

    in.itemCount = 2;
    in.exportBusy = true;
    in.exportCompleted = 1;
    in.exportTotal = 2;
    auto working = activitySnapshot(in);
    EXPECT_TRUE(working.showsFailureDot());
    EXPECT_EQ(working.helpText(), "Exporting 1 of 2") << "while working the tag shows the status";

    EXPECT_FALSE(activitySnapshot({}).showsFailureDot());
    EXPECT_EQ(activitySnapshot({}).helpText(), "Nothing running");
}

TEST(ExportRing, FractionPercentAndLabel) {
    struct Case {
        int completed, total;
        bool check, indeterminate;
        double fraction;
        int percent;
        bool complete, spinning;
        QString label;
    };
    // The fraction is held between 0 and 1: 5 of 4 gives 1 and -1 of 4 gives 0. Percents round to
    // the nearest with halves going up, so 12.5 becomes 13. Being complete takes the check flag as
    // well as a total above 0, and it stops the spinning even when the ring is marked
    // indeterminate.
    const Case cases[] = {
        {0, 0, false, false, 0, 0, false, false, "S, 0 percent"},
        {0, 0, false, true, 0, 0, false, true, "S, 0 percent"},
        {3, 4, false, false, 0.75, 75, false, false, "S, 75 percent"},
        {5, 4, false, false, 1, 100, false, false, "S, 100 percent"},
        {4, 4, true, true, 1, 100, true, false, "S, complete"},
        {1, 3, false, false, 1.0 / 3, 33, false, false, "S, 33 percent"},
        {2, 3, false, false, 2.0 / 3, 67, false, false, "S, 67 percent"},
        {1, 8, false, false, 0.125, 13, false, false, "S, 13 percent"},
        {-1, 4, false, false, 0, 0, false, false, "S, 0 percent"},
        {0, 0, true, false, 0, 0, false, false, "S, 0 percent"},
    };
    for (const auto& c : cases) {
        // The rows have no names, so a failure is traced by its two counts.
        SCOPED_TRACE(testing::Message() << c.completed << "/" << c.total);
        const auto ring = exportRingValues(c.completed, c.total, c.check, c.indeterminate, "S");
        EXPECT_DOUBLE_EQ(ring.fraction, c.fraction);
        EXPECT_EQ(ring.percent, c.percent);
        EXPECT_EQ(ring.complete, c.complete);
        EXPECT_EQ(ring.spinning, c.spinning);
        EXPECT_EQ(ring.accessibilityLabel, c.label);
    }
}

// Six failed rows are listed, so 8 failures leave "and 2 more" and 6 leave no text. A given
// progress pair is used as it stands; without one, 2 done + 1 failed makes 3 of 5.
TEST(ActivityPopover, FailedRowsAndDescribeCounts) {
    EXPECT_EQ(moreFailedDescriptionsText(8), "and 2 more");
    EXPECT_EQ(moreFailedDescriptionsText(7), "and 1 more");
    EXPECT_EQ(moreFailedDescriptionsText(6), "");
    EXPECT_EQ(describeSectionCounts(std::nullopt, {5, 2, 1, 1}), (ProgressPair{3, 5}));
    EXPECT_EQ(describeSectionCounts(ProgressPair{1, 4}, {5, 2, 1, 1}), (ProgressPair{1, 4}));
}

} // namespace
} // namespace pluff

namespace pluff {
namespace {

TEST(ExportRingMotion, FractionEasesInAndOut) {
    EXPECT_DOUBLE_EQ(exportRingEaseInOut(0), 0);
    EXPECT_NEAR(exportRingEaseInOut(1), 1, 1e-9);
    EXPECT_NEAR(exportRingEaseInOut(0.5), 0.5, 1e-6) << "symmetric";
    EXPECT_LT(exportRingEaseInOut(0.1), 0.1) << "slow at the start";
    EXPECT_GT(exportRingEaseInOut(0.9), 0.9) << "slow at the end";
    double last = 0;
    // Walks the curve in steps of 0.01: the value may never fall, or the ring would visibly run
    // backwards.
    for (int i = 1; i <= 100; ++i) {
        const double value = exportRingEaseInOut(i / 100.0);
        EXPECT_GE(value, last);
        last = value;
    }
    // Times outside 0 to 1 are held at the ends, so a late or early frame can't push the ring past
    // its range.
    EXPECT_DOUBLE_EQ(exportRingEaseInOut(-1), 0);
    EXPECT_NEAR(exportRingEaseInOut(2), 1, 1e-9);
}

TEST(ExportRingMotion, CheckMarkSpringsAndSettles) {
    EXPECT_DOUBLE_EQ(exportRingSpring(0), 0);
    EXPECT_DOUBLE_EQ(exportRingSpring(-1), 0);
    double peak = 0;
    // Samples the first 0.8 on a grid of 0.01 to find the highest point, which must pass 1 but
    // stay under 1.05.
    for (int i = 0; i <= 80; ++i) peak = std::max(peak, exportRingSpring(i / 100.0));
    EXPECT_GT(peak, 1.0) << "a damping fraction below 1 overshoots";
    EXPECT_LT(peak, 1.05);
    // By the end of the morph the spring must be within 0.001 of its target, so stopping there
    // causes no visible jump.
    EXPECT_NEAR(exportRingSpring(exportRingMorphSeconds), 1, 1e-3);

    // The two layers trade places as the value goes from 0 to 1: the ring fades out and shrinks to
    // 0.55 while the check mark fades in and grows from 0.55 to 1.
    const auto ring = exportRingLayers(0);
    EXPECT_EQ(ring.ringOpacity, 1);
    EXPECT_EQ(ring.ringScale, 1);
    EXPECT_EQ(ring.checkOpacity, 0);
    EXPECT_DOUBLE_EQ(ring.checkScale, 0.55);
    const auto check = exportRingLayers(1);
    EXPECT_EQ(check.ringOpacity, 0);
    EXPECT_DOUBLE_EQ(check.ringScale, 0.55);
    EXPECT_EQ(check.checkOpacity, 1);
    EXPECT_DOUBLE_EQ(check.checkScale, 1);
    // The spring overshoots 1, so opacity has to be limited separately from the scale.
    EXPECT_EQ(exportRingLayers(1.03).checkOpacity, 1) << "overshoot grows the mark, never its opacity";
}

} // namespace
} // namespace pluff
