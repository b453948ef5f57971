#pragma once
// The moment an event happened, as the sync contract carries it: ISO 8601
// with the site's UTC offset at that moment, and the site's time zone name.

#include <QDateTime>

#include <string>

namespace qv {

std::string occurred_at_text(const QDateTime& moment);
// The zone the workstation runs in ("Europe/Berlin"); "UTC" when the system names none.
std::string site_time_zone();

} // namespace qv
