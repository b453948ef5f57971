#pragma once
// The program without a window (the service): the stored sector mode's
// cameras are analysed, recorded and written to the ledger, and the cloud
// engine started by start-up keeps syncing, until SIGINT or SIGTERM. Then
// every camera stops the way closing the window stops it (each recorder
// closes and indexes its chunk) and the run ends with the event loop's code.

namespace qv {

class DatabaseManager;
class StorageManager;

// Runs the event loop of the existing application object.
int run_headless(DatabaseManager& db, StorageManager& storage);

} // namespace qv
