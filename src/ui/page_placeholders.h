#pragma once
// Stand-ins for the pages that this build does not have yet (the
// learner). Each carries the interface the main window
// talks to, so the real page replaces it by swapping the class in
// main_window_pages.h; until then it shows its title and a short notice.

#include <QString>
#include <QWidget>

namespace qv {

class PlaceholderPage : public QWidget
{
    Q_OBJECT

public:
    PlaceholderPage(const QString& title, QWidget* parent);

    // The sector mode the page shows (its vocabulary and cameras).
    virtual void set_mode(const QString& mode_id) { mode_id_ = mode_id; }
    QString mode_id() const { return mode_id_; }

private:
    QString mode_id_ = QStringLiteral("office");
};

};

class FacialLearnerTabPlaceholder : public PlaceholderPage
{
    Q_OBJECT
public:
    explicit FacialLearnerTabPlaceholder(QWidget* parent = nullptr);
    bool is_streaming() const { return false; }
    void stop_stream() {}
    void select_employee_for_calibration(qint64 employee_id) { calibration_employee_id_ = employee_id; }
    qint64 calibration_employee_id() const { return calibration_employee_id_; }

signals:
    void biometrics_updated();

private:
    qint64 calibration_employee_id_ = 0;
};

} // namespace qv
