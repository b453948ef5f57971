#pragma once
// The storage banner of the footage page: whether the archive folder is
// reachable, where it is and how full its disk is, with the buttons
// "Open Storage Folder", "Sync & Rescan" and "Storage Settings".

#include <QFrame>

class QLabel;
class QPushButton;

namespace qv {

struct StorageStatus;

class FootageStorageBanner : public QFrame
{
    Q_OBJECT

public:
    explicit FootageStorageBanner(QWidget* parent = nullptr);
    void show_status(const StorageStatus& status);
    // Until the first status arrives: the target named, its state not yet known.
    void show_checking(const QString& target);

    QLabel* tag() const { return tag_; }
    QLabel* title() const { return title_; }
    QLabel* description() const { return description_; }
    QPushButton* open_button() const { return open_button_; }
    QPushButton* rescan_button() const { return rescan_button_; }
    QPushButton* settings_button() const { return settings_button_; }

private:
    QLabel* tag_ = nullptr;
    QLabel* title_ = nullptr;
    QLabel* description_ = nullptr;
    QPushButton* open_button_ = nullptr;
    QPushButton* rescan_button_ = nullptr;
    QPushButton* settings_button_ = nullptr;
};

} // namespace qv
