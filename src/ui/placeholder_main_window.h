#pragma once
// The main window of this build: it seeds the demonstration cameras and shows
// the active mode. The navigation and live pages replace it.

#include <QMainWindow>

namespace qv {

class DatabaseManager;

class PlaceholderMainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit PlaceholderMainWindow(DatabaseManager& db, QWidget* parent = nullptr);
};

} // namespace qv
