#pragma once
// DatabaseManager: the one facade over data/surveillance.db. Every thread that
// calls it gets its own SQLite connection (WAL, 20 s busy wait), every write
// commits before it returns, and every statement binds its parameters.
//
// The program uses one instance per process (instance()); tests construct
// their own on temporary files. Failures of SQLite reach the caller as
// DatabaseError unless an operation says otherwise (outbox, recordings).

#include "database/admin_session.h"
#include "database/clock_evidence.h"
#include "database/models.h"
#include "database/sqlite_statement.h"
#include "protocol/event_types.h"
#include "settings/settings_registry.h"
#include "utils/settings_source.h"

#include <nlohmann/json.hpp>
#include <opencv2/core/mat.hpp>

#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

namespace qv {

// One entry of the recognition gallery: an employee's face vectors (N x 128, CV_32F).
struct GalleryEntry {
    std::int64_t employee_id = 0;
    std::string name;
    cv::Mat vectors;
    int access_level = 1;
};

struct ShiftSchedule {
    std::string shift_name = setting::kShiftName.default_text;
    std::string start_time = setting::kShiftStartTime.default_text;
    std::string end_time = setting::kShiftEndTime.default_text;
    int grace_period_mins = 15;
    double half_day_hours = 4.0;
    double overtime_hours = 8.0;
};

// An administrator's correction of one person's day (the status dialog).
struct AdminStatusChange {
    std::int64_t employee_id = 0;
    std::string date;               // yyyy-MM-dd
    std::string status;
    std::string first_seen;         // HH:MM:SS
    std::string check_out;          // empty: on the floor
    std::string last_seen_if_new;   // last_seen of a row made by this change
    std::string last_seen_if_kept;  // last_seen of an existing row
    std::int64_t active_seconds_if_new = 0;
    std::string note;               // appended to the day's audit log
};

struct RecordingEntry {
    std::int64_t id = 0;
    std::optional<std::int64_t> camera_id;
    std::string camera_name;
    std::string date;
    std::string start_time;
    std::string end_time;
    std::string file_path;
    std::int64_t file_size = 0;
    std::int64_t duration_seconds = 0;
    std::string created_at;
};

struct SyncEvent {
    std::int64_t id = 0;
    std::string event_type;
    std::int64_t entity_id = 0;
    nlohmann::ordered_json payload; // the stored object, or a JSON string when it does not parse
    int retry_count = 0;
    std::string created_at;
    std::string event_uid;
};

// An event the head office refused: kept apart, with the reason, until an
// administrator sends it again.
struct RefusedSyncEvent {
    std::int64_t id = 0;
    std::string event_type;
    std::string reason;
    std::string created_at;
};

struct SyncQueueStats {
    std::int64_t pending = 0;
    std::int64_t synced = 0;
    std::int64_t total = 0;
    std::int64_t refused = 0;
    std::string last_synced_at;
    std::string last_backup_at;
};

class DatabaseManager final : public SettingsSource {
public:
    // Opens (creating when missing) the database at db_path, or at
    // data/surveillance.db under the program folder when the path is empty,
    // then creates and upgrades the schema and seeds the default settings.
    explicit DatabaseManager(std::filesystem::path db_path = {});
    ~DatabaseManager() override;
    DatabaseManager(const DatabaseManager&) = delete;
    DatabaseManager& operator=(const DatabaseManager&) = delete;

    // The process-wide facade, built on the first call; later paths are ignored.
    static DatabaseManager& instance(const std::filesystem::path& db_path = {});
    // The process-wide facade if it has been built, else nullptr.
    static DatabaseManager* existing_instance();

    const std::filesystem::path& db_path() const { return db_path_; }
    // The calling thread's connection, opened on first use.
    sqlite3* get_connection();

    // ---- Settings
    std::string get_setting(const std::string& key, const std::string& default_value = "") override;
    void set_setting(const std::string& key, const std::string& value);
    bool verify_admin_pin(const std::string& entered);
    void set_admin_pin(const std::string& new_pin);
    // The console's administrator session (every change needs it open).
    AdminSession& admin_session() { return admin_session_; }

    // ---- Cameras
    std::int64_t add_camera(Camera& camera);
    void update_camera(const Camera& camera);
    void delete_camera(std::int64_t camera_id);
    std::vector<Camera> get_cameras(bool active_only = false, const std::optional<std::string>& mode = std::nullopt);

    // ---- Employees
    std::int64_t add_employee(Employee& employee);
    void update_employee(const Employee& employee);
    void delete_employee(std::int64_t employee_id);
    std::vector<Employee> get_employees();
    std::optional<Employee> get_employee_by_id(std::int64_t employee_id);
    std::vector<GalleryEntry> get_employee_embeddings();

    // ---- Zones
    std::int64_t add_zone(Zone& zone);
    void update_zone(const Zone& zone);
    void delete_zone(std::int64_t zone_id);
    std::vector<Zone> get_zones_for_camera(std::int64_t camera_id);

    // ---- Seeding of the demonstration cameras
    // Adds every demonstration camera (with its zone) whose name is missing;
    // the walk-by clip camera gets its clock-out zone when it is created.
    void seed_mode_cameras();
    // seed_mode_cameras() once, on the first window start of a new database;
    // true when it ran.
    bool seed_demo_cameras_if_due();
    void seed_clockout_zone_if_missing(std::int64_t camera_id);

    // ---- Attendance
    ShiftSchedule get_shift_schedule();
    void save_shift_schedule(const std::string& shift_name, const std::string& start_time,
                             const std::string& end_time, int grace_period_mins, double half_day_hours,
                             double overtime_hours);
    // A person's row of a day, on the calling thread's connection (so inside
    // the caller's transaction when one is open).
    std::optional<AttendanceRecord> attendance_day_row(std::int64_t employee_id, const std::string& date);
    // The new row's id; nullopt when the person already has a row that day.
    std::optional<std::int64_t> insert_attendance_row(const AttendanceRecord& row);
    // A later sighting: last_seen, the seconds, status, camera and zone of row.id.
    void update_attendance_sighting(const AttendanceRecord& row);
    // A clock-out: check_out and last_seen become the time, with the departure status and total.
    void close_attendance_row(std::int64_t attendance_id, const std::string& check_out, const std::string& status,
                              std::int64_t total_active_seconds);
    // The person's code (the same person at every site); empty when there is no such person.
    std::string employee_code(std::int64_t employee_id);
    std::vector<AttendanceRecord> get_attendance_records(const std::optional<std::string>& target_date = std::nullopt);
    int reset_today_attendance(const std::optional<std::string>& target_date = std::nullopt);
    std::vector<AttendanceRecord> get_employee_monthly_attendance(std::int64_t employee_id, int year, int month);
    // Inserts the day's row or updates it (status, times, audit log appended)
    // in one statement and one commit; active and zone seconds, camera and
    // zone of an existing row stay. No outbox event is written.
    void apply_admin_status_change(const AdminStatusChange& change);

    // ---- Alerts
    std::int64_t add_alert(Alert& alert);
    std::vector<Alert> get_alerts(int limit = 100, bool unack_only = false);
    void acknowledge_alert(std::int64_t alert_id);
    void acknowledge_all_alerts();

    // ---- Recordings index (never throws: failures are logged and reported as false / empty)
    bool add_recording(std::optional<std::int64_t> camera_id, const std::string& camera_name,
                       const std::string& date, const std::string& start_time, const std::string& end_time,
                       const std::string& file_path, std::int64_t file_size = 0,
                       std::int64_t duration_seconds = 0);
    std::vector<RecordingEntry> get_recordings(std::optional<std::int64_t> camera_id = std::nullopt,
                                               const std::optional<std::string>& date = std::nullopt);
    bool delete_recording(const std::string& file_path);
    // Points an existing row at the file's new place (an archive that moved).
    bool update_recording_path(std::int64_t recording_id, const std::string& file_path);
    // Every indexed file path, for scans that look for files without a row;
    // nullopt when the index cannot be read.
    std::optional<std::unordered_set<std::string>> get_recording_paths();
    std::vector<RecordingEntry> get_all_recordings_sorted_oldest(int limit = 50);

    // ---- Sync outbox (never throws: a failure is logged and returned)
    std::int64_t enqueue_sync_event(const std::string& event_type, std::int64_t entity_id,
                                    const nlohmann::ordered_json& payload);
    // The oldest pending events; nullopt when the outbox cannot be read.
    std::optional<std::vector<SyncEvent>> get_pending_sync_events(
        int limit = 50, protocol::SyncPath path = protocol::SyncPath::Attendance);
    // False when the events could not be marked (they stay as they were).
    bool mark_sync_events_completed(const std::vector<std::int64_t>& event_ids);
    bool mark_sync_events_failed(const std::vector<std::int64_t>& event_ids, const std::string& error_message);
    // Refused events leave the queue (status "refused", the reason kept), so those behind them go on.
    bool mark_sync_events_refused(const std::vector<RefusedSyncEvent>& refused);
    // The oldest refused events; nullopt when the outbox cannot be read.
    std::optional<std::vector<RefusedSyncEvent>> get_refused_sync_events(int limit = 100);
    // Puts every refused event back in the queue; how many, or nullopt on failure.
    std::optional<int> resend_refused_sync_events();
    // nullopt when the outbox cannot be read.
    std::optional<SyncQueueStats> get_sync_queue_stats();

private:
    void initialise_schema();
    // new_database: also marks the demonstration cameras as due.
    void seed_default_settings(sqlite3* db, bool new_database);
    // Rows of older versions keep camera passwords in their source: sealed once.
    void seal_clear_camera_passwords(sqlite3* db);

    std::filesystem::path db_path_;
    std::uint64_t serial_; // tells this facade's per-thread connections from another's
    AdminSession admin_session_{*this};
};

} // namespace qv
