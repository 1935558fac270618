/*
 * Advances the stage in small time steps and turns pointer input into ring motion. update()
 * measures the time since the last frame and calls step(), which moves the ring, the icon spring,
 * the cards and the glints, then sorts the cards for drawing. The drag calls change the same turn
 * and turnSpeed between frames, and a press only adds velocities that later steps play out. Cards
 * exist once update() has seen a size with a width, and they are referred to by id because sorting
 * moves them.
 */
#include "Pluff/App/WelcomeStageSimulation.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <numbers>
#include <random>

namespace pluff {

namespace {

struct CardRow {
    double width;
    double height;
    double restDegrees;
};
// Row k belongs to the card with id k, so makeCards() needs five rows. The sizes are all 4:3.
constexpr CardRow cardTable[] = {{72, 54, -8}, {68, 51, 7}, {64, 48, 6}, {76, 57, -6}, {60, 45, 10}};

double length(Point v) { return std::hypot(v.x, v.y); }

} // namespace

WelcomeStageSimulation::WelcomeStageSimulation(Clock hostClock, Random random)
    : m_hostClock(std::move(hostClock)), m_random(std::move(random)) {
    if (!m_hostClock)
        m_hostClock = [] {
            return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
        };
    if (!m_random)
        m_random = [engine = std::mt19937_64(std::random_device{}())](double low, double high) mutable {
            // The distribution leaves out its upper bound; moving that bound to the next larger
            // double lets high itself occur.
            return std::uniform_real_distribution<double>(low, std::nextafter(high, high + 1))(engine);
        };
}

void WelcomeStageSimulation::update(double date, bool reduce, Size newSize) {
    reduceMotion = reduce;
    if (newSize.width != size.width || newSize.height != size.height) {
        size = newSize;
        iconCentre = {size.width * 0.5, size.height * 0.5 + 16};
        // Cards are made once, after iconCentre is set, because their first positions depend on
        // it. A later resize only moves the centre, and the next step places the cards around it.
        if (size.width > 0 && cards.empty()) makeCards();
    }
    double dt = 0;
    // A date that runs backwards gives 0 and no step; a stall of 2 s counts as 0.05 s.
    if (lastDate) dt = std::clamp(date - *lastDate, 0.0, maximumStep);
    lastDate = date;
    if (dt > 0) step(dt);
}

std::pair<Point, double> WelcomeStageSimulation::ringPlacement(std::int64_t id) const {
    // Five cards stand 72° apart. With turn 0, card 0 is at 3.5 rad, where the sine is about
    // −0.35: on the far side, about 200 points left of the centre and 19 above it.
    const double theta = 2 * std::numbers::pi * double(id) / 5 + 3.5 + turn;
    const double sine = std::sin(theta);
    // The two radii differ, but at sine 0 both give the same point, so a card crosses from far to
    // near without a jump.
    const double radius = sine > 0 ? ringRadiusNear : ringRadiusFar;
    return {{iconCentre.x + ringRadiusAcross * std::cos(theta), iconCentre.y + ringDrop + sine * radius}, sine};
}

void WelcomeStageSimulation::makeCards() {
    std::vector<Card> made;
    for (std::int64_t k = 0; k < 5; ++k) {
        const CardRow& row = cardTable[k];
        Card card;
        card.id = card.art = k;
        card.size = {row.width, row.height};
        card.restAngle = row.restDegrees * std::numbers::pi / 180;
        // The cards start at 0.25, 0.37, 0.49, 0.61 and 0.73 s.
        card.appearsAt = 0.25 + 0.12 * double(k);
        card.phase = 1.9 * double(k);
        card.angle = card.restAngle - 0.5;
        const auto [point, depth] = ringPlacement(k);
        card.position = card.drawnPosition = point;
        card.depth = depth;
        made.push_back(card);
    }
    cards = std::move(made);
}

double WelcomeStageSimulation::cardScale(const Card& card) {
    // A settled card at rest is drawn at 1.08 when nearest and 0.78 when farthest. The pop spring
    // can swing, so negative values are cut to 0 rather than mirroring the card.
    return (0.93 + 0.15 * card.depth) * std::max(card.pop, 0.0) * (1 + 0.06 * card.lift);
}

bool WelcomeStageSimulation::hits(const Card& card, Point p) {
    const double s = cardScale(card);
    return std::abs(p.x - card.drawnPosition.x) < card.size.width * 0.5 * s + 6 &&
           std::abs(p.y - card.drawnPosition.y) < card.size.height * 0.5 * s + 6;
}

const WelcomeStageSimulation::Card* WelcomeStageSimulation::cardAt(Point p, bool poppedOnly) const {
    // Cards are sorted farthest first, so searching from the back finds the one drawn on top.
    for (auto it = cards.rbegin(); it != cards.rend(); ++it) {
        if (poppedOnly && it->appearsAt > time) continue;
        if (hits(*it, p)) return &*it;
    }
    return nullptr;
}

void WelcomeStageSimulation::step(double dt) {
    time += dt;
    if (!isPressing) {
        const double target = reduceMotion ? 0 : idleTurnSpeed;
        // The exponential form closes the same share of the gap per second whatever the frame
        // rate, so a fling fades smoothly into the idle speed. While pressing, only drag() turns
        // the ring.
        turnSpeed = std::exp(-1.6 * dt) * (turnSpeed - target) + target;
        turn += turnSpeed * dt;
    }
    iconPluffVelocity += (-10 * iconPluffVelocity - 230 * iconPluff) * dt;
    iconPluff = std::clamp(iconPluff + iconPluffVelocity * dt, -0.45, 0.3);

    std::optional<std::int64_t> hovered;
    // The search uses the positions of the last drawn frame, before any card moves in this step.
    if (!isPressing && pointer)
        if (const Card* card = cardAt(*pointer, false)) hovered = card->id;
    for (Card& card : cards) stepCard(card, hovered && *hovered == card.id, dt);
    // Sorting comes after all depths are renewed. It invalidates pointers into the vector as
    // identities, hence the ids.
    std::stable_sort(cards.begin(), cards.end(), [](const Card& a, const Card& b) { return a.depth < b.depth; });

    for (Glint& glint : glints) glint.age += dt;
    std::erase_if(glints, [](const Glint& glint) { return glint.age >= glint.life; });
}

void WelcomeStageSimulation::stepCard(Card& card, bool hovered, double dt) {
    const auto [ringPoint, depth] = ringPlacement(card.id);
    card.depth = depth;

    const double gate = time >= card.appearsAt ? 1 : 0;
    // The target jumps from 0 to 1 at appearsAt. The damping is too weak to stop the spring at 1,
    // so the card overshoots a little and settles back.
    card.popVelocity += (-15 * card.popVelocity + 190 * (gate - card.pop)) * dt;
    card.pop += card.popVelocity * dt;

    const double liftTarget = (draggedID && *draggedID == card.id) ? 1 : hovered ? 0.5 : 0;
    // The cap at 1 keeps a long step from passing the target; at 0.05 s half of the gap is closed.
    card.lift += (liftTarget - card.lift) * std::min(10 * dt, 1.0);

    card.spin += (-2.6 * card.spin + 7 * (card.restAngle - card.angle)) * dt;
    card.angle += card.spin * dt;

    card.velocity.x += (-9 * card.velocity.x - 60 * card.sway.x) * dt;
    card.velocity.y += (-9 * card.velocity.y - 60 * card.sway.y) * dt;
    card.sway.x += card.velocity.x * dt;
    card.sway.y += card.velocity.y * dt;

    card.position = {ringPoint.x + card.sway.x, ringPoint.y + card.sway.y};
    const double bob = reduceMotion ? 0 : 4 * std::sin(0.8 * time + card.phase);
    // The bob goes into the drawn position only, so it never feeds back into the sway spring.
    card.drawnPosition = {card.position.x, card.position.y + bob};
}

void WelcomeStageSimulation::beginDrag(Point p) {
    isPressing = true;
    lastDragX = p.x;
    turnSpeed = 0;
    dragSamples = {{turn, m_hostClock()}};
    if (const Card* card = cardAt(p, true)) {
        draggedID = card->id;
        const double direction = card->depth < 0 ? 1 : -1;
        // Near the front, x changes by −radius × sine per radian, so the inverse makes the card
        // keep pace with the pointer; on the far side the sign flips. At depth 0.8 a move of 10
        // points turns the ring by about −0.058 rad. The floor of 0.45 limits the gearing at the
        // sides, where the sine nears 0.
        dragGearing = direction / (ringRadiusAcross * std::max(0.45, std::abs(card->depth)));
        return;
    }
    draggedID.reset();
    // Without a card the ring turns as if its nearest point were held.
    dragGearing = -1 / ringRadiusAcross;
    if (length({p.x - iconCentre.x, p.y - iconCentre.y}) < iconPressRadius) press();
}

void WelcomeStageSimulation::drag(double x) {
    if (!isPressing) return;
    turn += (x - lastDragX) * dragGearing;
    lastDragX = x;
    if (dragSamples.size() >= 8) dragSamples.erase(dragSamples.begin());
    dragSamples.push_back({turn, m_hostClock()});
}

void WelcomeStageSimulation::endDrag() {
    isPressing = false;
    draggedID.reset();
    if (dragSamples.empty()) return;
    const DragSample last = dragSamples.back();
    // A pointer held still for 0.08 s before the release gives no fling; turnSpeed is still 0 from
    // beginDrag().
    if (m_hostClock() - last.time >= 0.08) return;
    const DragSample* oldest = &last;
    // Samples are in time order, so the first within 0.1 s of the last is the oldest usable one.
    // With times 0.50, 0.56 and 0.62 the speed is measured from 0.56 to 0.62; a turn of 0.3 rad
    // there gives 5 rad/s.
    for (const DragSample& sample : dragSamples)
        if (last.time - sample.time < 0.1) {
            oldest = &sample;
            break;
        }
    const double span = last.time - oldest->time;
    // Shorter spans would divide by almost nothing and give wild speeds.
    if (span > 0.008) turnSpeed = std::clamp((last.turn - oldest->turn) / span, -maximumFlingSpeed, maximumFlingSpeed);
}

void WelcomeStageSimulation::press() {
    iconPluffVelocity -= 3.8;
    spawnGlints(6);
    for (Card& card : cards) {
        const Point d{card.position.x - iconCentre.x, card.position.y - iconCentre.y};
        // The floor of 1 avoids a division by zero for a card at the very centre.
        const double n = std::max(1.0, length(d));
        card.velocity.x += d.x / n * 420;
        card.velocity.y += d.y / n * 260;
        card.spin += m_random(-2.5, 2.5);
    }
}

void WelcomeStageSimulation::spawnGlints(int count) {
    if (reduceMotion) return;
    for (int i = 0; i < count; ++i) {
        const double angle = m_random(0, 2 * std::numbers::pi);
        const double distance = m_random(67, 105);
        Glint glint;
        glint.size = m_random(5, 11);
        glint.life = m_random(0.45, 0.7);
        // Ages start at 0, −0.07, −0.14 and so on, so the glints light up one after another and
        // each still gets its full life.
        glint.age = -0.07 * i;
        glint.position = {iconCentre.x + distance * std::cos(angle), iconCentre.y + 0.9 * distance * std::sin(angle)};
        glints.push_back(glint);
    }
}

} // namespace pluff
