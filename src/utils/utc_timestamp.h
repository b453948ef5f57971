#pragma once
// UTC time stamps as stored in the settings and the outbox.

#include <QDateTime>

#include <string>

namespace qv {

// A moment in UTC, ISO 8601 with microseconds and offset:
// "2026-12-16T10:29:35.123000+00:00". With drop_zero_fraction a moment on a
// whole second has no fraction ("2026-12-16T10:29:35+00:00").
std::string utc_iso_timestamp(const QDateTime& moment, bool drop_zero_fraction = false);

} // namespace qv
