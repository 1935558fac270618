#pragma once
// The confetti of a finished export as numbers: 64 particles drawn from a random source, the seven
// colours made from the accent colour, and where each particle is t seconds after the burst. Every
// position is a closed formula of the elapsed time (launch speed damped by drag, gravity, a spin
// and a flip), so nothing is simulated step by step. Any thread.

#include <array>
#include <cstdint>
#include <optional>
#include <random>
#include <vector>

namespace pluff {

inline constexpr int confettiParticleCount = 64;
// A burst is drawn for this long (seconds), fading over the last 40 %…
inline constexpr double confettiLifetime = 2.2;
// …and forgotten this long after it started.
inline constexpr double confettiRemovalDelay = 2.3;

struct ConfettiParticle {
    enum class Shape { rectangle, circle };
    double velocityX = 0; // points per second, y downward
    double velocityY = 0;
    double width = 0;
    double height = 0;
    int colorIndex = 0; // into the burst's palette
    Shape shape = Shape::rectangle;
    double initialRotation = 0; // radians
    double spin = 0;            // radians per second
    double wobbleRate = 0;      // radians per second
    double wobblePhase = 0;     // radians
};

struct ConfettiHSB {
    double hue = 0; // 0…1
    double saturation = 0;
    double brightness = 0;
};

// The seven colours of a burst: the base hue, saturation and brightness scaled (each at most 1).
std::array<ConfettiHSB, 7> confettiPalette(const ConfettiHSB& base);

using ConfettiRandom = std::mt19937_64;
// The particles of one burst, each drawn in the order: angle, speed, shape, size, colour, spin…
std::vector<ConfettiParticle> makeConfettiParticles(ConfettiRandom& random);

// Opacity of a burst at t seconds: 1 until 60 % of its life, then down to 0 at its end.
double confettiOpacity(double t);

struct ConfettiPose {
    double x = 0;
    double y = 0;
    double rotation = 0; // radians
    double scaleX = 1;   // the flip: never below 0.15
    double opacity = 1;
};
// Where a particle launched from (originX, originY) is at t seconds; none when the burst is not
// drawn (before it starts or after its life).
std::optional<ConfettiPose> confettiPose(const ConfettiParticle& particle, double originX, double originY, double t);

} // namespace pluff
