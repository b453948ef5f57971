#pragma once
// The clips table of the footage page: one row per clip entry of the last
// pull, with "Play" and "Export" in each row. A double-click on a recorded
// segment's row plays it; placeholder rows do nothing.

#include "storage/footage_clips.h"

#include <QTableWidget>

#include <vector>

namespace qv {

class FootageClipsTable : public QTableWidget
{
    Q_OBJECT

public:
    explicit FootageClipsTable(QWidget* parent = nullptr);
    // real_count: how many leading entries are recorded segments.
    void show_clips(const std::vector<ClipEntry>& clips, int real_count);

signals:
    void play_requested(int row);
    void export_requested(int row);

private:
    int real_count_ = 0;
};

} // namespace qv
