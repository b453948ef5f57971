#pragma once
// The learner studio's capture checklist: the progress bar and "{n} / 5
// Poses", and one row per pose target with its title, instruction,
// thumbnail and status ("Pending", or "Done" in green once captured).

#include <QImage>
#include <QWidget>

#include <map>
#include <string>

class QLabel;
class QProgressBar;

namespace qv {

class LearnerChecklist : public QWidget
{
    Q_OBJECT

public:
    explicit LearnerChecklist(QWidget* parent = nullptr);

    // Marks a target row done with its crop; keys without a row are ignored.
    void mark_done(const std::string& key, const QImage& crop);
    void set_count(int count);
    // Every row back to "Pending" without thumbnail, progress 0.
    void reset();

    QProgressBar* progress_bar() const { return progress_bar_; }
    QLabel* progress_label() const { return progress_label_; }
    QLabel* status_label(const std::string& key) const;
    QLabel* thumbnail(const std::string& key) const;

private:
    struct Row {
        QWidget* frame = nullptr;
        QLabel* thumbnail = nullptr;
        QLabel* status = nullptr;
    };
    void _style_row(Row& row, bool done);

    QProgressBar* progress_bar_ = nullptr;
    QLabel* progress_label_ = nullptr;
    std::map<std::string, Row> rows_;
};

} // namespace qv
