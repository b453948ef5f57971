#pragma once
// The ten sector modes and their vocabulary. A mode relabels the interface
// (titles, subtitles, column headings, the status line); its id is stored in
// the active mode setting and in each camera's mode, so ids never change.

#include <array>
#include <string_view>

namespace qv {

// Every text field is display text.
struct ModeDefinition {
    std::string_view mode_id;
    std::string_view name;
    std::string_view badge;                   // short upper-case sector badge for the status line
    std::string_view tagline;                 // subtitle of the attendance and analytics page
    std::string_view person_term;             // "{person_term} ID", "Enrolled {person_term}s"
    std::string_view department_term;         // column heading, "All {department_term}s"
    std::string_view location_term;
    std::string_view primary_dwell_term;      // main dwell-time column of the analytics
    std::string_view secondary_dwell_term;    // secondary dwell-time column
    std::string_view primary_analytics_title; // title of the attendance and analytics page
    int benchmark_dwell_min = 15;
    bool has_facial_learner = false;
};

// Every mode, in the order of the mode selector.
extern const std::array<ModeDefinition, 10> MODES;

// The definition of mode_id; an empty or unknown id (say, a stale stored
// value) resolves to "office".
const ModeDefinition& get_mode(std::string_view mode_id);

} // namespace qv
