/*
 * Lists the setting keys in one table and answers lookups from it. The constants from the header
 * hold each key's name, default and range; this code stores pointers to them, so nothing is
 * copied. A second table maps names no longer in use to the key that takes over their value. Both
 * tables are constant and last as long as the program, so the spans handed out stay valid.
 */
#include "settings/settings_registry.h"

#include <array>

namespace qv {

namespace {

using namespace setting;

// A constant added to the header must be entered here as well, otherwise all_settings does not
// list it and find_setting returns nullptr for its name.
constexpr const SettingKey* kAll[] = {
    &kActiveMode,          &kActiveTheme,          &kTimeFormat,          &kAdminPin,
    &kBeepEnabled,         &kBeepVolume,           &kBeepOutputMode,      &kCheckinSoundType,
    &kCheckoutSoundType,   &kBeepPitchPreset,      &kBeepDurationMs,      &kCloudSyncEnabled,
    &kCloudEndpointUrl,    &kCloudTenantId,        &kCloudApiKey,         &kCloudSyncIntervalSec,
    &kCloudAutoBackup,     &kCloudBackupIntervalHr, &kCloudLastSyncedAt,  &kCloudLastBackupAt,
    &kCloudBackupAnchorAt, &kCosineThreshold,      &kFaceConfThreshold,   &kGeminiEnabled,
    &kGeminiApiKey,        &kGeminiModel,          &kShiftName,           &kShiftStartTime,
    &kShiftEndTime,        &kShiftGracePeriodMins, &kShiftHalfDayHours,   &kShiftOvertimeHours,
    &kMaxAcceptableLates,  &kGazeCheckoutSeconds,  &kPtzFallbackPassword, &kStorageMode,
    &kStorageLocalDir,     &kStorageNasPath,       &kStorageRecordingEnabled, &kStorageChunkSeconds,
    &kStorageMaxQuotaPct,  &kStorageRecorderQueueMb, &kAdminIdleLockMinutes, &kAdminPinFailures,
    &kAdminPinFailedAt,    &kFaceRecheckSeconds,   &kHistoryRetentionDays, &kClockFaceMinHeightPx,
    &kClockFaceMinSharpness, &kClockFaceMaxYawDegrees, &kClockFaceMaxPitchDegrees, &kClockFaceMinScore,
    &kAnalysisIdleFps,     &kDemoCamerasDue,
};

// The shift was once kept twice: the policy page also wrote office_* copies,
// and the monthly lates read a late_cutoff_time that no screen wrote.
constexpr std::array<RetiredSetting, 3> kRetired{{
    {"office_start_time", kShiftStartTime, RetiredSetting::Conversion::SameValue},
    {"office_end_time", kShiftEndTime, RetiredSetting::Conversion::SameValue},
    {"late_cutoff_time", kShiftGracePeriodMins, RetiredSetting::Conversion::CutoffToGrace},
}};

} // namespace

std::span<const SettingKey* const> all_settings() { return kAll; }

// Matches the stored name exactly, letter case included, and not the constant's name:
// "google_ai_enabled" finds kGeminiEnabled, "gemini_enabled" finds nothing. Retired names such as
// "office_start_time" are not searched.
const SettingKey* find_setting(std::string_view name)
{
    for (const SettingKey* key : kAll)
        if (name == key->name)
            return key;
    return nullptr;
}

std::span<const RetiredSetting> retired_settings() { return kRetired; }

} // namespace qv
