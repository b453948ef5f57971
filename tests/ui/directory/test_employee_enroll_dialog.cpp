// Enrolment and editing through the dialog: portraits from files and the
// (absent) webcam, where the copies land, and what is stored.

#include "database/admin_change.h"
#include "database/embedding_codec.h"
#include "database/shift_store.h"
#include "ui/directory/enrolment_fixture.h"
#include "ui/directory/employee_enroll_dialog.h"
#include "ui/directory/weekly_roster_editor.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>

#include <fstream>

namespace qv::test {
namespace {

namespace fs = std::filesystem;

// Drives the enrolment dialog through its own fields and buttons, then checks the recorded
// prompts, the database rows and the photo folder. A typical test opens a dialog, chooses a
// portrait, fills in the fields, clicks save and reads the record back. Portrait work goes on
// after the call that starts it, so choose() waits until the dialog is no longer busy. Dialogs
// opened in one test share the database and the list of prompts, which is why the tests look at
// the last prompt asked.
class EnrollDialogTest : public EnrolmentTest {
protected:
    // Without an employee the dialog enrols somebody new; with one it edits that record. The
    // caller owns the dialog, so it can still be read after a save has closed it.
    std::unique_ptr<EmployeeEnrollDialog> open(std::optional<Employee> employee = std::nullopt,
                                               const QString& mode = "office")
    {
        return std::make_unique<EmployeeEnrollDialog>(db_.db(), &shared_face_engine(), prompts_, mode, employee);
    }
    // The result arrives through the event loop, which the waiting macro keeps running. Without
    // the wait, the checks that follow would read the state from before the portrait was handled.
    static void choose(EmployeeEnrollDialog& dialog, const fs::path& file)
    {
        dialog.process_portrait_file(QString::fromStdString(file.string()));
        QTRY_VERIFY_WITH_TIMEOUT(!dialog.busy(), 20000);
    }
    // Sets a fixed department as well, because a code alone is refused with "Missing Fields".
    static void fill(EmployeeEnrollDialog& dialog, const QString& code, const QString& name)
    {
        dialog.code_edit()->setText(code);
        dialog.name_edit()->setText(name);
        dialog.department_edit()->setText("Engineering");
    }
    // The folder need not exist before the first copy, and a directory iterator throws on a
    // missing path, hence the check. The order of the files is unspecified, so callers may count
    // or loop over them but not rely on positions.
    std::vector<fs::path> stored_portraits() const
    {
        std::vector<fs::path> files;
        if (fs::exists(photos()))
            for (const auto& entry : fs::directory_iterator(photos()))
                files.push_back(entry.path());
        return files;
    }
};

TEST_F(EnrollDialogTest, TitlesAndLabelsFollowTheMode)
{
    EXPECT_EQ(open()->windowTitle(), "Enroll New Employee");
    EXPECT_EQ(open(std::nullopt, "school")->windowTitle(), "Enroll Student or Faculty Member");
    EXPECT_EQ(open(std::nullopt, "retail")->windowTitle(), "Enroll Store Staff or Loyalty Member");
    EXPECT_EQ(open(std::nullopt, "factory")->windowTitle(), "Enroll Plant Worker & Safety Clearance");
    // A mode without wording of its own gets this neutral title, which differs from the office
    // one.
    EXPECT_EQ(open(std::nullopt, "hospital")->windowTitle(), "Enroll New Individual");
    EXPECT_EQ(open(std::nullopt, "factory")->code_edit()->placeholderText(), "WRK-301");
    auto dialog = open();
    EXPECT_EQ(dialog->code_edit()->placeholderText(), "e.g. EMP-105");
    EXPECT_EQ(dialog->access_level_box()->value(), 1);
    EXPECT_EQ(dialog->preview()->text(), "No Photo Selected\n(Face recognition requires an enrolled portrait)");
    EXPECT_EQ(dialog->scans_title()->text(), "Hardcoded 3D CCTV Scans: Not Yet Calibrated");
}

TEST_F(EnrollDialogTest, RequiredFieldsAndAPersonWithoutPortrait)
{
    auto dialog = open();
    dialog->code_edit()->setText("E1");
    dialog->save_button()->click();
    EXPECT_EQ(prompts_.asked.back().title, "Missing Fields");
    EXPECT_EQ(prompts_.asked.back().text, "Please complete all required fields (*).");
    // A refused save leaves the dialog open and usable: the same object is filled in and saved
    // just below.
    EXPECT_NE(dialog->result(), QDialog::Accepted);

    // The blanks around both values are trimmed before storing, so "  E1 " is saved as "E1" and
    // the message names "Ada (E1)".
    fill(*dialog, "  E1 ", " Ada ");
    dialog->save_button()->click();
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    EXPECT_EQ(prompts_.asked.back().title, "Enrolled");
    EXPECT_EQ(prompts_.asked.back().text, "Successfully enrolled Ada (E1)!");
    const auto stored = db_->get_employees();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].code, "E1");
    // A portrait is optional. Without one, both fields stay unset instead of holding an empty path
    // or an empty vector.
    EXPECT_FALSE(stored[0].photo_path);
    EXPECT_FALSE(stored[0].embedding);
}

TEST_F(EnrollDialogTest, AFacePortraitIsCopiedUnderTheCodeAndItsVectorStored)
{
    auto dialog = open();
    choose(*dialog, face_fixture("london_001_neutral.jpg"));
    EXPECT_EQ(dialog->status_line()->text(), "Face detected & 128-D embedding extracted!");
    ASSERT_TRUE(dialog->face_vector_bytes());
    EXPECT_EQ(dialog->face_vector_bytes()->size(), kFaceVectorBytes);
    EXPECT_FALSE(dialog->preview()->pixmap().isNull());

    fill(*dialog, "EMP-105", "Ada");
    dialog->save_button()->click();
    ASSERT_EQ(dialog->result(), QDialog::Accepted);
    const Employee stored = db_->get_employees().at(0);
    ASSERT_TRUE(stored.photo_path);
    const fs::path copy = *stored.photo_path;
    EXPECT_EQ(copy.parent_path(), photos());
    // Searching backwards from position 0 can only match at the very start, so a result of 0 means
    // "begins with". The code EMP-105 is lower-cased and its hyphen becomes an underscore; what
    // follows the prefix is left open.
    EXPECT_EQ(copy.filename().string().rfind("emp_105_", 0), 0u) << copy;
    EXPECT_EQ(copy.extension(), ".jpg");
    // Equal sizes point to the file being copied as it is and not encoded again.
    EXPECT_EQ(fs::file_size(copy), fs::file_size(face_fixture("london_001_neutral.jpg")));
    ASSERT_TRUE(stored.embedding);
    // The dialog still holds its vector after the save, so the stored bytes can be compared with
    // it directly.
    EXPECT_EQ(*stored.embedding, *dialog->face_vector_bytes());
}

TEST_F(EnrollDialogTest, APhotoWithoutAFaceKeepsTheEarlierPortraitButNoVector)
{
    auto dialog = open();
    // A good portrait comes first, so that there is a path and a vector to keep or lose when the
    // second picture has no face.
    choose(*dialog, face_fixture("london_004_neutral.jpg"));
    ASSERT_TRUE(dialog->face_vector_bytes());
    const auto earlier = dialog->selected_photo_path();
    choose(*dialog, empty_scene());
    EXPECT_EQ(dialog->status_line()->text(), "No clear face detected! Please try another photo.");
    EXPECT_TRUE(dialog->status_line()->styleSheet().contains("#DC2626"));
    // Path and vector part ways here: the path still names the first picture while the vector is
    // dropped. The saved person therefore has a photo but no embedding.
    EXPECT_FALSE(dialog->face_vector_bytes());
    EXPECT_EQ(dialog->selected_photo_path(), earlier);

    fill(*dialog, "E2", "Bo");
    dialog->save_button()->click();
    const Employee stored = db_->get_employees().at(0);
    EXPECT_TRUE(stored.photo_path);
    EXPECT_FALSE(stored.embedding);
}

TEST_F(EnrollDialogTest, UnreadableFilesAreRefusedAndChangeNothing)
{
    const fs::path empty = program_ / "empty.jpg";
    // The temporary stream creates the file and closes it at the end of the statement, which
    // leaves zero bytes on disk.
    std::ofstream(empty).flush();
    const fs::path text = program_ / "notes.png";
    std::ofstream(text) << "this is not a picture";
    const fs::path truncated = program_ / "cut.jpg";
    {
        // The braces close the output stream, and so flush it, before the dialog reads the file.
        std::ifstream in(face_fixture("london_001_neutral.jpg"), std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // The first half of a JPEG still has a valid header, so a check of the file type alone
        // would let it through.
        std::ofstream(truncated, std::ios::binary) << bytes.substr(0, bytes.size() / 2);
    }
    for (const fs::path& bad : {empty, text, truncated, program_ / "missing.jpg"}) {
        SCOPED_TRACE(bad.filename().string());
        // A new dialog for each file makes sure that an unset path or vector does not depend on
        // the file before it.
        auto dialog = open();
        choose(*dialog, bad);
        EXPECT_EQ(prompts_.asked.back().kind, "critical");
        EXPECT_EQ(prompts_.asked.back().title, "Error");
        EXPECT_EQ(prompts_.asked.back().text, "Could not read image file.");
        EXPECT_FALSE(dialog->selected_photo_path());
        EXPECT_FALSE(dialog->face_vector_bytes());
        EXPECT_TRUE(dialog->status_line()->text().isEmpty());
    }
}

TEST_F(EnrollDialogTest, ADuplicateCodeIsADatabaseErrorAndKeepsTheEntries)
{
    add_person("E1", "First");
    auto dialog = open();
    // The portrait matters here: without one there would be no copy whose removal could be checked
    // at the end.
    choose(*dialog, face_fixture("london_005_neutral.jpg"));
    fill(*dialog, "E1", "Second");
    dialog->save_button()->click();
    EXPECT_EQ(prompts_.asked.back().title, "Database Error");
    EXPECT_TRUE(prompts_.asked.back().text.startsWith("Failed to save record: ")) << prompts_.asked.back().text.toStdString();
    // The dialog stays open with the typed name and the vector, so the user can change the code
    // and save again without starting over.
    EXPECT_NE(dialog->result(), QDialog::Accepted);
    EXPECT_EQ(dialog->name_edit()->text(), "Second");
    EXPECT_TRUE(dialog->face_vector_bytes());
    EXPECT_EQ(db_->get_employees().size(), 1u);
    EXPECT_TRUE(stored_portraits().empty()) << "the copy of a failed save is removed";
}

TEST_F(EnrollDialogTest, HostileCodesNeverLeadTheCopyOutOfThePhotoFolder)
{
    // These codes hold steps to a parent folder, more than 200 characters, nothing but dots, and
    // both kinds of slash with a colon. All four are accepted as codes; only the file name made
    // from them has to stay inside the folder.
    const std::string codes[] = {"../../outside", std::string(200, 'X') + "/../x", "..", "a/b\\c:d"};
    int n = 0;
    for (const auto& code : codes) {
        SCOPED_TRACE(code.substr(0, 20));
        auto dialog = open();
        choose(*dialog, face_fixture("london_006_neutral.jpg"));
        fill(*dialog, QString::fromStdString(code), QString("Person %1").arg(++n));
        dialog->save_button()->click();
        ASSERT_EQ(dialog->result(), QDialog::Accepted) << prompts_.asked.back().text.toStdString();
    }
    const auto files = stored_portraits();
    // Four files for four people also shows that no copy took another's name and overwrote it.
    EXPECT_EQ(files.size(), 4u);
    for (const auto& file : files)
        EXPECT_EQ(file.parent_path(), photos());
    // The path in the record is checked as well as the file on disk, because the record is what
    // later readers follow.
    for (const auto& employee : db_->get_employees())
        EXPECT_EQ(fs::path(*employee.photo_path).parent_path(), photos()) << employee.code;
}

TEST_F(EnrollDialogTest, TheWebcamIsAbsentAndSaysSo)
{
    auto dialog = open();
    dialog->webcam_button()->click();
    // The camera is tried in the background, so the prompt can be read only once the dialog is
    // idle again.
    QTRY_VERIFY_WITH_TIMEOUT(!dialog->busy(), 20000);
    EXPECT_EQ(prompts_.asked.back().kind, "warn");
    EXPECT_EQ(prompts_.asked.back().title, "Webcam Unavailable");
    EXPECT_EQ(prompts_.asked.back().text, "Could not connect to a local USB webcam.");
    // The button is usable again after the failure, so a webcam plugged in later can be tried from
    // the same dialog.
    EXPECT_TRUE(dialog->webcam_button()->isEnabled());
    EXPECT_FALSE(dialog->selected_photo_path());
}

TEST_F(EnrollDialogTest, EditingKeepsTheLearnerVectorsAndAStoredVectorAFailedPortraitCannotReplace)
{
    const auto id = add_person("E7", "Lin");
    Employee employee = *db_->get_employee_by_id(id);
    // The two fields get different filler bytes, 3 and 9, so a save that swapped them would show.
    // Twice the vector size makes the dialog's title count two scans.
    employee.embedding = Bytes(kFaceVectorBytes, 3);
    employee.scanned_embeddings = Bytes(kFaceVectorBytes * 2, 9);
    db_->update_employee(employee);

    auto dialog = open(employee);
    EXPECT_EQ(dialog->windowTitle(), "Edit Record: Lin (E7)");
    EXPECT_EQ(dialog->scans_title()->text(), "Hardcoded 3D CCTV Scans: 2 Multi-Angle Vectors Active");
    // The picture without a face yields no vector. When a record is edited, saving then keeps the
    // stored one instead of clearing it, unlike a new enrolment, which has nothing to fall back
    // on.
    choose(*dialog, empty_scene());
    dialog->name_edit()->setText("Lin Wei");
    dialog->access_level_box()->setValue(4);
    dialog->save_button()->click();
    ASSERT_EQ(dialog->result(), QDialog::Accepted);
    EXPECT_EQ(prompts_.asked.back().title, "Updated");
    EXPECT_EQ(prompts_.asked.back().text, "Successfully updated Lin Wei (E7)!");
    const Employee stored = *db_->get_employee_by_id(id);
    EXPECT_EQ(stored.name, "Lin Wei");
    EXPECT_EQ(stored.access_level, 4);
    // Both vectors are compared with the values from before the edit, while the name and the
    // access level must have changed.
    EXPECT_EQ(stored.embedding, employee.embedding);
    EXPECT_EQ(stored.scanned_embeddings, employee.scanned_embeddings);
}

// The person's shift is chosen in the dialog: the site default (no shift of
// their own) until another is picked, stored with the enrolment and in the trail.
TEST_F(EnrollDialogTest, TheShiftIsChosenWithTheSiteDefaultFirstAndStoredInTheTrail)
{
    const auto night = add_shift(db_.db(), {"Night Shift", "22:00", "06:00", 5, 4.0, 8.0});
    auto dialog = open();
    QComboBox* box = dialog->shift_box();
    // Three entries: the site default, the shift the database already has, and the night shift
    // added above. The new shift must be added before the dialog opens to be in the list.
    ASSERT_EQ(box->count(), 3);
    EXPECT_EQ(box->itemText(0), "Site default (General Morning Shift)");
    EXPECT_EQ(box->itemText(2), "Night Shift (22:00-06:00)");
    EXPECT_EQ(box->currentIndex(), 0);
    box->setCurrentIndex(2);
    fill(*dialog, "N1", "Noor");
    dialog->save_button()->click();
    ASSERT_EQ(dialog->result(), QDialog::Accepted);
    const Employee stored = db_->get_employees().at(0);
    EXPECT_EQ(employee_shift(db_.db(), *stored.id), night);
    const auto trail = recent_admin_changes(db_.db());
    ASSERT_FALSE(trail.empty());
    // The newest change comes first in the trail, so entry 0 belongs to the save just made.
    EXPECT_EQ(trail[0].action, "Person's shift");
    EXPECT_EQ(trail[0].old_value, "Site default");
    EXPECT_EQ(trail[0].new_value, "Night Shift");

    // The directory's record opens on the person's shift; back to the site default.
    auto edit = open(stored);
    EXPECT_EQ(edit->shift_box()->currentIndex(), 2);
    edit->shift_box()->setCurrentIndex(0);
    edit->save_button()->click();
    ASSERT_EQ(edit->result(), QDialog::Accepted);
    // The site default is stored as no shift at all, not as the id of the default shift.
    EXPECT_EQ(employee_shift(db_.db(), *stored.id), std::nullopt);
}

// An optional weekly roster: unticked, the person works their shift every
// day; ticked, each weekday's shift or day off is stored with the record, in
// the same change and in the trail.
TEST_F(EnrollDialogTest, AWeeklyRosterIsStoredWithTheRecordAndInTheTrail)
{
    const auto night = add_shift(db_.db(), {"Night Shift", "22:00", "06:00", 5, 4.0, 8.0});
    auto dialog = open();
    WeeklyRosterEditor* roster = dialog->roster_editor();
    EXPECT_FALSE(roster->isChecked());
    EXPECT_EQ(roster->roster(), std::nullopt);
    // Each day offers "Off" and the two shifts. Index 0 means a day off here, whereas in the shift
    // box it means the site default.
    ASSERT_EQ(roster->day_box(0)->count(), 3);
    EXPECT_EQ(roster->day_box(0)->itemText(0), "Off");
    EXPECT_EQ(roster->day_box(0)->itemText(2), "Night Shift");
    roster->setChecked(true); // a new roster starts on the default shift Monday to Friday
    EXPECT_EQ(roster->roster(), (WeeklyRoster{kDefaultShiftId, kDefaultShiftId, kDefaultShiftId, kDefaultShiftId,
                                              kDefaultShiftId, std::nullopt, std::nullopt}));
    // Day boxes count from Monday = 0, so box 0 is Monday and box 2 is Wednesday.
    roster->day_box(0)->setCurrentIndex(2); // Monday night
    roster->day_box(2)->setCurrentIndex(0); // Wednesday off
    fill(*dialog, "R1", "Rosa");
    dialog->save_button()->click();
    ASSERT_EQ(dialog->result(), QDialog::Accepted);
    const Employee stored = db_->get_employees().at(0);
    // The Monday to Friday start with two changes: Monday becomes the night shift and Wednesday a
    // day off. An unset entry is a day off, which is not the same as having no roster.
    const WeeklyRoster expected{night,           kDefaultShiftId, std::nullopt, kDefaultShiftId,
                                kDefaultShiftId, std::nullopt,    std::nullopt};
    EXPECT_EQ(employee_roster(db_.db(), *stored.id), expected);
    // The roster is looked up by the weekday of a real date: 7 December 2026 is a Monday and the
    // 9th a Wednesday. A day off gives no shift, even though the person has a roster.
    EXPECT_EQ(shift_on(db_.db(), *stored.id, QDate(2026, 12, 7))->id, night); // a Monday
    EXPECT_FALSE(shift_on(db_.db(), *stored.id, QDate(2026, 12, 9)));        // the Wednesday off
    const auto trail = recent_admin_changes(db_.db());
    ASSERT_FALSE(trail.empty());
    EXPECT_EQ(trail[0].action, "Person's roster");
    EXPECT_EQ(trail[0].old_value, "None");
    EXPECT_EQ(trail[0].new_value, "Mon Night Shift, Tue General Morning Shift, Wed Off, Thu General Morning Shift, "
                                  "Fri General Morning Shift, Sat Off, Sun Off");

    // The record opens on the roster; unticked, the roster goes and the person follows their shift again.
    auto edit = open(stored);
    EXPECT_TRUE(edit->roster_editor()->isChecked());
    EXPECT_EQ(edit->roster_editor()->roster(), expected);
    edit->roster_editor()->setChecked(false);
    edit->save_button()->click();
    ASSERT_EQ(edit->result(), QDialog::Accepted);
    EXPECT_EQ(employee_roster(db_.db(), *stored.id), std::nullopt);
    // Removing the roster is a change of its own, so the newest entry now reads "None" where the
    // one before it listed the seven days.
    EXPECT_EQ(recent_admin_changes(db_.db()).at(0).new_value, "None");
}

} // namespace
} // namespace qv::test
