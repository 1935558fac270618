#pragma once
// The physics of the Welcome window's animated stage: the application icon in the middle and
// five framed photo cards that pop in one after another and circle it on a flattened ring (near
// cards larger and in front, far ones smaller and behind). The ring turns slowly by itself; a
// drag turns it with a gearing that makes the grabbed card follow the pointer, and a quick
// release flings it; the card under the pointer lifts. Pressing the icon squashes it like a
// rubber toy, throws glints around it and knocks the cards outwards. It draws nothing: the stage
// (WelcomeStage.h) reads its state every frame.
//
// - Units: points of the stage (origin top left, y down), radians, seconds. Velocities and sway
//   are Points used as vectors.
// - update() once per displayed frame with the frame's time in seconds (any fixed origin): the
//   first frame only takes the size and the time; later frames step by the time since the last,
//   at most 0.05 s, so a stall never makes a jump. Springs are semi-implicit Euler steps (the
//   velocity first, then the position with the new velocity).
// - Reduced motion: no idle turn, no bob, no glints; pressing, dragging and flinging still work.
// - The host clock (monotonic seconds) times drag samples for the fling; the random source gives
//   uniform values in a closed range (glints and the spin of a knock). Both are injected so tests
//   run without the wall clock; the defaults are the steady clock and a randomly seeded engine.
//
// Plain C++; main thread (one instance per stage, nothing locked).

#include "PluffCore/Base/Geometry.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace pluff {

class WelcomeStageSimulation {
public:
    struct Card {
        std::int64_t id = 0;      // 0 … 4: identity and place on the ring
        std::int64_t art = 0;     // which picture the card shows (equal to id)
        Size size;                // the picture area
        double restAngle = 0;     // the tilt the card settles to
        double appearsAt = 0;     // simulated time at which it pops in
        double phase = 0;         // phase of its bob
        Point position;           // ring point plus sway
        Point sway;               // spring offset from the ring point
        Point velocity;           // rate of change of sway
        double angle = 0;         // current tilt
        double spin = 0;          // rate of change of angle
        double pop = 0;           // appearance scale, springs from 0 to 1
        double popVelocity = 0;
        double lift = 0;          // 0 at rest, 0.5 hovered, 1 grabbed (eased)
        double depth = 0;         // sine of the ring angle: −1 far … +1 near
        Point drawnPosition;      // position plus the bob: where it is drawn and hit
    };

    struct Glint {
        Point position;
        double size = 0;          // tip radius at full size
        double age = 0;           // negative until it starts
        double life = 0;
    };

    struct DragSample {
        double turn = 0;
        double time = 0;          // host clock
    };

    using Clock = std::function<double()>;
    using Random = std::function<double(double low, double high)>;

    static constexpr double ringRadiusAcross = 214;
    static constexpr double ringRadiusNear = 76;
    static constexpr double ringRadiusFar = 60;
    static constexpr double ringDrop = 2;
    static constexpr double iconPressRadius = 67;
    static constexpr double maximumStep = 0.05;
    static constexpr double idleTurnSpeed = 0.15707963267948966; // π/20
    static constexpr double maximumFlingSpeed = 9;

    explicit WelcomeStageSimulation(Clock hostClock = {}, Random random = {});

    // Per frame, before it is drawn.
    void update(double date, bool reduceMotion, Size size);
    // The pointer: a press at p grabs the nearest popped card under it, or presses the icon when
    // within 67 points of its centre; drags turn the ring while pressing; the release may fling.
    void beginDrag(Point p);
    void drag(double x);
    void endDrag();

    void makeCards();
    void step(double dt);
    void stepCard(Card& card, bool hovered, double dt);
    void press();
    void spawnGlints(int count);

    // Where card `id` sits on the ring at the current turn, and its depth.
    std::pair<Point, double> ringPlacement(std::int64_t id) const;
    // The card's drawn scale: (0.93 + 0.15 depth) × max(pop, 0) × (1 + 0.06 lift).
    static double cardScale(const Card& card);
    // Whether p falls on the card (6 points of slack, tilt ignored).
    static bool hits(const Card& card, Point p);

    std::vector<Card> cards;              // sorted by depth, farthest first
    std::vector<Glint> glints;
    double iconPluff = 0;                 // −0.45 (flat) … 0.3 (stretched)
    Point iconCentre;
    std::optional<Point> pointer;         // hover or drag location
    bool isPressing = false;
    Size size;
    bool reduceMotion = false;
    double time = 0;
    double turn = 0;
    double turnSpeed = 0;
    std::optional<double> lastDate;
    double iconPluffVelocity = 0;
    std::optional<std::int64_t> draggedID;
    double dragGearing = 0;
    double lastDragX = 0;
    std::vector<DragSample> dragSamples;  // at most 8

private:
    const Card* cardAt(Point p, bool poppedOnly) const;

    Clock m_hostClock;
    Random m_random;
};

} // namespace pluff
