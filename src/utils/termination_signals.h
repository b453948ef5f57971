#pragma once
// SIGINT and SIGTERM (Ctrl+C, a desktop session logging out, a service
// manager) end the program the way closing the main window does: the event
// loop is asked to quit and the normal shut-down runs.

#include <QObject>

namespace qv {

class TerminationSignals : public QObject {
    Q_OBJECT
public:
    // Installs the handlers; only one instance may exist at a time.
    explicit TerminationSignals(QObject* parent = nullptr);
    ~TerminationSignals() override;

signals:
    void termination_requested(int signal_number);

private:
    void _on_readable();
    int read_fd_ = -1;
};

} // namespace qv
