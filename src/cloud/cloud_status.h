#pragma once
// The cloud engine's connection status: the one list of states the engine
// reports and the cloud page draws.

#include <QString>

namespace qv {

enum class CloudStatus {
    Offline,  // the gateway did not take the last run; events wait in the outbox
    Synced,   // the last run went through
    Syncing,  // a sync run has started (announced, never held)
    Disabled, // sync is switched off
    NotConfigured, // no gateway address or no key of the site's own yet: nothing is sent
    Failed,   // the local outbox could not be read or marked; nothing is known to be sent
};

// The lower-case word of a status, for log lines and test messages.
QString cloud_status_word(CloudStatus status);

} // namespace qv
