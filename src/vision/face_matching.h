#pragma once
// Matching a face vector against the enrolled gallery by cosine similarity.
// The decision itself is a pure function over the per-person similarities so
// that the threshold and margin rules can be checked exactly.

#include "database/db_manager.h"

#include <opencv2/core/mat.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace qv {

inline constexpr float kMinCosineThreshold = 0.5f;   // a lower setting has no effect
inline constexpr float kMinMatchMargin = 0.06f;      // best must lead the runner-up by this much...
inline constexpr float kConfidentSimilarity = 0.58f; // ...unless it is at least this high

struct MatchDecision {
    float best = -1.0f;    // best person's similarity, -1 without persons
    float second = -1.0f;  // runner-up's similarity, -1 with fewer than two persons
    float margin = 1.0f;   // best - second, or 1.0 when second < 0
    int best_index = -1;   // index into the similarity list, -1 without persons
    int second_index = -1;
    bool matched = false;
};

// Ranks persons by similarity (equal values keep list order) and applies the
// rule: best >= max(0.5, cosine_threshold) and (margin >= 0.06 or best >= 0.58).
MatchDecision decide_match(const std::vector<float>& person_similarities, float cosine_threshold);

struct EnrolledPerson {
    std::int64_t employee_id = 0;
    std::string name;
    int access_level = 1;
};

// Every stored vector of every enrolled person, scaled to unit length and
// stacked as rows, with each row's owner. Built once per gallery handed over
// and reused while the same gallery comes back. Owned and used by one thread.
class EnrolledMatrix {
public:
    // Rebuilds only when the gallery differs from the one last built from.
    // The gallery's vector buffers are kept referenced, so a buffer address
    // seen again always means the same, unchanged gallery.
    void ensure_built_from(const std::vector<GalleryEntry>& gallery);

    bool empty() const { return rows_.empty() || persons_.empty(); }
    const std::vector<EnrolledPerson>& persons() const { return persons_; }
    int row_count() const { return rows_.rows; }

    // Best cosine similarity per person (list order) for a feature vector of
    // 128 values; the feature need not be unit length. One pass over all rows.
    std::vector<float> person_similarities(const cv::Mat& feature) const;

private:
    bool same_gallery(const std::vector<GalleryEntry>& gallery) const;
    void rebuild(const std::vector<GalleryEntry>& gallery);

    cv::Mat rows_;            // N x 128 CV_32F, unit rows, continuous (packed row after row)
    std::vector<int> owners_; // person index per row
    std::vector<EnrolledPerson> persons_;
    std::vector<GalleryEntry> built_from_; // shallow copies: the marker
};

} // namespace qv
