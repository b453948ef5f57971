/*
 * Gives the protocol formatter a moment as UTC milliseconds plus that moment's own offset, and
 * replaces an implausible system zone name with "UTC".
 */
#include "database/event_time.h"

#include "protocol/instant.h"

#include <QTimeZone>

namespace qv {

std::string occurred_at_text(const QDateTime& moment)
{
    return protocol::format_instant({moment.toMSecsSinceEpoch(), moment.offsetFromUtc()});
}

std::string site_time_zone()
{
    const std::string name = QTimeZone::systemTimeZoneId().toStdString();
    return protocol::plausible_time_zone(name) ? name : std::string("UTC");
}

} // namespace qv
