/*
 * One static table ties each choice to its shown text, stored word and clock-out effect, and the
 * lookups scan it by choice or by text, so the dialog's items and the stored words cannot drift
 * apart.
 */
#include "ui/directory/admin_status_choice.h"

#include "database/attendance_status.h"
#include "utils/text.h"

namespace qv {

const std::array<AdminStatusItem, 7>& admin_status_items()
{
    // Static storage keeps the references and pointers returned by the lookups valid for the whole
    // run.
    static constexpr std::array<AdminStatusItem, 7> kItems{{
        {AdminStatusChoice::Present, "Present (Mark Active & On-Floor)", status::kPresent, ClockOutOnChoice::Clear},
        {AdminStatusChoice::Left, "Left (Clock Out / Departed)", status::kLeft, ClockOutOnChoice::Propose},
        {AdminStatusChoice::OnBreak, "On Break", status::kOnBreak, ClockOutOnChoice::Clear},
        {AdminStatusChoice::Late, "Late", status::kLate, ClockOutOnChoice::Clear},
        {AdminStatusChoice::Excused, "Excused / Present (Excused)", status::kPresentExcused, ClockOutOnChoice::Clear},
        {AdminStatusChoice::EarlyDeparture, "Early Departure", status::kEarlyDeparture, ClockOutOnChoice::Propose},
        {AdminStatusChoice::Absent, "Absent", status::kAbsent, ClockOutOnChoice::Keep},
    }};
    return kItems;
}

const AdminStatusItem& admin_status_item(AdminStatusChoice choice)
{
    for (const AdminStatusItem& item : admin_status_items())
        if (item.choice == choice)
            return item;
    // Satisfies the return type for a value without a row; it would yield Present. Each current
    // enumerator has a row.
    return admin_status_items().front();
}

const AdminStatusItem* admin_status_item_for_text(std::string_view text)
{
    for (const AdminStatusItem& item : admin_status_items())
        if (item.text == text)
            return &item;
    return nullptr;
}

std::string stored_status_for_item(std::string_view text)
{
    if (const AdminStatusItem* item = admin_status_item_for_text(text))
        return std::string(item->stored);
    // "Remote (Home)" gives "Remote"; without a bracket, find returns npos and the whole text is
    // kept.
    return trimmed(text.substr(0, text.find('(')));
}

} // namespace qv
