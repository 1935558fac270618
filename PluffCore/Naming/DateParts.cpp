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
    result.identifier.clear();
    id.toUTF8String(result.identifier);
    if (result.identifier.empty()) result.identifier = "UTC";
    return result;
}

DateParts DateParts::of(Instant date, const TimeZone& timeZone) {
    UErrorCode status = U_ZERO_ERROR;
    icu::TimeZone* zone = icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(timeZone.identifier));
    icu::GregorianCalendar calendar(zone, status);   // adopts the zone
    const auto millis = std::chrono::floor<std::chrono::milliseconds>(date.time_since_epoch()).count();
    calendar.setTime(UDate(millis), status);
    long year = calendar.get(UCAL_YEAR, status);
    long month = calendar.get(UCAL_MONTH, status) + 1;
    long day = calendar.get(UCAL_DATE, status);
    long hour = calendar.get(UCAL_HOUR_OF_DAY, status);
    long minute = calendar.get(UCAL_MINUTE, status);
    if (U_FAILURE(status)) year = month = day = hour = minute = 0;

    char buffer[32];
    DateParts parts;
    std::snprintf(buffer, sizeof buffer, "%04ld", year);
    parts.year = buffer;
    std::snprintf(buffer, sizeof buffer, "%02ld", month);
    parts.month = buffer;
    std::snprintf(buffer, sizeof buffer, "%02ld", day);
    parts.day = buffer;
    std::snprintf(buffer, sizeof buffer, "%02ld%02ld", hour, minute);
    parts.time = buffer;
    return parts;
}

} // namespace pluff
