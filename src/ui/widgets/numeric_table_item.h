#pragma once
// NumericTableWidgetItem: a table cell that shows a text and sorts by a
// number behind it (durations by seconds, times by seconds of the day, ids by
// their digits). Against any other item it falls back to the text order.

#include <QTableWidgetItem>

namespace qv {

class NumericTableWidgetItem : public QTableWidgetItem
{
public:
    NumericTableWidgetItem(const QString& text, double sort_value);

    double sort_value() const { return sort_value_; }
    bool operator<(const QTableWidgetItem& other) const override;

private:
    double sort_value_;
};

} // namespace qv
