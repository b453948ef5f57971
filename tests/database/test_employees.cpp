// Employees: round trips of awkward text and face-vector blobs, the unique
// employee code, ordering, and the recognition gallery built from the blobs.

#include "database/embedding_codec.h"
#include "support/test_database.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace qv {
namespace {

using test::TestDatabase;

// A blob of `rows` vectors whose every float equals first_value + row index,
// so each decoded row says which stored vector it came from.
Bytes vectors_blob(int rows, float first_value)
{
    // A blob of 3 vectors starting at 10 holds rows of 10, 11 and 12. A new matrix holds undefined
    // floats, so the loop has to fill each row before the encoding reads them.
    cv::Mat vectors(rows, kFaceVectorLength, CV_32F);
    for (int r = 0; r < rows; ++r)
        vectors.row(r).setTo(first_value + static_cast<float>(r));
    return encode_face_vectors(vectors);
}

// Builds an employee that is not stored yet. Its id is filled in by add_employee, which is why
// tests keep the object and pass it on by name. The fields not set here stay at their defaults,
// and the absent-value test depends on that for the photo and the vectors.
Employee make_employee(const std::string& code, const std::string& name)
{
    Employee employee;
    employee.code = code;
    employee.name = name;
    employee.department = "Operations";
    return employee;
}

// GoogleTest builds a new fixture object for each test, so the database member is created anew too
// and the row counts checked below start from no employees.
class EmployeeStore : public ::testing::Test {
protected:
    TestDatabase db;
};

TEST_F(EmployeeStore, AddSetsIdAndEveryFieldReadsBackUnchanged)
{
    Employee employee = make_employee("EMP-105", "Ada Lovelace");
    employee.role = "Analyst";
    employee.photo_path = "data/employees/EMP-105.jpg";
    // The photo blob holds 0.25 and the scanned blob holds rows of -1, 0 and 1, so the two columns
    // cannot be swapped without the comparisons below failing.
    employee.embedding = vectors_blob(1, 0.25f);
    employee.scanned_embeddings = vectors_blob(3, -1.0f);
    employee.access_level = 4;

    const std::int64_t id = db->add_employee(employee);
    // The add both returns the new id and writes it into the object passed in. An id left unset
    // would compare unequal here.
    ASSERT_EQ(employee.id, id);

    const auto read = db->get_employee_by_id(id);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->id, id);
    EXPECT_EQ(read->code, "EMP-105");
    EXPECT_EQ(read->name, "Ada Lovelace");
    EXPECT_EQ(read->department, "Operations");
    EXPECT_EQ(read->role, "Analyst");
    EXPECT_EQ(read->photo_path, employee.photo_path);
    EXPECT_EQ(read->embedding, employee.embedding);
    EXPECT_EQ(read->scanned_embeddings, employee.scanned_embeddings);
    EXPECT_EQ(read->access_level, 4);
    // Compared with the object rather than a literal, because the time stored in the row has to
    // match the one the caller holds after the add.
    EXPECT_EQ(read->created_at, employee.created_at);
}

// An absent optional has to come back as absent, not as an empty string or an empty blob, since
// callers tell the two apart with has_value().
TEST_F(EmployeeStore, AbsentPhotoAndVectorsStayAbsent)
{
    Employee employee = make_employee("E1", "Nobody");
    db->add_employee(employee);

    // Dereferencing the id is valid only because the add has just set it.
    const auto read = db->get_employee_by_id(*employee.id);
    ASSERT_TRUE(read.has_value());
    EXPECT_FALSE(read->photo_path.has_value());
    EXPECT_FALSE(read->embedding.has_value());
    EXPECT_FALSE(read->scanned_embeddings.has_value());
}

TEST_F(EmployeeStore, NamesInAnyScriptAndWithSqlCharactersRoundTripExactly)
{
    // The quotes, semicolon and comment dashes would end or change a statement built by pasting
    // text together. The scripts and the joined emoji test multi-byte text, and the outer spaces,
    // tab and newline show that nothing is trimmed or normalised.
    const std::vector<std::string> names = {
        "王小明",
        "محمد عبد الله",
        "Zoë 👩🏽‍💻 Ñúñez",
        "O'Brien; \"Jr.\"",
        "Robert'); DROP TABLE employees;--",
        "  leading and trailing  ",
        "tab\tand\nnewline",
    };
    std::vector<std::int64_t> ids;
    for (std::size_t i = 0; i < names.size(); ++i) {
        // The index keeps the codes unique, as the store demands, and the tail puts quote
        // characters into the code as well. The first code is C-0 followed by a single quote, a
        // double quote and a semicolon.
        Employee employee = make_employee("C-" + std::to_string(i) + "'\";", names[i]);
        employee.department = names[i];
        employee.role = names[i];
        employee.photo_path = "data/employees/" + names[i] + ".jpg";
        ids.push_back(db->add_employee(employee));
    }

    // Reading starts only after the last insert, so a later name that damaged an earlier row would
    // be noticed.
    for (std::size_t i = 0; i < names.size(); ++i) {
        SCOPED_TRACE(names[i]);
        const auto read = db->get_employee_by_id(ids[i]);
        ASSERT_TRUE(read.has_value());
        EXPECT_EQ(read->code, "C-" + std::to_string(i) + "'\";");
        EXPECT_EQ(read->name, names[i]);
        EXPECT_EQ(read->department, names[i]);
        EXPECT_EQ(read->role, names[i]);
        EXPECT_EQ(read->photo_path, "data/employees/" + names[i] + ".jpg");
    }
    // The count shows that the table is still there and that no name added or removed rows beyond
    // its own.
    EXPECT_EQ(db->get_employees().size(), names.size());
}

TEST_F(EmployeeStore, DuplicateCodeIsAConstraintErrorOnAddAndUpdate)
{
    Employee first = make_employee("EMP-1", "First");
    Employee second = make_employee("EMP-2", "Second");
    db->add_employee(first);
    db->add_employee(second);

    Employee clash = make_employee("EMP-1", "Clash");
    // A try block is used instead of EXPECT_THROW because the caught error has to be asked whether
    // it is a constraint error. FAIL ends the test if no exception arrives.
    try {
        db->add_employee(clash);
        FAIL() << "a duplicate code was accepted";
    } catch (const DatabaseError& error) {
        EXPECT_TRUE(error.is_constraint()) << error.what();
    }
    // A refused add leaves the id unset, so the caller cannot take the object for a stored
    // employee.
    EXPECT_FALSE(clash.id.has_value());

    // From here the object in memory says EMP-1 while its row should still say EMP-2, so the check
    // after the refused update reads the row again.
    second.code = "EMP-1";
    try {
        db->update_employee(second);
        FAIL() << "an update to a taken code was accepted";
    } catch (const DatabaseError& error) {
        EXPECT_TRUE(error.is_constraint()) << error.what();
    }
    EXPECT_EQ(db->get_employee_by_id(*second.id)->code, "EMP-2");
    EXPECT_EQ(db->get_employees().size(), 2u);
}

TEST_F(EmployeeStore, UpdateRewritesEverythingButTheEnrolmentTime)
{
    Employee employee = make_employee("EMP-7", "Before");
    employee.photo_path = "old.jpg";
    employee.embedding = vectors_blob(1, 1.0f);
    db->add_employee(employee);
    const std::string enrolled_at = employee.created_at;

    // The copy carries the id over, and that id is how the update finds the row.
    Employee changed = employee;
    changed.code = "EMP-8";
    changed.name = "After";
    changed.department = "Security";
    changed.role = "Guard";
    // These columns were filled by the add. The update has to write the absence, because skipping
    // unset fields would leave old.jpg and the old vector in the row.
    changed.photo_path = std::nullopt;
    changed.embedding = std::nullopt;
    // This goes the other way: a column that was empty at the add is filled by the update.
    changed.scanned_embeddings = vectors_blob(2, 3.0f);
    changed.access_level = 5;
    // A different time is offered on purpose. The update has to ignore it, so the last check
    // expects the time taken before the change.
    changed.created_at = "2001-01-01T00:00:00";
    db->update_employee(changed);

    const auto read = db->get_employee_by_id(*employee.id);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->code, "EMP-8");
    EXPECT_EQ(read->name, "After");
    EXPECT_EQ(read->department, "Security");
    EXPECT_EQ(read->role, "Guard");
    EXPECT_FALSE(read->photo_path.has_value());
    EXPECT_FALSE(read->embedding.has_value());
    EXPECT_EQ(read->scanned_embeddings, changed.scanned_embeddings);
    EXPECT_EQ(read->access_level, 5);
    EXPECT_EQ(read->created_at, enrolled_at);
}

TEST_F(EmployeeStore, DeleteLeavesAttendanceRowsBehind)
{
    Employee employee = make_employee("EMP-9", "Gone");
    db->add_employee(employee);
    // The attendance row is written with plain SQL and is tied to the employee only by the id
    // value bound below.
    Statement attendance(db->get_connection(),
                         "INSERT INTO attendance (employee_id, date, first_seen, last_seen) "
                         "VALUES (?, '2024-05-02', '09:00:00', '09:00:00')");
    attendance.bind_all(*employee.id).run();

    db->delete_employee(*employee.id);

    EXPECT_FALSE(db->get_employee_by_id(*employee.id).has_value());
    EXPECT_TRUE(db->get_employees().empty());
    // The attendance row outlives its employee, so a reader of attendance must cope with an
    // employee_id that no longer matches an employee.
    EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM attendance"), "1");
}

TEST_F(EmployeeStore, ListIsOrderedByNameBytes)
{
    // Byte order: upper case before lower case, accented letters after "z".
    for (const char* name : {"zed", "Émile", "alice", "Zoe", "Bob"}) {
        // The code is derived from the name, which keeps it unique and leaves the name as the
        // thing that decides the order.
        Employee employee = make_employee(std::string("code-") + name, name);
        db->add_employee(employee);
    }

    std::vector<std::string> names;
    for (const auto& employee : db->get_employees())
        names.push_back(employee.name);
    // In UTF-8 the first bytes are 42 for B, 5A for Z, 61 for a, 7A for z and C3 for É, which
    // gives exactly this order. A case-insensitive or locale-aware sort would put alice first.
    EXPECT_EQ(names, (std::vector<std::string>{"Bob", "Zoe", "alice", "zed", "Émile"}));
}

TEST_F(EmployeeStore, MissingRoleReadsAsEmptyAndUnknownIdAsAbsent)
{
    // Plain SQL is used to get a NULL role into the table. The reader turns it into an empty
    // string.
    exec_sql(db->get_connection(), "INSERT INTO employees (code, name, department, role, created_at) "
                                   "VALUES ('OLD-1', 'Legacy', 'Ops', NULL, '2020-01-01T08:00:00')");

    const auto employees = db->get_employees();
    ASSERT_EQ(employees.size(), 1u);
    EXPECT_EQ(employees[0].role, "");
    // The table holds one row, so the next id up belongs to nobody.
    EXPECT_FALSE(db->get_employee_by_id(*employees[0].id + 1).has_value());
}

class RecognitionGallery : public ::testing::Test {
protected:
    // Stores an employee with the given blobs and returns the new id. The name is derived from the
    // code, so code E1 becomes "Person E1", and the gallery tests use that to check or reverse the
    // name order.
    std::int64_t add(const std::string& code, std::optional<Bytes> photo, std::optional<Bytes> scanned,
                     int access_level = 1)
    {
        Employee employee = make_employee(code, "Person " + code);
        employee.embedding = std::move(photo);
        employee.scanned_embeddings = std::move(scanned);
        employee.access_level = access_level;
        return db->add_employee(employee);
    }

    TestDatabase db;
};

TEST_F(RecognitionGallery, ScannedVectorsComeBeforeThePhotoVectors)
{
    // The scanned rows are 10, 11 and 12 and the photo row is 100, so a row's value tells which
    // blob it came from.
    const auto id = add("E1", vectors_blob(1, 100.0f), vectors_blob(3, 10.0f), 3);
    // Three vectors of 128 floats at 4 bytes each make 1536 bytes.
    ASSERT_EQ(vectors_blob(3, 0).size(), 1536u);

    const auto gallery = db->get_employee_embeddings();
    ASSERT_EQ(gallery.size(), 1u);
    EXPECT_EQ(gallery[0].employee_id, id);
    EXPECT_EQ(gallery[0].name, "Person E1");
    EXPECT_EQ(gallery[0].access_level, 3);
    const cv::Mat& vectors = gallery[0].vectors;
    // The at<float> reads below are valid only for a single-channel float matrix of this shape, so
    // type, rows and columns are asserted first.
    ASSERT_EQ(vectors.type(), CV_32F);
    ASSERT_EQ(vectors.rows, 4);
    ASSERT_EQ(vectors.cols, 128);
    const float expected_rows[] = {10.0f, 11.0f, 12.0f, 100.0f};
    for (int r = 0; r < 4; ++r) {
        // The first and last columns are both checked because a decode that was off by a few
        // floats would pull a neighbouring row's value into one end.
        EXPECT_EQ(vectors.at<float>(r, 0), expected_rows[r]) << "row " << r;
        EXPECT_EQ(vectors.at<float>(r, 127), expected_rows[r]) << "row " << r;
    }
}

TEST_F(RecognitionGallery, FloatsAreReadLittleEndian)
{
    // 1.0f is 00 00 80 3F and -2.5f is 00 00 20 C0 in little-endian order.
    Bytes blob(kFaceVectorBytes, 0);
    const std::uint8_t one[] = {0x00, 0x00, 0x80, 0x3F};
    const std::uint8_t minus_two_and_half[] = {0x00, 0x00, 0x20, 0xC0};
    std::memcpy(blob.data(), one, 4);
    // A vector takes 128 * 4 = 512 bytes, so this writes at offset 508, which is the float at
    // index 127. The zero bytes in between decode to 0.0f.
    std::memcpy(blob.data() + kFaceVectorBytes - 4, minus_two_and_half, 4);
    add("E1", blob, std::nullopt);

    const auto gallery = db->get_employee_embeddings();
    ASSERT_EQ(gallery.size(), 1u);
    ASSERT_EQ(gallery[0].vectors.rows, 1);
    EXPECT_EQ(gallery[0].vectors.at<float>(0, 0), 1.0f);
    EXPECT_EQ(gallery[0].vectors.at<float>(0, 1), 0.0f);
    EXPECT_EQ(gallery[0].vectors.at<float>(0, 127), -2.5f);
    // The writer produces the same bytes.
    EXPECT_EQ(encode_face_vectors(gallery[0].vectors), blob);
}

TEST_F(RecognitionGallery, BlobsThatAreNotWholeVectorsAreSkipped)
{
    // One employee with its two blobs and the number of rows its gallery entry should have.
    struct Case {
        const char* label;
        std::optional<Bytes> photo;
        std::optional<Bytes> scanned;
        int expected_rows; // 0: the employee is left out of the gallery
    };
    const Bytes one_vector = vectors_blob(1, 7.0f);
    // A blob counts only if its length is a multiple of 512. One of 1000 bytes is dropped whole
    // rather than cut to its first vector, so that case expects 0 rows and not 1 or 2. The two
    // blobs are judged separately: a bad one does not cost the employee the good one.
    const std::vector<Case> cases = {
        {"no vectors at all", std::nullopt, std::nullopt, 0},
        {"empty blobs", Bytes{}, Bytes{}, 0},
        {"one byte short", Bytes(511, 1), std::nullopt, 0},
        {"one byte over", std::nullopt, Bytes(513, 1), 0},
        {"1000 bytes in both", Bytes(1000, 1), Bytes(1000, 1), 0},
        {"bad scan, good photo", one_vector, Bytes(700, 1), 1},
        {"good scan, bad photo", Bytes(100, 1), vectors_blob(2, 1.0f), 2},
        {"photo only", vectors_blob(2, 1.0f), std::nullopt, 2},
    };
    // Kept in step with the cases, so ids[i] is the employee stored for cases[i].
    std::vector<std::int64_t> ids;
    for (std::size_t i = 0; i < cases.size(); ++i)
        ids.push_back(add("E" + std::to_string(i), cases[i].photo, cases[i].scanned));

    const auto gallery = db->get_employee_embeddings();
    // Being left out of the gallery does not remove the employee from the ordinary list.
    EXPECT_EQ(db->get_employees().size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].label);
        // Looked up by id, because the employees left out make gallery positions differ from case
        // positions.
        const auto entry = std::find_if(gallery.begin(), gallery.end(),
                                        [&](const GalleryEntry& e) { return e.employee_id == ids[i]; });
        if (cases[i].expected_rows == 0) {
            EXPECT_EQ(entry, gallery.end());
        } else {
            // The assertion has to stop the test here, since the next line dereferences the
            // iterator.
            ASSERT_NE(entry, gallery.end());
            EXPECT_EQ(entry->vectors.rows, cases[i].expected_rows);
        }
    }
}

TEST_F(RecognitionGallery, EntriesFollowEmployeeIdOrder)
{
    // Names in reverse order, so a name-ordered gallery would show.
    const auto first = add("Z", vectors_blob(1, 1.0f), std::nullopt);
    // "Person A" is stored second but sorts before "Person Z", so only id order gives the expected
    // result.
    const auto second = add("A", vectors_blob(1, 2.0f), std::nullopt);

    const auto gallery = db->get_employee_embeddings();
    ASSERT_EQ(gallery.size(), 2u);
    EXPECT_EQ(gallery[0].employee_id, first);
    EXPECT_EQ(gallery[1].employee_id, second);
}

} // namespace
} // namespace qv
