/*
 * Turns a status value into the fixed lower-case word for it, with no state of its own.
 */
#include "cloud/cloud_status.h"

namespace qv {

QString cloud_status_word(CloudStatus status)
{
    switch (status) {
    case CloudStatus::Offline:
        return QStringLiteral("offline");
    case CloudStatus::Synced:
        return QStringLiteral("synced");
    case CloudStatus::Syncing:
        return QStringLiteral("syncing");
    case CloudStatus::Disabled:
        return QStringLiteral("disabled");
    case CloudStatus::NotConfigured:
        return QStringLiteral("not configured");
    case CloudStatus::Failed:
        return QStringLiteral("failed");
    }
    // A value outside the enumerators falls through the switch and also reads as offline.
    return QStringLiteral("offline");
}

} // namespace qv
