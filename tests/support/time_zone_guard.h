#pragma once

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "engine/date_time.h"

namespace kelvane::testing {

/// Switches the process to one time zone (a TZ value such as "Europe/Berlin") and back when it goes away.
class TimeZoneGuard {
public:
    explicit TimeZoneGuard(const char* zone)
    {
        if (const char* old = std::getenv("TZ"))
            m_saved = old;
        ::setenv("TZ", zone, 1);
        ::tzset();
        kelvane::LocalTimeZoneChanged();
    }
    ~TimeZoneGuard()
    {
        if (m_saved)
            ::setenv("TZ", m_saved->c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
        kelvane::LocalTimeZoneChanged();
    }
    TimeZoneGuard(const TimeZoneGuard&) = delete;
    TimeZoneGuard& operator=(const TimeZoneGuard&) = delete;

private:
    std::optional<std::string> m_saved;
};

/// The local time of an instant as the C library gives it, as "yyyy.mm.dd hh:mm:ss".
inline std::string LibcLocalText(std::int64_t unixSeconds)
{
    const auto t = static_cast<std::time_t>(unixSeconds);
    std::tm local {};
    if (localtime_r(&t, &local) == nullptr)
        return "localtime_r failed";
    char text[64];
    std::strftime(text, sizeof text, "%Y.%m.%d %H:%M:%S", &local);
    return text;
}

} // namespace kelvane::testing
