/*
 * Fills a table from a list of clips and reports clicks as row numbers. A row number is the index
 * into the list given to the last show_clips(), so the receiver must look it up in that same list.
 * Recorded entries have to come first, because real_count_ marks where they end for double-clicks.
 */
#include "ui/footage/footage_clips_table.h"
#include "ui/widgets/plain_text.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>

namespace qv {

namespace {
// The order is that of the header labels and, up to kResolution, of the texts array below.
// kColumns is the column count, 8.
enum Column { kId, kCamera, kDate, kRange, kDuration, kResolution, kPool, kActions, kColumns };
} // namespace

FootageClipsTable::FootageClipsTable(QWidget* parent) : QTableWidget(0, kColumns, parent)
{
    setObjectName(QStringLiteral("footageClipsTable"));
    setHorizontalHeaderLabels({QStringLiteral("Clip ID"), QStringLiteral("Camera Channel"), QStringLiteral("Date"),
                               QStringLiteral("Time Range"), QStringLiteral("Duration"), QStringLiteral("Resolution"),
                               QStringLiteral("Storage Pool"), QStringLiteral("Actions")});
    QHeaderView* header = horizontalHeader();
    // Sets the mode of every section, so the two exceptions must come after it.
    header->setSectionResizeMode(QHeaderView::Stretch);
    header->setSectionResizeMode(kId, QHeaderView::ResizeToContents);
    header->setSectionResizeMode(kActions, QHeaderView::ResizeToContents);
    verticalHeader()->setVisible(false);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // With real_count_ at 3, rows 0 to 2 play and row 3 is ignored.
    connect(this, &QTableWidget::cellDoubleClicked, this, [this](int row, int) {
        if (row < real_count_)
            emit play_requested(row);
    });
}

void FootageClipsTable::show_clips(const std::vector<ClipEntry>& clips, int real_count)
{
    real_count_ = real_count;
    clearContents();
    setRowCount(static_cast<int>(clips.size()));
    for (int row = 0; row < rowCount(); ++row) {
        const ClipEntry& clip = clips[static_cast<std::size_t>(row)];
        // Indexed by column number, so an entry moved here needs the same move in the enum.
        const QString texts[] = {clip.id, clip.camera, clip.date, clip.time_range, clip.duration, clip.resolution};
        for (int column = kId; column <= kResolution; ++column) {
            auto* item = new QTableWidgetItem(texts[column]);
            if (column != kCamera)
                item->setTextAlignment(Qt::AlignCenter);
            setItem(row, column, item);
        }
        auto* pool = new QTableWidgetItem(clip.is_real ? clip.status : QStringLiteral("Virtual Buffer"));
        pool->setTextAlignment(Qt::AlignCenter);
        pool->setForeground(clip.is_real ? QColor(0x05, 0x96, 0x69) : QColor(0x25, 0x63, 0xEB));
        if (clip.is_real)
            pool->setToolTip(
                plain_tooltip(QStringLiteral("Physical File Location:\n") + QString::fromStdString(clip.file_path.string())));
        setItem(row, kPool, pool);

        auto* actions = new QWidget(this);
        auto* buttons = new QHBoxLayout(actions);
        buttons->setContentsMargins(4, 0, 4, 0);
        auto* play = new QPushButton(QStringLiteral("Play"), actions);
        play->setObjectName(QStringLiteral("footageRowPlayButton"));
        auto* save = new QPushButton(QStringLiteral("Export"), actions);
        save->setObjectName(QStringLiteral("footageRowExportButton"));
        buttons->addWidget(play);
        buttons->addWidget(save);
        // The row is captured by value and stays fixed for the life of the button, so sorting or
        // moving rows would break its link to the clip.
        connect(play, &QPushButton::clicked, this, [this, row] { emit play_requested(row); });
        connect(save, &QPushButton::clicked, this, [this, row] { emit export_requested(row); });
        // The table takes ownership, and a widget already in the cell is deleted.
        setCellWidget(row, kActions, actions);
    }
}

} // namespace qv
