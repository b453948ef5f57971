// One ID card through every presence state.

#include "ui/directory/directory_fixture.h"
#include "ui/directory/directory_format.h"
#include "ui/directory/employee_id_card.h"

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>

#include <fstream>

namespace qv::test {
namespace {

// Feeds hand-made employees and attendance records to single ID cards and reads the labels,
// buttons and signals back. person() and record() build matching data for employee 7 in memory, so
// no row is written to the database. A card takes its employee when it is built and its presence
// through set_detected(), which can be called again and again. The fixture's clock stands at ten,
// which makes the live durations exact.
Employee person(const char* name = "Grace Hopper")
{
    Employee employee;
    employee.id = 7;
    employee.code = "EMP-007";
    employee.name = name;
    employee.department = "Engineering";
    return employee;
}

// Somebody without a first sighting has no last one either; everybody else was last seen at 09:59,
// one minute before the clock's time.
AttendanceRecord record(const std::string& status, const std::string& check_out, const std::string& first_seen,
                        std::int64_t active)
{
    AttendanceRecord row;
    row.employee_id = 7;
    row.date = kToday;
    row.status = status;
    row.first_seen = first_seen;
    row.last_seen = first_seen.empty() ? "" : "09:59:00";
    row.check_out = check_out;
    row.total_active_seconds = active;
    row.current_camera = "Office Door";
    return row;
}

// One row holds the record's input first and then what the card must show. The last field stands
// for three things at once: the enabled button, its text and the "detected" property.
struct CardCase {
    const char* status;
    const char* check_out;
    const char* first_seen;
    std::int64_t active;
    const char* pill;
    bool late_banner;
    const char* in;
    const char* active_text;
    const char* last_seen;
    bool can_locate;
};

TEST_F(DirectoryTest, CardStatesFollowTodaysRecord)
{
    // The clock reads 10:00:00; live durations count from the first sighting.
    const CardCase cases[] = {
        {"Present", "", "09:00:00", 60, "ONLINE", false, "09:00 AM", "1h 00m 00s", "09:59 AM (Active)", true},
        {"On Break", "", "09:00:00", 60, "ON BREAK", false, "09:00 AM", "1h 00m 00s", "09:59 AM (Active)", true},
        {"On Break", "09:30:00", "09:00:00", 60, "CLOCKED OUT", false, "09:00 AM", "30m 00s (Out: 09:30 AM)",
         "09:59 AM", false},
        {"Left", "", "09:00:00", 60, "AWAY", false, "09:00 AM", "1h 00m 00s", "09:59 AM", false},
        {"Excused Late", "", "09:40:00", 60, "ONLINE", true, "09:40 AM", "20m 00s", "09:59 AM (Active)", true},
        {"Late (+12m)", "", "09:12:00", 60, "ONLINE", true, "09:12 AM", "48m 00s", "09:59 AM (Active)", true},
        {"Absent", "", "", 0, "AWAY", false, "Not Sighted", "0s", "Not Sighted Today", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.status) + " / out '" + c.check_out + "'");
        EmployeeIdCard card(person());
        const AttendanceRecord row = record(c.status, c.check_out, c.first_seen, c.active);
        card.set_detected(is_attendance_record_active(&row), &row, "12h");
        EXPECT_EQ(card.pill()->text(), c.pill);
        // The card is never shown on screen, so isVisible() would be false in every case;
        // isHidden() tells whether the banner itself was hidden.
        EXPECT_EQ(!card.late_banner()->isHidden(), c.late_banner);
        EXPECT_EQ(card.in_value()->text(), QString::fromUtf8(c.in));
        EXPECT_EQ(card.active_value()->text(), QString::fromUtf8(c.active_text));
        EXPECT_EQ(card.last_seen_value()->text(), QString::fromUtf8(c.last_seen));
        EXPECT_EQ(card.locate_button()->isEnabled(), c.can_locate);
        EXPECT_EQ(card.locate_button()->text(), c.can_locate ? "Locate on Cam" : "Offline");
        EXPECT_EQ(card.property("detected").toString(), c.can_locate ? "true" : "false");
    }
}

TEST_F(DirectoryTest, ACardWithoutARecordIsNotSightedAndTheTimeFormatApplies)
{
    EmployeeIdCard card(person());
    // A null record is the normal case for a person with no row today.
    card.set_detected(false, nullptr, "12h");
    EXPECT_EQ(card.pill()->text(), "AWAY");
    EXPECT_EQ(card.in_value()->text(), "Not Sighted");
    EXPECT_TRUE(card.late_banner()->isHidden());

    const AttendanceRecord row = record("Present", "", "14:05:00", 60);
    card.set_detected(true, &row, "24h");
    EXPECT_EQ(card.in_value()->text(), "14:05");
}

TEST_F(DirectoryTest, ACardIsRestyledOnlyWhenItsStateChanges)
{
    EmployeeIdCard card(person());
    // The count is taken after construction, so styling done while building the card does not
    // disturb the differences checked below.
    const int built = card.restyle_count();
    const AttendanceRecord present = record("Present", "", "09:00:00", 60);
    card.set_detected(true, &present, "12h");
    EXPECT_EQ(card.restyle_count(), built + 1);
    for (int poll = 0; poll < 5; ++poll)
        card.set_detected(true, &present, "12h");
    EXPECT_EQ(card.restyle_count(), built + 1) << "the same state costs no re-polish";
    // The state changes from online to clocked out, which must cost exactly one more restyle.
    const AttendanceRecord left = record("Left", "11:00:00", "09:00:00", 60);
    card.set_detected(false, &left, "12h");
    EXPECT_EQ(card.restyle_count(), built + 2);
    EXPECT_EQ(card.pill()->text(), "CLOCKED OUT");
}

TEST_F(DirectoryTest, CardBadgesAndButtonsSendTheEmployee)
{
    Employee employee = person();
    employee.access_level = 3;
    // 1636 bytes hold three whole vectors of 512 and 100 bytes over; the incomplete rest is not
    // counted.
    employee.scanned_embeddings = Bytes(512 * 3 + 100, 0);
    EmployeeIdCard calibrated(employee);
    EXPECT_EQ(calibrated.calibration_badge()->text(), "3 3D Scans");
    EXPECT_EQ(calibrated.access_badge()->text(), "LVL 3 • RESTRICTED");
    EXPECT_EQ(calibrated.role_label()->text(), "Specialist / Staff");

    // The badge looks for scans first, then for the photo's vector, and reads "Uncalibrated" when
    // both are unset. Removing them one after the other walks through that order.
    employee.scanned_embeddings.reset();
    employee.embedding = Bytes(512, 0);
    employee.access_level = 2;
    EmployeeIdCard photo(employee);
    EXPECT_EQ(photo.calibration_badge()->text(), "Photo Helper");
    EXPECT_EQ(photo.access_badge()->text(), "LVL 2 • STANDARD");
    employee.embedding.reset();
    EXPECT_EQ(EmployeeIdCard(employee).calibration_badge()->text(), "Uncalibrated");

    QSignalSpy calibrate(&photo, &EmployeeIdCard::calibrate_requested);
    QSignalSpy remove(&photo, &EmployeeIdCard::delete_requested);
    QSignalSpy locate(&photo, &EmployeeIdCard::locate_requested);
    photo.calibrate_button()->click();
    photo.delete_button()->click();
    const AttendanceRecord row = record("Present", "", "09:00:00", 60);
    // The locate button is disabled until the person is detected, and click() does nothing on a
    // disabled button, so the record has to come first.
    photo.set_detected(true, &row, "12h");
    photo.locate_button()->click();
    ASSERT_EQ(calibrate.count(), 1);
    EXPECT_EQ(calibrate.at(0).at(0).toLongLong(), 7);
    ASSERT_EQ(remove.count(), 1);
    ASSERT_EQ(locate.count(), 1);
    // Locating sends the camera's name from the record, where calibrating sends the employee's id.
    EXPECT_EQ(locate.at(0).at(0).toString(), "Office Door");
    EXPECT_TRUE(photo.delete_button()->text().isEmpty());
    EXPECT_FALSE(photo.delete_button()->icon().isNull());
}

TEST_F(DirectoryTest, AnUnreadablePhotoFallsBackToInitials)
{
    Employee employee = person();
    const auto broken = db_.dir() / "broken.jpg";
    std::ofstream(broken) << "not a picture";
    employee.photo_path = broken.string();
    EmployeeIdCard card(employee);
    const QImage portrait = card.colour_portrait().toImage();
    ASSERT_EQ(portrait.size(), QSize(82, 104));
    // This is the blue background of the initials picture for an active person, so the unreadable
    // file led to initials and not to an empty portrait.
    EXPECT_EQ(QColor(portrait.pixel(5, 50)), QColor("#2563EB"));
}

} // namespace
} // namespace qv::test
