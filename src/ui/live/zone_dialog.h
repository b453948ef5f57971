#pragma once
// ZoneDialog: names and classifies a zone the operator has just drawn on a
// camera card. Choosing a classification fills in its usual name and access
// level; a dialog saved untouched gives a clock-out stand called "Zone 1".

#include <QDialog>
#include <QString>

class QComboBox;
class QLineEdit;
class QPushButton;
class QSpinBox;

namespace qv {

struct ZoneDialogData {
    QString name; // surrounding blanks removed
    QString zone_type;
    int min_access_level = 1;
};

class ZoneDialog : public QDialog
{
    Q_OBJECT

public:
    // Longer names are cut while typing or pasting; they have to fit a camera card.
    static constexpr int kMaxNameLength = 100;

    explicit ZoneDialog(QWidget* parent = nullptr);

    ZoneDialogData get_data() const;

    QLineEdit* name_edit() const { return name_edit_; }
    QComboBox* type_box() const { return type_box_; }
    QSpinBox* level_box() const { return level_box_; }
    QPushButton* save_button() const { return save_button_; }

private:
    void _on_type_changed(int index);

    QLineEdit* name_edit_;
    QComboBox* type_box_;
    QSpinBox* level_box_;
    QPushButton* save_button_;
};

} // namespace qv
