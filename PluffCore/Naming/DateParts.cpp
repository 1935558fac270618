/*
 * Turns an instant into zero-padded date texts for a named time zone, using an ICU calendar cached
 * per thread. DateParts::of sets that calendar to the instant, reads its fields and formats them.
 * When the calendar cannot be made or read, the fields are all zero, giving "0000", "00", "00" and
 * "0000".
 */
#include "PluffCore/Naming/DateParts.h"

#include <unicode/gregocal.h>
#include <unicode/timezone.h>

#include <cstdio>
#include <memory>

namespace pluff {

TimeZone TimeZone::current() {
    std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createDefault());
    icu::UnicodeString id;
    zone->getID(id);
    TimeZone result;
    // toUTF8String appends, so an identifier already there would otherwise stay in front.
    result.identifier.clear();
    id.toUTF8String(result.identifier);
    if (result.identifier.empty()) result.identifier = "UTC";
    return result;
}

namespace {

// Making a calendar loads its zone's rules; each thread keeps the last one it made.
icu::Calendar* calendarFor(const std::string& identifier) {
    // setTime changes the calendar, so threads must not share one.
    thread_local std::string cachedIdentifier;
    thread_local std::unique_ptr<icu::Calendar> cached;
    if (!cached || cachedIdentifier != identifier) {
        UErrorCode status = U_ZERO_ERROR;
        icu::TimeZone* zone = icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(identifier));
        auto calendar = std::make_unique<icu::GregorianCalendar>(zone, status);   // adopts the zone
        // Returning before the cache is touched leaves the previous calendar and its identifier
        // paired.
        if (U_FAILURE(status)) return nullptr;
        cached = std::move(calendar);
        cachedIdentifier = identifier;
    }
    return cached.get();
}

} // namespace

DateParts DateParts::of(Instant date, const TimeZone& timeZone) {
    long year = 0, month = 0, day = 0, hour = 0, minute = 0;
    if (icu::Calendar* calendar = calendarFor(timeZone.identifier)) {
        UErrorCode status = U_ZERO_ERROR;
        // Floor keeps instants before 1970 on the right side: half a millisecond before the epoch
        // becomes -1, not 0, so in UTC it stays in 1969.
        const auto millis = std::chrono::floor<std::chrono::milliseconds>(date.time_since_epoch()).count();
        calendar->setTime(UDate(millis), status);
        year = calendar->get(UCAL_YEAR, status);
        // ICU counts months from 0, so January becomes 1.
        month = calendar->get(UCAL_MONTH, status) + 1;
        day = calendar->get(UCAL_DATE, status);
        hour = calendar->get(UCAL_HOUR_OF_DAY, status);
        minute = calendar->get(UCAL_MINUTE, status);
        // ICU calls leave a failed status standing, so one check covers them all.
        if (U_FAILURE(status)) year = month = day = hour = minute = 0;
    }

    char buffer[32];
    DateParts parts;
    std::snprintf(buffer, sizeof buffer, "%04ld", year);
    parts.year = buffer;
    std::snprintf(buffer, sizeof buffer, "%02ld", month);
    parts.month = buffer;
    std::snprintf(buffer, sizeof buffer, "%02ld", day);
    parts.day = buffer;
    // Hour and minute are joined: 9:05 gives "0905".
    std::snprintf(buffer, sizeof buffer, "%02ld%02ld", hour, minute);
    parts.time = buffer;
    return parts;
}

} // namespace pluff
