/*
 * Draws the random traits of a burst once and afterwards computes each particle's place from those
 * traits and the elapsed time. Since a pose depends on no earlier pose, frames may be skipped or
 * asked for in any order. The caller owns the random source, and making particles advances it.
 */
#include "Pluff/ImageList/SaveConfetti.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace pluff {

namespace {

double uniform(ConfettiRandom& random, double low, double high) {
    return std::uniform_real_distribution<double>(low, high)(random);
}

} // namespace

// Entry 3 is the base colour itself; those before it are paler and brighter, those after it
// darker. Saturation 0.8 and brightness 0.9 give 0.28 and, capped from 1.035, 1.0 in entry 0.
std::array<ConfettiHSB, 7> confettiPalette(const ConfettiHSB& base) {
    static constexpr std::array<std::array<double, 2>, 7> factors{{
        {0.35, 1.15}, {0.6, 1.1}, {0.85, 1.05}, {1.0, 1.0}, {1.0, 0.85}, {1.0, 0.7}, {1.0, 0.55},
    }};
    std::array<ConfettiHSB, 7> colors;
    for (std::size_t i = 0; i < factors.size(); ++i) {
        colors[i] = {base.hue, std::min(1.0, base.saturation * factors[i][0]),
                     std::min(1.0, base.brightness * factors[i][1])};
    }
    return colors;
}

// The order of the draws is part of the result: moving one changes every burst made from a given
// seed. A rectangle takes one draw more than a circle for its size.
std::vector<ConfettiParticle> makeConfettiParticles(ConfettiRandom& random) {
    constexpr double pi = std::numbers::pi;
    std::vector<ConfettiParticle> particles;
    particles.reserve(confettiParticleCount);
    for (int i = 0; i < confettiParticleCount; ++i) {
        ConfettiParticle p;
        // With y downward, −90° is straight up, so the launch fans out up to 60° to either side of
        // it.
        const double angle = uniform(random, -150, -30) * pi / 180;
        const double speed = uniform(random, 380, 720);
        p.shape = std::uniform_int_distribution<int>(0, 1)(random) == 0 ? ConfettiParticle::Shape::rectangle
                                                                        : ConfettiParticle::Shape::circle;
        if (p.shape == ConfettiParticle::Shape::circle) {
            p.width = p.height = uniform(random, 4, 7);
        } else {
            p.width = uniform(random, 5, 9);
            p.height = p.width * uniform(random, 0.45, 0.8);
        }
        // The range must match the seven palette entries this number indexes.
        p.colorIndex = std::uniform_int_distribution<int>(0, 6)(random);
        p.velocityX = std::cos(angle) * speed;
        p.velocityY = std::sin(angle) * speed;
        p.initialRotation = uniform(random, 0, 2 * pi);
        p.spin = uniform(random, -10, 10);
        p.wobbleRate = uniform(random, 8, 16);
        p.wobblePhase = uniform(random, 0, 2 * pi);
        particles.push_back(p);
    }
    return particles;
}

double confettiOpacity(double t) {
    const double p = t / confettiLifetime;
    if (p < 0.6) return 1;
    // At 1.76 s p is 0.8, which gives 1 − 0.2 / 0.4 = 0.5.
    return std::max(0.0, 1 - (p - 0.6) / 0.4);
}

std::optional<ConfettiPose> confettiPose(const ConfettiParticle& particle, double originX, double originY, double t) {
    if (t < 0 || t > confettiLifetime) return std::nullopt;
    // This is the integral of e^(−1.8t), so launch speed alone carries a particle at most speed /
    // 1.8: 400 points for 720. The fall below is not damped.
    const double drag = (1 - std::exp(-1.8 * t)) / 1.8;
    const double drop = 450 * t * t;
    ConfettiPose pose;
    pose.opacity = confettiOpacity(t);
    pose.x = originX + particle.velocityX * drag;
    pose.y = originY + particle.velocityY * drag + drop;
    pose.rotation = particle.spin * t + particle.initialRotation;
    // The cosine's size narrows and widens the particle like a turning piece of paper; the floor
    // keeps it visible when edge-on.
    pose.scaleX = std::max(std::abs(std::cos(particle.wobbleRate * t + particle.wobblePhase)), 0.15);
    return pose;
}

} // namespace pluff
