#pragma once
// The footage monitor's pictures: a recorded frame with the playback bars,
// or the standby screen where no recorded frame covers the position. Drawn
// anew for every position, for the page and for the full-screen viewer.

#include <QImage>
#include <QSize>
#include <QString>
#include <opencv2/core/mat.hpp>

namespace qv {

struct MonitorCaption {
    QString camera;          // the segment's camera, or the camera box's text on standby
    bool full_screen = false;
    bool playing = false;
    double speed = 1.0;
    QString date;            // the date field, YYYY-MM-DD
    int position = 0;        // seconds after midnight
    QString pool_name;       // the archive folder's name
    QString archive_folder;  // its path
    bool pull_found_real = false;
};

// The page's and the viewer's drawing size: at least 640 x 360.
QSize monitor_picture_size(QSize area);

QImage recorded_picture(const cv::Mat& frame, QSize size, const MonitorCaption& caption);
QImage standby_picture(QSize size, const MonitorCaption& caption);

} // namespace qv
