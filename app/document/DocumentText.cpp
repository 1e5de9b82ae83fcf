/*
 * Project documents go to text through toJson, the pretty printer and a pass that escapes slashes;
 * they come back through the JSON parser and fromJson. The date functions stand apart from that
 * path and convert between clock instants and fixed-width text using UTC calendar calls, so the
 * local time zone has no influence. They report an unusable date as nullopt, whereas encode and
 * decode throw.
 */
#include "app/document/DocumentText.h"

#include <ctime>

#include "app/bridge/JsonRead.h"

namespace corvinelle::document {

namespace {

using Clock = ProjectDocument::Clock;

// Fills the field from its last digit backwards, so short values get leading zeros: 5 at width 2
// gives "05". The value must not be negative and the width must not exceed the 20-character
// buffer; digits beyond the width are dropped.
void appendDigits(std::string& out, long long value, int width) {
    char digits[20];
    for (int i = width - 1; i >= 0; --i) {
        digits[i] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
    out.append(digits, static_cast<std::size_t>(width));
}

// Reads `count` ASCII digits at `at`, or -1.
int readDigits(std::string_view text, std::size_t at, std::size_t count) {
    // There is no bounds check: the caller must have made sure that the text reaches at + count. A
    // sign or a space counts as a non-digit.
    int value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        const char c = text[i];
        if (c < '0' || c > '9') return -1;
        value = value * 10 + (c - '0');
    }
    return value;
}

// 2000 and 2024 are leap years, 1900 is not.
bool isLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// The month must already be known to be 1 to 12, since it indexes the table.
int daysInMonth(int year, int month) {
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && isLeapYear(year) ? 29 : days[month - 1];
}

}  // namespace

std::optional<std::string> formatDocumentDate(Clock::time_point time) {
    // Floored, so an instant before 1970 with a fraction does not round up to the next second.
    const auto secs = std::chrono::floor<std::chrono::seconds>(time.time_since_epoch()).count();
    const auto t = static_cast<std::time_t>(secs);
    std::tm parts{};
    if (gmtime_r(&t, &parts) == nullptr) return std::nullopt;
    // tm_year counts from 1900; widening it before the addition avoids int overflow for extreme
    // years.
    const long long year = static_cast<long long>(parts.tm_year) + 1900;
    if (year < 0 || year > 9999) return std::nullopt;  // a four-digit year reads back
    std::string out;
    out.reserve(20);
    appendDigits(out, year, 4);
    out += '-';
    appendDigits(out, parts.tm_mon + 1, 2);
    out += '-';
    appendDigits(out, parts.tm_mday, 2);
    out += 'T';
    appendDigits(out, parts.tm_hour, 2);
    out += ':';
    appendDigits(out, parts.tm_min, 2);
    out += ':';
    appendDigits(out, parts.tm_sec, 2);
    out += 'Z';
    return out;
}

std::optional<Clock::time_point> parseDocumentDate(std::string_view text) {
    // 2024-05-01T10:00:00Z or 2024-05-01T12:00:00+02:00
    if (text.size() != 20 && text.size() != 25) return std::nullopt;
    // The length check above makes these fixed positions valid, as well as index 19 and the offset
    // fields read later.
    if (text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' || text[16] != ':') {
        return std::nullopt;
    }
    const int year = readDigits(text, 0, 4);
    const int month = readDigits(text, 5, 2);
    const int day = readDigits(text, 8, 2);
    const int hour = readDigits(text, 11, 2);
    const int minute = readDigits(text, 14, 2);
    const int second = readDigits(text, 17, 2);
    // The month is tested before daysInMonth is called, and short-circuiting keeps a bad month
    // from reaching its table. The lower bounds also catch the -1 of readDigits. A leap second
    // written as 60 is refused.
    if (year < 0 || month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month) || hour < 0 ||
        hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59) {
        return std::nullopt;
    }
    long long offsetSecs = 0;
    if (text.size() == 20) {
        if (text[19] != 'Z') return std::nullopt;
    } else {
        const char sign = text[19];
        if ((sign != '+' && sign != '-') || text[22] != ':') return std::nullopt;
        const int offsetHours = readDigits(text, 20, 2);
        const int offsetMinutes = readDigits(text, 23, 2);
        if (offsetHours < 0 || offsetHours > 23 || offsetMinutes < 0 || offsetMinutes > 59) return std::nullopt;
        // The sign covers hours and minutes together: "-05:30" gives -(5 * 60 + 30) * 60 = -19800.
        offsetSecs = (offsetHours * 60LL + offsetMinutes) * 60LL * (sign == '+' ? 1 : -1);
    }
    // std::tm counts years from 1900 and months from 0, so May 2024 is 124 and 4.
    std::tm parts{};
    parts.tm_year = year - 1900;
    parts.tm_mon = month - 1;
    parts.tm_mday = day;
    parts.tm_hour = hour;
    parts.tm_min = minute;
    parts.tm_sec = second;
    // The fields are checked above, so timegm cannot fail; its -1 is then a real instant
    // (1969-12-31T23:59:59Z), not an error.
    const long long local = static_cast<long long>(timegm(&parts));
    const long long secs = local - offsetSecs;  // 12:00+02:00 is 10:00Z
    // The clock counts nanoseconds in 64 bits: roughly the years 1678 to 2261.
    constexpr auto maxSecs = std::chrono::floor<std::chrono::seconds>(Clock::duration::max()).count();
    // Both limits round toward zero, so every whole second between them fits the clock. The
    // comparison has to come before the cast, whose multiplication could overflow: the year 1600
    // passes the field checks but is refused here.
    constexpr auto minSecs = std::chrono::ceil<std::chrono::seconds>(Clock::duration::min()).count();
    if (secs > maxSecs || secs < minSecs) return std::nullopt;
    return Clock::time_point(std::chrono::duration_cast<Clock::duration>(std::chrono::seconds(secs)));
}

std::string encode(const ProjectDocument& document) {
    std::string text = bridge::encodePretty(toJson(document), 2);
    // A '/' can only stand inside a string in JSON text, so escaping every one is safe.
    std::string escaped;
    // The extra eighth is only a guess at the room for backslashes; the string grows if there are
    // more slashes.
    escaped.reserve(text.size() + text.size() / 8);
    for (const char c : text) {
        if (c == '/') escaped += '\\';
        escaped += c;
    }
    return escaped;
}

// No step undoes the slash escaping, because a JSON parser reads "\/" as "/" by itself.
ProjectDocument decode(std::string_view text, const IsVideo& isVideo) {
    return fromJson(bridge::parseJson(text), isVideo);
}

}  // namespace corvinelle::document
