#pragma once
// Sets the process's time zone (TZ) for a test's life and puts the previous
// one back; Qt and the C library follow it after tzset().

#include <QByteArray>
#include <QtGlobal>

#include <ctime>
#include <optional>

namespace qv::test {

class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const char* zone)
    {
        if (qEnvironmentVariableIsSet("TZ"))
            previous_ = qgetenv("TZ");
        qputenv("TZ", zone);
        tzset();
    }
    ~ScopedTimeZone()
    {
        if (previous_)
            qputenv("TZ", *previous_);
        else
            qunsetenv("TZ");
        tzset();
    }
    ScopedTimeZone(const ScopedTimeZone&) = delete;
    ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

private:
    std::optional<QByteArray> previous_;
};

} // namespace qv::test
