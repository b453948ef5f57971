// AnalyticsHub's table: columns, filtering and rendering of the cached rows.

#include "ui/analytics/analytics_hub.h"

#include "ui/evidence/evidence_button.h"
#include "ui/widgets/numeric_table_item.h"
#include "utils/time_format.h"

#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>

#include <algorithm>

namespace qv {
namespace {

constexpr std::array<int, 11> kColumnWidths{95, 180, 150, 105, 105, 120, 125, 125, 125, 210, kEvidenceColumnWidth};
constexpr int kNameColumn = 1;
constexpr int kStatusColumn = 8;
constexpr const char* kAttendanceProperty = "attendanceId";

const QString& demo_tooltip()
{
    static const QString text = QStringLiteral("Demonstration row: sample figures, not from the attendance ledger");
    return text;
}

QTableWidgetItem* duration_item(std::int64_t seconds)
{
    const std::int64_t shown = std::max<std::int64_t>(0, seconds);
    return new NumericTableWidgetItem(QString::fromStdString(format_seconds(shown)), static_cast<double>(shown));
}

QTableWidgetItem* time_item(const std::string& text)
{
    return new NumericTableWidgetItem(QString::fromStdString(text), seconds_of_day(text));
}

// The status cell: the page's words for the demonstration states, the
// ledger's own text (in grey) for everything else. On the dark theme's table
// the same hues come lighter, so they stay readable.
QTableWidgetItem* status_item(const std::string& status, bool dark_surface)
{
    QString text;
    const char* colour = nullptr;
    switch (row_state(status)) {
    case RowState::Present:
        text = QStringLiteral("● Active");
        colour = dark_surface ? "#4ADE80" : "#15803D";
        break;
    case RowState::OnBreak:
        text = QStringLiteral("● Idle / Dwell");
        colour = dark_surface ? "#FBBF24" : "#B45309";
        break;
    case RowState::Flagged:
        text = QStringLiteral("▲ Alert / Breach");
        colour = dark_surface ? "#F87171" : "#B91C1C";
        break;
    case RowState::Other:
        text = QString::fromStdString(status);
        colour = dark_surface ? "#94A3B8" : "#475569";
        break;
    }
    auto* item = new QTableWidgetItem(text);
    item->setForeground(QColor(QLatin1String(colour)));
    item->setTextAlignment(Qt::AlignCenter);
    return item;
}

} // namespace

void AnalyticsHub::_build_table()
{
    table_ = new QTableWidget(0, static_cast<int>(kColumnWidths.size()), this);
    table_->setObjectName(QStringLiteral("analyticsTable"));
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setAlternatingRowColors(true);
    table_->verticalHeader()->setVisible(false);
    QHeaderView* header = table_->horizontalHeader();
    for (int column = 0; column < static_cast<int>(kColumnWidths.size()); ++column) {
        header->setSectionResizeMode(column, QHeaderView::Interactive);
        table_->setColumnWidth(column, kColumnWidths[static_cast<std::size_t>(column)]);
    }
    header->setSectionResizeMode(kNameColumn, QHeaderView::Stretch);
    header->setStretchLastSection(false);
    table_->setStyleSheet(evidence_cell_style());
    // No sort column until the operator clicks one: rows keep the ledger's order.
    header->setSortIndicator(-1, Qt::AscendingOrder);
}

void AnalyticsHub::_render_table()
{
    const RowFilter filter = _current_filter();
    std::vector<const AnalyticsRow*> kept;
    kept.reserve(rows_.size());
    for (const AnalyticsRow& row : rows_)
        if (row_matches(row, filter))
            kept.push_back(&row);

    // The theme sets the table's text colour: light text means a dark surface.
    const bool dark_surface = table_->palette().color(QPalette::Text).lightness() > 128;
    table_->setSortingEnabled(false);
    table_->setUpdatesEnabled(false);
    table_->clearContents();
    table_->setRowCount(static_cast<int>(kept.size()));
    for (int r = 0; r < static_cast<int>(kept.size()); ++r) {
        const AnalyticsRow& row = *kept[static_cast<std::size_t>(r)];
        const std::array<QTableWidgetItem*, 11> items{
            new NumericTableWidgetItem(QString::fromStdString(row.id), id_sort_value(row.id)),
            new QTableWidgetItem(QString::fromStdString(row.name)),
            new QTableWidgetItem(QString::fromStdString(row.dept)),
            time_item(row.first_seen),
            time_item(row.last_seen),
            duration_item(row.active_sec),
            duration_item(row.primary_sec),
            duration_item(row.secondary_sec),
            status_item(row.status, dark_surface),
            new QTableWidgetItem(QString::fromStdString(row.location)),
            new QTableWidgetItem(),
        };
        for (int column = 0; column < static_cast<int>(items.size()); ++column) {
            QTableWidgetItem* item = items[static_cast<std::size_t>(column)];
            if (row.demo)
                item->setToolTip(demo_tooltip());
            table_->setItem(r, column, item); // the table owns the item
        }
        if (row.demo) {
            // Discreet: the name in italics, the tooltip says why.
            QFont italic = items[kNameColumn]->font();
            italic.setItalic(true);
            items[kNameColumn]->setFont(italic);
            items[0]->setData(Qt::UserRole, true);
        }
        _show_evidence_action(r, row);
    }
    table_->setSortingEnabled(true);
    table_->setUpdatesEnabled(true);
}

void AnalyticsHub::_show_evidence_action(int table_row, const AnalyticsRow& row)
{
    if (table_->isColumnHidden(kEvidenceColumn)) {
        table_->removeCellWidget(table_row, kEvidenceColumn);
        return;
    }
    // The live tick renders every 2.5 s: the button stays and only learns its
    // new row, so a click in progress is not lost.
    auto* evidence = qobject_cast<QPushButton*>(table_->cellWidget(table_row, kEvidenceColumn));
    if (!evidence) {
        evidence = make_evidence_button(table_);
        // The dialog opens from the event loop, not inside the click: the
        // tick may re-render the table (and drop this button) while it is open.
        connect(evidence, &QPushButton::clicked, this, [this, evidence] {
            const qint64 attendance_id = evidence->property(kAttendanceProperty).toLongLong();
            QTimer::singleShot(0, this, [this, attendance_id] { _open_evidence(attendance_id); });
        });
        table_->setCellWidget(table_row, kEvidenceColumn, evidence);
    }
    evidence->setProperty(kAttendanceProperty, QVariant::fromValue<qint64>(row.attendance_id.value_or(0)));
    set_evidence_available(*evidence, row.has_evidence);
}

} // namespace qv
