#pragma once
// The display category: the clock format and the colour theme. Both are
// stored and announced the moment they change; there is no save button.

#include <QString>
#include <QWidget>

class QComboBox;
class QLabel;

namespace qv {

class DatabaseManager;

class SettingsDisplayPage : public QWidget
{
    Q_OBJECT

public:
    SettingsDisplayPage(DatabaseManager& db, QWidget* parent);

    QComboBox* time_format_combo() const { return time_format_combo_; }
    QComboBox* theme_combo() const { return theme_combo_; }
    QLabel* clock_preview() const { return clock_preview_; }

signals:
    void theme_changed(QString theme);
    void time_format_changed(QString time_format);

private:
    void _on_time_format_changed(int index);
    void _on_theme_changed(int index);
    void _update_preview();

    DatabaseManager& db_;
    QComboBox* time_format_combo_ = nullptr;
    QComboBox* theme_combo_ = nullptr;
    QLabel* clock_preview_ = nullptr;
};

} // namespace qv
