#pragma once
// Moments shared by the naming tests.

#include "PluffCore/Naming/DateParts.h"

#include <chrono>

namespace pluff::test {

// A wall-clock reading in UTC.
inline Instant utcInstant(int year, unsigned month, unsigned day, int hour = 0, int minute = 0) {
    using namespace std::chrono;
    return sys_days{std::chrono::year{year} / std::chrono::month{month} / std::chrono::day{day}} + hours{hour} +
           minutes{minute};
}

} // namespace pluff::test
