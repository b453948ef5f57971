/*
 * Orders table cells by a stored number instead of their text.
 */
#include "ui/widgets/numeric_table_item.h"

namespace qv {

NumericTableWidgetItem::NumericTableWidgetItem(const QString& text, double sort_value)
    : QTableWidgetItem(text, QTableWidgetItem::UserType), sort_value_(sort_value)
{
}

bool NumericTableWidgetItem::operator<(const QTableWidgetItem& other) const
{
    // UserType is the tag that makes the cast valid, so no other item class sharing a table may
    // use it.
    if (other.type() == QTableWidgetItem::UserType)
        return sort_value_ < static_cast<const NumericTableWidgetItem&>(other).sort_value_;
    return QTableWidgetItem::operator<(other);
}

} // namespace qv
