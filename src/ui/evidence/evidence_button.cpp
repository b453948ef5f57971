/*
 * Makes the "Evidence" button and keeps its enabled state and its tooltip in step, so each place
 * that shows it words it alike.
 */
#include "ui/evidence/evidence_button.h"

#include <QPushButton>

namespace qv {

QPushButton* make_evidence_button(QWidget* parent)
{
    auto* button = new QPushButton(QStringLiteral("Evidence"), parent);
    button->setObjectName(QStringLiteral("evidenceButton"));
    // The button starts disabled; the caller enables it once it knows that the row has evidence.
    set_evidence_available(*button, false);
    return button;
}

void set_evidence_available(QPushButton& button, bool available)
{
    button.setEnabled(available);
    button.setToolTip(available ? QStringLiteral("The face picture, the figures and the footage of this row's "
                                                 "clock-in and clock-outs")
                                : QStringLiteral("No evidence: this row was not written by a camera clock event"));
}

const QString& evidence_cell_style()
{
    // Built on the first call and kept, so the returned reference stays valid. The selector
    // matches the object name given in make_evidence_button.
    static const QString sheet = QStringLiteral("QPushButton#evidenceButton { padding: 1px 8px; margin: 2px 4px; "
                                                "font-size: 11px; font-weight: 700; }");
    return sheet;
}

} // namespace qv
