// Employees and their face vectors; get_employee_embeddings builds the
// recognition gallery that every stream worker reloads every few seconds.

#include "database/db_manager.h"
#include "database/embedding_codec.h"

#include <opencv2/core.hpp>

namespace qv {

namespace {

// Writes employees through the calling thread's connection and reads them back in two forms: whole
// rows, and a reduced gallery for matching faces. The whole-row queries share this column list
// with read_employee, which fetches each value by column name, so a column read there must also be
// listed here. The gallery query selects fewer columns and turns the stored blobs into one matrix
// per employee.
constexpr const char* kEmployeeColumns =
    "id, code, name, department, role, photo_path, embedding, scanned_embeddings, access_level, created_at";

Employee read_employee(const Statement& row)
{
    Employee employee;
    employee.id = row.get_int64("id");
    employee.code = row.get_text("code");
    employee.name = row.get_text("name");
    employee.department = row.get_text("department");
    employee.role = row.get_text("role");
    employee.photo_path = row.get_optional_text("photo_path");
    employee.embedding = row.get_blob("embedding");
    employee.scanned_embeddings = row.get_blob("scanned_embeddings");
    employee.access_level = static_cast<int>(row.get_int64("access_level"));
    employee.created_at = row.get_text("created_at");
    return employee;
}

} // namespace

// Inserts the row with the caller's created_at, then writes the new id back into the caller's
// object, so that same object can go straight to update_employee.
std::int64_t DatabaseManager::add_employee(Employee& employee)
{
    sqlite3* db = get_connection();
    Statement statement(db, "INSERT INTO employees (code, name, department, role, photo_path, embedding, "
                            "scanned_embeddings, access_level, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)");
    statement
        .bind_all(employee.code, employee.name, employee.department, employee.role, employee.photo_path,
                  employee.embedding, employee.scanned_embeddings, employee.access_level, employee.created_at)
        .run();
    // SQLite keeps this value per connection and each thread has its own, so an insert on another
    // thread cannot change it between the two calls.
    employee.id = sqlite3_last_insert_rowid(db);
    return *employee.id;
}

// Rewrites the whole row, both blobs included, so the caller must pass a fully loaded employee.
// One without an id is ignored, and an id that matches no row changes nothing and raises no error.
void DatabaseManager::update_employee(const Employee& employee)
{
    if (!employee.id)
        return;
    // created_at is the enrolment time and never changes.
    Statement statement(get_connection(),
                        "UPDATE employees SET code = ?, name = ?, department = ?, role = ?, photo_path = ?, "
                        "embedding = ?, scanned_embeddings = ?, access_level = ? WHERE id = ?");
    // Values bind by position: the eight SET columns in order, then the id for the WHERE clause.
    statement
        .bind_all(employee.code, employee.name, employee.department, employee.role, employee.photo_path,
                  employee.embedding, employee.scanned_embeddings, employee.access_level, *employee.id)
        .run();
}

void DatabaseManager::delete_employee(std::int64_t employee_id)
{
    // Attendance rows stay behind; the attendance queries join on employees
    // and so no longer show them.
    Statement statement(get_connection(), "DELETE FROM employees WHERE id = ?");
    statement.bind_all(employee_id).run();
}

std::vector<Employee> DatabaseManager::get_employees()
{
    // The id breaks ties, so people with the same name keep a fixed order between calls.
    Statement statement(get_connection(),
                        std::string("SELECT ") + kEmployeeColumns + " FROM employees ORDER BY name, id");
    std::vector<Employee> employees;
    while (statement.step())
        employees.push_back(read_employee(statement));
    return employees;
}

std::optional<Employee> DatabaseManager::get_employee_by_id(std::int64_t employee_id)
{
    Statement statement(get_connection(), std::string("SELECT ") + kEmployeeColumns + " FROM employees WHERE id = ?");
    statement.bind_all(employee_id);
    if (!statement.step())
        return std::nullopt;
    return read_employee(statement);
}

std::vector<GalleryEntry> DatabaseManager::get_employee_embeddings()
{
    Statement statement(get_connection(),
                        "SELECT id, name, embedding, scanned_embeddings, access_level FROM employees ORDER BY id");
    std::vector<GalleryEntry> gallery;
    while (statement.step()) {
        // Learner captures come before the profile-photo vectors. A blob that
        // is not a whole number of vectors is left out without a word: the
        // employee just has fewer vectors to match against.
        std::vector<cv::Mat> parts;
        // This order fixes the row order of the joined matrix: with three scanned vectors and two
        // from the photo, rows 0 to 2 are the scanned ones and rows 3 and 4 the others.
        for (const char* column : {"scanned_embeddings", "embedding"})
            if (const auto blob = statement.get_blob(column))
                if (auto vectors = decode_face_vectors(*blob))
                    parts.push_back(std::move(*vectors));
        // An employee with no decodable blob gets no entry, so the gallery can be shorter than the
        // employee list.
        if (parts.empty())
            continue;

        GalleryEntry entry;
        entry.employee_id = statement.get_int64("id");
        entry.name = statement.get_text("name");
        entry.access_level = static_cast<int>(statement.get_int64("access_level"));
        // A single part is shared by reference count without copying its data; vconcat allocates a
        // new matrix and needs parts of equal width and type.
        if (parts.size() == 1)
            entry.vectors = parts.front();
        else
            cv::vconcat(parts, entry.vectors);
        gallery.push_back(std::move(entry));
    }
    return gallery;
}

} // namespace qv
