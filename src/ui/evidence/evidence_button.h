#pragma once
// The "Evidence" action as the timesheet, the ID card and the analytics
// table show it: one wording, one look; disabled, with the reason in its
// tooltip, for a row without evidence (older rows, demonstration cameras,
// manual changes).

class QPushButton;
class QString;
class QWidget;

namespace qv {

QPushButton* make_evidence_button(QWidget* parent);
void set_evidence_available(QPushButton& button, bool available);
// For a table that shows the button in a cell: a compact look that fits the row.
const QString& evidence_cell_style();
// The width of such a column.
inline constexpr int kEvidenceColumnWidth = 104;

} // namespace qv
