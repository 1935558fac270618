/*
 * Drives the simulation behind the welcome stage without a window; time, dates and random numbers
 * all come from the test, so a run is repeatable. Two clocks matter: the date passed to update
 * moves the animation, while the clock given at construction times the hand in beginDrag, drag and
 * endDrag. Most tests run frames until the cards have popped in, press or drag, and then read the
 * simulation's public state.
 */
#include "Pluff/App/WelcomeStageSimulation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace pluff {
namespace {

constexpr Size stage{568, 264};

// A simulation on a clock the test moves, with a random source that answers the middle of every
// range unless a test sets it.
struct Stage {
    double clock = 100;
    double date = 0;
    std::function<double(double, double)> random = [](double low, double high) { return (low + high) / 2; };
    // Both fields used here are declared before sim, so they exist when it is built. The lambdas
    // hold this Stage's address and look the fields up at each call: a test may replace random
    // later, but a Stage must not be copied or moved.
    WelcomeStageSimulation sim{[this] { return clock; }, [this](double low, double high) { return random(low, high); }};

    // Frames 1/60 s apart (the host clock moves with them).
    void frames(int count, bool reduce = false, Size size = stage) {
        for (int i = 0; i < count; ++i) {
            // The update comes before the step, so the first frame of a fresh Stage only sets the
            // starting date: frames(2) brings the simulation to 1/60 s, not 2/60.
            sim.update(date, reduce, size);
            date += 1.0 / 60;
            clock += 1.0 / 60;
        }
    }
    const WelcomeStageSimulation::Card& card(std::int64_t id) const {
        for (const auto& card : sim.cards)
            if (card.id == id) return card;
        throw std::logic_error("no card");
    }
    // A point on the stage on no card and far from the icon.
    Point emptyPoint() const {
        for (double x = 2; x < stage.width; x += 4)
            for (double y = 2; y < stage.height; y += 4) {
                Point p{x, y};
                bool onCard = false;
                for (const auto& card : sim.cards) onCard = onCard || WelcomeStageSimulation::hits(card, p);
                if (!onCard && std::hypot(x - sim.iconCentre.x, y - sim.iconCentre.y) > 80) return p;
            }
        throw std::logic_error("no empty point");
    }
};

TEST(WelcomeStageSimulation, CardsWaitForAPositiveWidth) {
    Stage s;
    s.frames(3, false, {0, 264});
    EXPECT_TRUE(s.sim.cards.empty());
    s.frames(1);
    ASSERT_EQ(s.sim.cards.size(), 5u);
    // Half of 568 across, and half of 264 plus 16 down.
    EXPECT_EQ(s.sim.iconCentre, (Point{284, 148}));
    for (const auto& card : s.sim.cards) {
        EXPECT_EQ(card.art, card.id);
        // The cards appear one after another, from 0.25 s for card 0 to 0.73 s for card 4.
        EXPECT_DOUBLE_EQ(card.appearsAt, 0.25 + 0.12 * double(card.id));
        EXPECT_DOUBLE_EQ(card.pop, 0);
    }
    EXPECT_DOUBLE_EQ(s.card(3).size.width, 76);
    EXPECT_DOUBLE_EQ(s.card(4).restAngle, 10 * std::numbers::pi / 180);
}

TEST(WelcomeStageSimulation, AStallStepsAtMostAFrameAndTheFirstFrameNotAtAll) {
    Stage s;
    s.sim.update(10, false, stage);
    EXPECT_EQ(s.sim.time, 0);
    // The gap of 2 s is cut to a step of 0.05 s.
    s.sim.update(12, false, stage);
    EXPECT_DOUBLE_EQ(s.sim.time, 0.05);
    s.sim.update(11, false, stage); // a date going back steps nothing
    EXPECT_DOUBLE_EQ(s.sim.time, 0.05);
    // The step is counted from 11, not from 12, so a date that goes back still becomes the new
    // starting point: 0.05 + 0.01 = 0.06.
    s.sim.update(11.01, false, stage);
    EXPECT_NEAR(s.sim.time, 0.06, 1e-12);
}

TEST(WelcomeStageSimulation, CardsPopInKeptSortedFarFirstAndTheRingTurnsIdly) {
    Stage s;
    // Almost 3 s pass. The last card appears at 0.73 s, which leaves its spring more than 2 s to
    // settle near 1.
    s.frames(180);
    for (const auto& card : s.sim.cards) EXPECT_NEAR(card.pop, 1, 0.02);
    for (size_t i = 1; i < s.sim.cards.size(); ++i) EXPECT_LE(s.sim.cards[i - 1].depth, s.sim.cards[i].depth);
    EXPECT_NEAR(s.sim.turnSpeed, WelcomeStageSimulation::idleTurnSpeed, 0.02);
    EXPECT_GT(s.sim.turn, 0);
    // The bob is added to drawnPosition only, so the difference between the two positions is the
    // bob itself.
    const double bobbing = s.sim.cards[0].drawnPosition.y - s.sim.cards[0].position.y;
    EXPECT_NE(bobbing, 0);
}

TEST(WelcomeStageSimulation, ReducedMotionStopsIdleMovementButNotTheHands) {
    Stage s;
    s.frames(120, true);
    EXPECT_EQ(s.sim.turn, 0) << "no idle turn";
    for (const auto& card : s.sim.cards) EXPECT_EQ(card.drawnPosition.y, card.position.y) << "no bob";
    s.sim.beginDrag(s.sim.iconCentre);
    EXPECT_TRUE(s.sim.glints.empty()) << "no glints";
    EXPECT_LT(s.sim.iconPluffVelocity, 0) << "the icon still squashes";
    // A fling takes its speed from the clock's times, so the clock has to move between the press,
    // the drag and the release.
    s.clock += 0.02;
    s.sim.drag(s.sim.iconCentre.x + 30);
    EXPECT_NE(s.sim.turn, 0) << "dragging still turns";
    s.clock += 0.01;
    s.sim.endDrag();
    EXPECT_NE(s.sim.turnSpeed, 0) << "and flings";
}

TEST(WelcomeStageSimulation, PressingTheIconSquashesItThrowsGlintsAndKnocksTheCards) {
    Stage s;
    std::vector<std::pair<double, double>> asked;
    s.random = [&](double low, double high) {
        asked.emplace_back(low, high);
        // Answering the top of each range makes the glints' size, life and distance exact numbers
        // to compare with below.
        return high;
    };
    s.frames(90);
    std::vector<Point> before;
    for (const auto& card : s.sim.cards) before.push_back(card.velocity);
    s.sim.beginDrag({s.sim.iconCentre.x + 40, s.sim.iconCentre.y + 40}); // 56.6 from the centre
    ASSERT_EQ(s.sim.glints.size(), 6u);
    for (size_t i = 0; i < 6; ++i) {
        const auto& glint = s.sim.glints[i];
        EXPECT_NEAR(glint.age, -0.07 * double(i), 1e-12);
        EXPECT_DOUBLE_EQ(glint.size, 11);
        EXPECT_DOUBLE_EQ(glint.life, 0.7);
        // The glints lie on a ring flattened to 0.9 of its height; dividing by 0.9 makes it a
        // circle again, with a radius of 105.
        const double dx = glint.position.x - s.sim.iconCentre.x, dy = (glint.position.y - s.sim.iconCentre.y) / 0.9;
        EXPECT_NEAR(std::hypot(dx, dy), 105, 1e-9);
    }
    for (size_t i = 0; i < s.sim.cards.size(); ++i) {
        const auto& card = s.sim.cards[i];
        const Point away{card.position.x - s.sim.iconCentre.x, card.position.y - s.sim.iconCentre.y};
        // A positive dot product means that the change of velocity points away from the icon.
        // Cards are matched with their earlier velocities by index, so no frame may run in
        // between, as update sorts them again.
        EXPECT_GT((card.velocity.x - before[i].x) * away.x + (card.velocity.y - before[i].y) * away.y, 0) << card.id;
    }
    EXPECT_EQ(std::count(asked.begin(), asked.end(), std::pair(-2.5, 2.5)), 5) << "every card spun";
    double lowest = 0;
    for (int i = 0; i < 120; ++i) {
        s.frames(1);
        lowest = std::min(lowest, s.sim.iconPluff);
    }
    EXPECT_LT(lowest, -0.1) << "the icon flattens";
    EXPECT_GT(s.sim.iconPluff, -0.01) << "and settles";
    // The sixth glint starts 0.35 s late and lives 0.7 s, so it is gone after about 1.05 s of the
    // 2 s that have run.
    EXPECT_TRUE(s.sim.glints.empty()) << "all glints gone within their lives";
    s.sim.endDrag();

    // Pressed again and again, it never flattens beyond −0.45.
    lowest = 0;
    for (int press = 0; press < 10; ++press) {
        s.sim.beginDrag(s.sim.iconCentre);
        s.sim.endDrag();
        // Two frames are too few for the spring to settle, so the squashes of the ten presses add
        // up until the limit holds them.
        for (int i = 0; i < 2; ++i) {
            s.frames(1);
            lowest = std::min(lowest, s.sim.iconPluff);
            EXPECT_GE(s.sim.iconPluff, -0.45);
        }
    }
    EXPECT_DOUBLE_EQ(lowest, -0.45);
}

TEST(WelcomeStageSimulation, DraggingTheEmptyStageTurnsBackwardsOneOver214PerPoint) {
    Stage s;
    s.frames(90);
    const Point p = s.emptyPoint();
    const double velocity = s.sim.iconPluffVelocity;
    s.sim.beginDrag(p);
    EXPECT_FALSE(s.sim.draggedID);
    EXPECT_EQ(s.sim.iconPluffVelocity, velocity) << "no press far from the icon";
    EXPECT_TRUE(s.sim.glints.empty());
    const double turn = s.sim.turn;
    s.sim.drag(p.x + 10);
    EXPECT_NEAR(s.sim.turn - turn, -10.0 / 214, 1e-12);
    s.frames(10); // the ring does not turn by itself while pressing
    EXPECT_NEAR(s.sim.turn - turn, -10.0 / 214, 1e-12);
}

TEST(WelcomeStageSimulation, AFarCardDraggedRightTurnsForwardsANearOneBackwards) {
    for (bool near : {false, true}) {
        Stage s;
        s.frames(90);
        // The cards are sorted far first, so the back is the nearest and the front the farthest.
        // The reference names a place in that order, not a card, which is why the id, depth and
        // position are copied before more frames run.
        const auto& card = near ? s.sim.cards.back() : s.sim.cards.front();
        ASSERT_EQ(card.depth > 0, near);
        const std::int64_t id = card.id;
        const double depth = card.depth;
        const Point p = card.drawnPosition;
        s.sim.beginDrag(p);
        ASSERT_EQ(s.sim.draggedID, id);
        // The gearing grows as a card nears the side, where its depth is 0, and the floor of 0.45
        // bounds it at 1/96.3 per point.
        EXPECT_DOUBLE_EQ(s.sim.dragGearing, (near ? -1 : 1) / (214 * std::max(0.45, std::abs(depth))));
        const double turn = s.sim.turn;
        s.sim.drag(p.x + 5);
        EXPECT_EQ(s.sim.turn > turn, !near);
        s.frames(30);
        for (const auto& other : s.sim.cards)
            EXPECT_NEAR(other.lift, other.id == id ? 1 : 0, 0.01) << other.id;
    }
}

TEST(WelcomeStageSimulation, ReleaseFlingsOnlyWhenMoving) {
    {
        Stage s;
        s.frames(90);
        const Point p = s.emptyPoint();
        // The drag ends at a clock time of about 0, so the release at 0.0799 falls just inside the
        // 0.08 s limit.
        s.clock = -0.06;
        s.sim.beginDrag(p);
        for (int i = 1; i <= 6; ++i) {
            s.clock = -0.06 + 0.01 * i;
            s.sim.drag(p.x + 20 * i);
        }
        s.clock = 0.0799;
        s.sim.endDrag();
        EXPECT_NE(s.sim.turnSpeed, 0) << "moving until just before the release";
        s.sim.beginDrag(p);
        // With the last movement at exactly 0, the release at 0.08 meets the limit without any
        // rounding.
        s.clock = 0;
        s.sim.drag(p.x + 20);
        s.clock = 0.08;
        s.sim.endDrag();
        EXPECT_EQ(s.sim.turnSpeed, 0) << "held still for 0.08 s";
    }
    {
        Stage s;
        s.frames(90);
        const Point p = s.emptyPoint();
        s.sim.beginDrag(p);
        for (int i = 1; i <= 12; ++i) {
            s.clock += 0.01;
            s.sim.drag(p.x + 40 * i); // 4000 points a second: far beyond the limit
        }
        EXPECT_EQ(s.sim.dragSamples.size(), 8u);
        s.clock += 0.01;
        s.sim.endDrag();
        // 4000 points a second over 214 would be about 18.7; the fling is held at 9, negative
        // because the hand moved right across the empty stage.
        EXPECT_EQ(s.sim.turnSpeed, -9);
        s.frames(600);
        EXPECT_NEAR(s.sim.turnSpeed, WelcomeStageSimulation::idleTurnSpeed, 1e-3) << "easing back to π/20";
    }
}

TEST(WelcomeStageSimulation, UnpoppedCardsCannotBeGrabbedAndTheNearerCardWins) {
    Stage s;
    s.frames(2); // time ≈ 0.017: no card has appeared
    const auto& first = s.sim.cards.front();
    s.sim.beginDrag(first.drawnPosition);
    EXPECT_FALSE(s.sim.draggedID);
    s.sim.endDrag();

    // Two cards on one spot: the later (nearer) one is grabbed and hovered.
    s.frames(120);
    auto& far = s.sim.cards[3];
    auto& near = s.sim.cards[4];
    // The positions are overwritten by hand, so the press must follow before a frame works them
    // out again.
    far.drawnPosition = near.drawnPosition;
    s.sim.beginDrag(near.drawnPosition);
    EXPECT_EQ(s.sim.draggedID, near.id);
    s.sim.endDrag();
    WelcomeStageSimulation::Card a = s.sim.cards[3], b = s.sim.cards[4];
    EXPECT_TRUE(WelcomeStageSimulation::hits(a, b.drawnPosition));
}

TEST(WelcomeStageSimulation, HoverLiftsTheCardUnderThePointerHalfway) {
    Stage s;
    s.frames(120);
    const std::int64_t id = s.sim.cards.back().id;
    s.sim.pointer = s.sim.cards.back().drawnPosition;
    s.frames(3);
    // The card has moved since the pointer was set, so the pointer is placed on it again, found by
    // id because its index may have changed.
    s.sim.pointer = s.card(id).drawnPosition;
    s.frames(60);
    EXPECT_NEAR(s.card(id).lift, 0.5, 0.05);
    s.sim.pointer.reset();
    s.frames(60);
    EXPECT_NEAR(s.card(id).lift, 0, 0.01);
}

} // namespace
} // namespace pluff
