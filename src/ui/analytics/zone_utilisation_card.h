#pragma once
// The analytics page's "Top Zone Dwell & Capacity Utilization" card: for each
// of the mode's four top zones, the name and a note above a thin bar at the
// zone's percentage. User-interface thread only.

#include <QFrame>

#include <string_view>

class QProgressBar;
class QVBoxLayout;

namespace qv {

class ZoneUtilisationCard : public QFrame
{
    Q_OBJECT

public:
    explicit ZoneUtilisationCard(QWidget* parent = nullptr);

    // Rebuilds the rows with the zones of a mode.
    void show_mode(std::string_view mode_id);

    // The bars, top to bottom (for tests and screenshots).
    QList<QProgressBar*> bars() const;

private:
    QVBoxLayout* rows_layout_;
    QWidget* rows_ = nullptr;
};

} // namespace qv
