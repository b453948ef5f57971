/*
 * Scores a face vector against stacked gallery rows and decides whether the leading person is a
 * match. ensure_built_from must run before person_similarities, since it fills the rows, their
 * owners and the person list. person_similarities then reduces the row scores to one value per
 * person, and decide_match ranks that list. Its indices point into persons(), because both follow
 * gallery order.
 */
#include "vision/face_matching.h"

#include "database/embedding_codec.h"
#include "vision/dot_products.h"

#include <opencv2/core.hpp>

#include <algorithm>
#include <cmath>

namespace qv {

// dot_products is handed bare pointers and a row count, so its row length has to agree with the
// stored vectors at compile time.
static_assert(kDotRowLength == kFaceVectorLength);

MatchDecision decide_match(const std::vector<float>& person_similarities, float cosine_threshold)
{
    MatchDecision decision;
    for (int i = 0; i < static_cast<int>(person_similarities.size()); ++i) {
        const float value = person_similarities[i];
        // A new leader pushes the old one down to second place. With {0.40, 0.55, 0.50}, 0.55
        // displaces 0.40, then 0.50 replaces 0.40 as runner-up; the margin of 0.05 is too small
        // and 0.55 is below 0.58, so there is no match.
        if (decision.best_index < 0 || value > decision.best) {
            decision.second = decision.best;
            decision.second_index = decision.best_index;
            decision.best = value;
            decision.best_index = i;
        } else if (decision.second_index < 0 || value > decision.second) {
            decision.second = value;
            decision.second_index = i;
        }
    }
    if (decision.best_index < 0)
        return decision;
    if (decision.second_index < 0)
        decision.second = -1.0f;
    // A missing runner-up or one with a negative similarity gives a margin of 1.0, which leaves
    // the threshold as the deciding test.
    decision.margin = decision.second >= 0.0f ? decision.best - decision.second : 1.0f;
    const float threshold = std::max(kMinCosineThreshold, cosine_threshold);
    // The margin is compared with a float tolerance: 0.56 - 0.50 must count as 0.06.
    const bool clear_lead = decision.margin >= kMinMatchMargin - 1e-6f;
    decision.matched = decision.best >= threshold && (clear_lead || decision.best >= kConfidentSimilarity);
    return decision;
}

bool EnrolledMatrix::same_gallery(const std::vector<GalleryEntry>& gallery) const
{
    if (built_from_.empty() || gallery.size() != built_from_.size())
        return false;
    for (std::size_t i = 0; i < gallery.size(); ++i) {
        const GalleryEntry& a = gallery[i];
        const GalleryEntry& b = built_from_[i];
        // Vector buffers are compared by address and shape, not by value, so the check stays cheap
        // for large galleries.
        if (a.employee_id != b.employee_id || a.access_level != b.access_level || a.name != b.name
            || a.vectors.data != b.vectors.data || a.vectors.rows != b.vectors.rows
            || a.vectors.cols != b.vectors.cols || a.vectors.type() != b.vectors.type())
            return false;
    }
    return true;
}

void EnrolledMatrix::ensure_built_from(const std::vector<GalleryEntry>& gallery)
{
    if (gallery.empty()) {
        rows_.release();
        owners_.clear();
        persons_.clear();
        built_from_.clear();
        return;
    }
    if (!same_gallery(gallery))
        rebuild(gallery);
}

void EnrolledMatrix::rebuild(const std::vector<GalleryEntry>& gallery)
{
    std::vector<cv::Mat> blocks;
    owners_.clear();
    persons_.clear();
    for (const GalleryEntry& entry : gallery) {
        // The person index is taken before unusable vectors are skipped, so persons_ keeps one
        // entry per gallery entry and the indices stay aligned.
        const int person = static_cast<int>(persons_.size());
        persons_.push_back({entry.employee_id, entry.name, entry.access_level});
        if (entry.vectors.empty() || entry.vectors.total() % kFaceVectorLength != 0)
            continue; // a person without usable vectors can never be the best match
        cv::Mat block;
        // 384 values become 3 rows of 128. convertTo writes to a separate buffer, so the scaling
        // below leaves the gallery's shared vectors untouched.
        entry.vectors.reshape(1, static_cast<int>(entry.vectors.total() / kFaceVectorLength))
            .convertTo(block, CV_32F);
        for (int r = 0; r < block.rows; ++r) {
            cv::Mat row = block.row(r);
            // The row is a view into block, so this scales in place: (3, 4) would become (0.6,
            // 0.8). The small addend keeps an all-zero vector from dividing by zero.
            row /= (cv::norm(row) + 1e-9);
            owners_.push_back(person);
        }
        blocks.push_back(block);
    }
    if (blocks.empty())
        rows_.release();
    else
        cv::vconcat(blocks, rows_); // a fresh, continuous matrix: the packed rows the matching pass reads
    built_from_ = gallery;
}

std::vector<float> EnrolledMatrix::person_similarities(const cv::Mat& feature) const
{
    std::vector<float> best(persons_.size(), -1.0f);
    if (empty() || feature.total() != static_cast<std::size_t>(kFaceVectorLength))
        return best;
    cv::Mat query;
    feature.reshape(1, 1).convertTo(query, CV_32F);
    query /= (cv::norm(query) + 1e-9);
    std::vector<float> similarities(static_cast<std::size_t>(rows_.rows));
    // Both sides have unit length, so each dot product is the cosine similarity itself.
    dot_products(rows_.ptr<float>(), similarities.size(), query.ptr<float>(), similarities.data());
    for (std::size_t r = 0; r < similarities.size(); ++r) {
        // Each person keeps the best of their rows: owners {0, 0, 1} with scores {0.4, 0.7, 0.2}
        // give {0.7, 0.2}. Persons without rows stay at -1.
        float& slot = best[static_cast<std::size_t>(owners_[r])];
        slot = std::max(slot, similarities[r]);
    }
    return best;
}

} // namespace qv
