#pragma once
// Moments, time zones and the four date texts that file names and text tags share.
//
// A moment is a std::chrono::system_clock::time_point (`Instant`). A time zone is named by its
// IANA identifier ("Europe/Paris", "UTC") or a fixed offset in ICU's custom form ("GMT+05:30");
// an identifier ICU does not know behaves as UTC. Dates are broken into parts in the Gregorian
// calendar of that zone (ICU). Every function here may run on any thread.

#include <chrono>
#include <string>

namespace pluff {

using Instant = std::chrono::system_clock::time_point;

struct TimeZone {
    std::string identifier = "UTC";

    static TimeZone utc() { return {}; }
    // The host's zone ($TZ, else /etc/localtime).
    static TimeZone current();

    bool operator==(const TimeZone&) const = default;
};

// The date texts of one moment in one zone: `year` "%04ld", `month` and `day` "%02ld", and `time`
// the hour (0–23) and minute as "%02ld%02ld". 5 March 2024 at 09:07 → "2024", "03", "05", "0907".
struct DateParts {
    std::string year;
    std::string month;
    std::string day;
    std::string time;

    static DateParts of(Instant date, const TimeZone& timeZone);
    // `year`-`month`-`day` ("2024-03-05"), the value of the date tokens and tags.
    std::string date() const { return year + "-" + month + "-" + day; }

    bool operator==(const DateParts&) const = default;
};

} // namespace pluff
