#pragma once
// Every preference the program keeps in the settings table: its key, how its
// text reads, its default and the values it may take. Readers and writers
// name a key only through the constants below, so a key, its default and its
// range are written once.

#include <span>
#include <string_view>

namespace qv {

enum class SettingKind {
    Text,      // any text
    Flag,      // "true" / "false"
    Whole,     // decimal whole number
    Decimal,   // decimal number
    TimeOfDay, // "HH:MM", 24-hour clock
};

enum class SettingAtRest {
    Plain,
    Sealed, // protected for the current user; read back in clear
    Hashed, // only a salted hash is kept (verified, never read back)
};

struct SettingKey {
    const char* name;
    SettingKind kind;
    const char* default_text;
    double min = 0.0; // Whole / Decimal: the values a read accepts and a write is clamped to
    double max = 0.0;
    bool seeded = false; // a row is written at every start where it is missing
    SettingAtRest at_rest = SettingAtRest::Plain;
};

namespace setting {

// ---- Shell and display
inline constexpr SettingKey kActiveMode{"active_mode", SettingKind::Text, "office"};
// "white" or "one_dark_pro" (the display page shows a stored "dark" or "blue" as "one_dark_pro").
inline constexpr SettingKey kActiveTheme{"active_theme", SettingKind::Text, "white", 0, 0, true};
inline constexpr SettingKey kTimeFormat{"time_format", SettingKind::Text, "12h"}; // "12h" or "24h"
// Written "true" into a database when it is created: the window's first start
// adds the demonstration cameras and clears it, so a camera deleted later
// stays deleted.
inline constexpr SettingKey kDemoCamerasDue{"demo_cameras_due", SettingKind::Flag, "false"};

// ---- Administrator PIN: guards footage, attendance changes and the policy page.
inline constexpr SettingKey kAdminPin{"admin_pin", SettingKind::Text, "4817", 0, 0, true, SettingAtRest::Hashed};
// Minutes without an administrator action after which the unlocked session locks again.
inline constexpr SettingKey kAdminIdleLockMinutes{"admin_idle_lock_minutes", SettingKind::Whole, "5", 1, 240};
// Wrong PINs in a row and the epoch second of the last one: the wait before
// the next try grows with the count and survives a restart.
inline constexpr SettingKey kAdminPinFailures{"admin_pin_failures", SettingKind::Whole, "0", 0, 1000000};
inline constexpr SettingKey kAdminPinFailedAt{"admin_pin_failed_at", SettingKind::Whole, "0", 0, 1e12};

// ---- Chimes
inline constexpr SettingKey kBeepEnabled{"beep_enabled", SettingKind::Flag, "true", 0, 0, true};
inline constexpr SettingKey kBeepVolume{"beep_volume", SettingKind::Whole, "100", 10, 100, true}; // percent
// "combined", "host" (PC speakers only), "buzzer" (internal buzzer only)
inline constexpr SettingKey kBeepOutputMode{"beep_output_mode", SettingKind::Text, "combined", 0, 0, true};
inline constexpr SettingKey kCheckinSoundType{"checkin_sound_type", SettingKind::Text, "chime_rising", 0, 0, true};
inline constexpr SettingKey kCheckoutSoundType{"checkout_sound_type", SettingKind::Text, "chime_descending", 0, 0,
                                               true};
inline constexpr SettingKey kBeepPitchPreset{"beep_pitch_preset", SettingKind::Text, "crisp", 0, 0, true};
inline constexpr SettingKey kBeepDurationMs{"beep_duration_ms", SettingKind::Whole, "120", 50, 300, true};

// ---- Cloud gateway
// A new installation sends nothing: sync and backups are off, and there is no
// gateway address or key until the administrator fills them in.
inline constexpr SettingKey kCloudSyncEnabled{"cloud_sync_enabled", SettingKind::Flag, "false", 0, 0, true};
inline constexpr SettingKey kCloudEndpointUrl{"cloud_endpoint_url", SettingKind::Text, "", 0, 0, true};
inline constexpr SettingKey kCloudTenantId{"cloud_tenant_id", SettingKind::Text, "", 0, 0, true};
inline constexpr SettingKey kCloudApiKey{"cloud_api_key", SettingKind::Text, "", 0, 0, true, SettingAtRest::Sealed};
// 0: manual only; other values below the minimum are raised to it when saved.
inline constexpr SettingKey kCloudSyncIntervalSec{"cloud_sync_interval_sec", SettingKind::Whole, "60", 0, 86400, true};
// Automatic backups run only while sync is on as well.
inline constexpr SettingKey kCloudAutoBackup{"cloud_auto_backup", SettingKind::Flag, "false", 0, 0, true};
inline constexpr SettingKey kCloudBackupIntervalHr{"cloud_backup_interval_hr", SettingKind::Whole, "24", 0, 8760, true};
// UTC ISO 8601 stamps ("" until the first time).
inline constexpr SettingKey kCloudLastSyncedAt{"cloud_last_synced_at", SettingKind::Text, "", 0, 0, true};
inline constexpr SettingKey kCloudLastBackupAt{"cloud_last_backup_at", SettingKind::Text, "", 0, 0, true};
// Start of the automatic backup count: the last automatic attempt, or the
// first start with automatic backups on.
inline constexpr SettingKey kCloudBackupAnchorAt{"cloud_backup_anchor_at", SettingKind::Text, "", 0, 0, true};

// ---- Face matching and Gemini verification
inline constexpr SettingKey kCosineThreshold{"cosine_threshold", SettingKind::Decimal, "0.5", 0.2, 0.9};
inline constexpr SettingKey kFaceConfThreshold{"face_conf_threshold", SettingKind::Decimal, "0.6", 0.2, 0.99};
// Seconds a tracked person keeps their locked identity before the recogniser
// looks at their face again; 0 recognises every face on every analysed frame.
inline constexpr SettingKey kFaceRecheckSeconds{"face_recheck_seconds", SettingKind::Decimal, "1.0", 0.0, 10.0};
// The quality gate in front of a clock-in or clock-out: the smallest face
// height in the camera's own pixels, the least sharpness (variance of the
// Laplacian on the face scaled to 64 x 64), the least detector score and the
// largest head turn (yaw) and tilt (pitch) in degrees.
inline constexpr SettingKey kClockFaceMinHeightPx{"clock_face_min_height_px", SettingKind::Whole, "48", 16, 1000};
inline constexpr SettingKey kClockFaceMinSharpness{"clock_face_min_sharpness", SettingKind::Decimal, "40", 0, 100000};
inline constexpr SettingKey kClockFaceMinScore{"clock_face_min_score", SettingKind::Decimal, "0.8", 0.0, 1.0};
inline constexpr SettingKey kClockFaceMaxYawDegrees{"clock_face_max_yaw_degrees", SettingKind::Whole, "35", 0, 90};
inline constexpr SettingKey kClockFaceMaxPitchDegrees{"clock_face_max_pitch_degrees", SettingKind::Whole, "30", 0, 90};
// Analysed frames a second a camera still gets while nothing moves and nobody
// is tracked there; cameras with motion or people share the rest.
inline constexpr SettingKey kAnalysisIdleFps{"analysis_idle_fps", SettingKind::Decimal, "2.0", 0.5, 10.0};
inline constexpr SettingKey kGeminiEnabled{"google_ai_enabled", SettingKind::Flag, "false"};
inline constexpr SettingKey kGeminiApiKey{"gemini_api_key", SettingKind::Text, "", 0, 0, false, SettingAtRest::Sealed};
inline constexpr SettingKey kGeminiModel{"gemini_model", SettingKind::Text, "gemini-3.5-flash-lite"};

// ---- Attendance policy: the shift, the monthly late allowance, the gaze clock-out
inline constexpr SettingKey kShiftName{"shift_name", SettingKind::Text, "General Morning Shift"};
inline constexpr SettingKey kShiftStartTime{"shift_start_time", SettingKind::TimeOfDay, "09:00"};
inline constexpr SettingKey kShiftEndTime{"shift_end_time", SettingKind::TimeOfDay, "17:00"};
// Minutes after the shift start that still count on time (also for the monthly lates).
inline constexpr SettingKey kShiftGracePeriodMins{"shift_grace_period_mins", SettingKind::Whole, "15", 0, 24 * 60};
inline constexpr SettingKey kShiftHalfDayHours{"shift_half_day_hours", SettingKind::Decimal, "4.0", 1.0, 24.0};
inline constexpr SettingKey kShiftOvertimeHours{"shift_overtime_hours", SettingKind::Decimal, "8.0", 1.0, 24.0};
inline constexpr SettingKey kMaxAcceptableLates{"max_acceptable_lates", SettingKind::Whole, "4", 1, 31, true};
// Seconds of steady direct gaze that clock a person out; the policy page
// offers 2 to 10, longer targets (tests, kiosks) read as written.
inline constexpr SettingKey kGazeCheckoutSeconds{"gaze_checkout_seconds", SettingKind::Decimal, "4", 0, 86400, true};

// ---- Pan/tilt: the password used when a camera URL carries none.
inline constexpr SettingKey kPtzFallbackPassword{"ptz_fallback_password", SettingKind::Text, "864209753", 0, 0, false,
                                                 SettingAtRest::Sealed};

// ---- Recording
inline constexpr SettingKey kStorageMode{"storage_mode", SettingKind::Text, "local"}; // "local" or "nas"
// "": the program's own recordings folder.
inline constexpr SettingKey kStorageLocalDir{"storage_local_dir", SettingKind::Text, ""};
inline constexpr SettingKey kStorageNasPath{"storage_nas_path", SettingKind::Text, ""};
inline constexpr SettingKey kStorageRecordingEnabled{"storage_recording_enabled", SettingKind::Flag, "true"};
// Any positive length reads; the storage page saves at least a minute.
inline constexpr SettingKey kStorageChunkSeconds{"storage_chunk_seconds", SettingKind::Whole, "300", 1, 3600};
inline constexpr SettingKey kStorageMaxQuotaPct{"storage_max_quota_pct", SettingKind::Decimal, "95.0", 50.0, 98.0};
// Memory each camera's recorder may hold in frames waiting for the disk, in
// MiB: 16 cameras at 256 MiB keep 4 GiB of a 24 GiB workstation, and 256 MiB
// hold about 1.7 s of 1080p at 25 fps to ride out a slow disk.
inline constexpr SettingKey kStorageRecorderQueueMb{"storage_recorder_queue_mb", SettingKind::Whole, "256", 16, 4096};
// Days that alerts, tracking events and delivered outbox rows are kept; the
// attendance ledger and the admin trail are kept for good.
inline constexpr SettingKey kHistoryRetentionDays{"history_retention_days", SettingKind::Whole, "180", 7, 3650};

} // namespace setting

// Every key above.
std::span<const SettingKey* const> all_settings();
// The key of that name, or nullptr.
const SettingKey* find_setting(std::string_view name);

// Keys of older versions. Their values are moved to the current keys once,
// when a database is opened, and the old rows removed.
struct RetiredSetting {
    enum class Conversion {
        SameValue,     // the stored text means the same under the new key
        CutoffToGrace, // a late-arrival time of day becomes minutes after the shift start
    };
    const char* name;
    const SettingKey& successor;
    Conversion conversion;
};
std::span<const RetiredSetting> retired_settings();

} // namespace qv
