#pragma once
// The main window of this build: it seeds the demonstration cameras, runs
// every active camera of the stored mode (recording and feeding the ledger)
// and shows the active mode. The navigation and live pages replace it.

#include <QMainWindow>

namespace qv {

class DatabaseManager;
class MultiStreamManager;

class PlaceholderMainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit PlaceholderMainWindow(DatabaseManager& db, QWidget* parent = nullptr);
    MultiStreamManager& stream_manager() { return *stream_manager_; }

protected:
    // Closing stops every camera: each recorder finalises and indexes its chunk.
    void closeEvent(QCloseEvent* event) override;

private:
    MultiStreamManager* stream_manager_; // child of this window
};

} // namespace qv
