/*
 * Writes a moment as UTC text with a fixed "+00:00" offset.
 */
#include "utils/utc_timestamp.h"

namespace qv {

std::string utc_iso_timestamp(const QDateTime& moment, bool drop_zero_fraction)
{
    const QDateTime utc = moment.toUTC();
    if (drop_zero_fraction && utc.time().msec() == 0)
        return utc.toString("yyyy-MM-ddTHH:mm:ss").toStdString() + "+00:00";
    // The added "000" pads milliseconds to microseconds: .123 becomes .123000.
    return utc.toString("yyyy-MM-ddTHH:mm:ss.zzz").toStdString() + "000+00:00";
}

} // namespace qv
