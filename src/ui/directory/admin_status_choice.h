#pragma once
// The statuses an administrator may set for a person's day, in the order the
// status dialog offers them: each with its item text, the status word it
// stores and what choosing it does to the clock-out field.

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace qv {

enum class AdminStatusChoice { Present, Left, OnBreak, Late, Excused, EarlyDeparture, Absent };

// What choosing an item does to the clock-out entry.
enum class ClockOutOnChoice {
    Clear,   // back on the floor: tick "clear" and empty the field
    Propose, // a departure: untick "clear" and propose the current time
    Keep,    // leave both as they are
};

struct AdminStatusItem {
    AdminStatusChoice choice;
    std::string_view text;   // the item as shown
    std::string_view stored; // the ledger's status word
    ClockOutOnChoice clock_out;
};

const std::array<AdminStatusItem, 7>& admin_status_items();

const AdminStatusItem& admin_status_item(AdminStatusChoice choice);

// The item shown with that text, or nothing.
const AdminStatusItem* admin_status_item_for_text(std::string_view text);

// The status an item text stores: the item's word, or for a text that is no
// item, the text up to its first "(" without surrounding blanks.
std::string stored_status_for_item(std::string_view text);

} // namespace qv
