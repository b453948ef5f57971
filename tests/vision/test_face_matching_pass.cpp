// The single matching pass decides as the matrix product it replaced, on the
// vectors of the real recogniser, and keeps its footing with no one and with
// a hundred thousand people enrolled.
#include "test_face_support.h"

#include "vision/face_matching.h"

#include <opencv2/core.hpp>

#include <map>
#include <memory>

namespace {

using namespace qv::test;

// The earlier way: unit rows stacked in a cv::Mat, one cv::gemm, per-person best.
std::vector<float> product_similarities(const std::vector<qv::GalleryEntry>& gallery, const cv::Mat& feature)
{
    // Starts at the lowest cosine, so any real row replaces it; position p stays the person's
    // position in the gallery.
    std::vector<float> best(gallery.size(), -1.0f);
    cv::Mat query;
    // The conversion writes to a separate matrix, so normalising the query leaves the caller's
    // vector unchanged.
    feature.reshape(1, 1).convertTo(query, CV_32F);
    // The small addend avoids dividing by zero for an all-zero vector.
    query /= (cv::norm(query) + 1e-9);
    for (std::size_t p = 0; p < gallery.size(); ++p) {
        cv::Mat rows;
        // The row count comes from the number of values, so one stored vector gives one row and
        // 256 values give two.
        gallery[p].vectors.reshape(1, static_cast<int>(gallery[p].vectors.total() / 128)).convertTo(rows, CV_32F);
        for (int r = 0; r < rows.rows; ++r) {
            // This header shares its data with rows, so the division below normalises that matrix
            // in place.
            cv::Mat row = rows.row(r);
            row /= (cv::norm(row) + 1e-9);
        }
        cv::Mat similarities;
        // GEMM_2_T transposes the query: N x 128 times 128 x 1 gives one cosine per row.
        cv::gemm(rows, query, 1.0, cv::noArray(), 0.0, similarities, cv::GEMM_2_T);
        for (int r = 0; r < similarities.rows; ++r)
            best[p] = std::max(best[p], similarities.at<float>(r));
    }
    return best;
}

// Runs the models once for the whole suite, and the tests then share the resulting vectors.
// Copying a cv::Mat shares its data, so a test that builds a gallery clones what it takes.
class MatchingPass : public testing::Test {
protected:
    // One vector per fixture photo, from the bundled models.
    static void SetUpTestSuite()
    {
        qv::FaceEngine engine(bundled_models(), 0.6f, 0.5f);
        for (const char* photo : kFacePhotos)
            if (auto vector = engine.extract_embedding_from_image(read_face_photo(photo)))
                vectors_[photo] = *vector;
    }
    // at() throws for a photo without a vector, where operator[] would quietly insert an empty
    // one.
    static const cv::Mat& vector_of(const std::string& photo) { return vectors_.at(photo); }
    static inline std::map<std::string, cv::Mat> vectors_;
};

TEST_F(MatchingPass, SameDecisionsAsTheMatrixProductOnRealVectors)
{
    // Set-up skips a photo whose face is not found; this check turns such a gap into a failure.
    ASSERT_EQ(vectors_.size(), std::size(kFacePhotos));
    // Enrolled: every person from their first photo; Lisa also from a second session.
    std::vector<qv::GalleryEntry> gallery;
    std::map<std::string, std::size_t> index_of;
    // The map runs in file name order, so for each London person the neutral photo is enrolled and
    // the smiling one remains as an unseen query.
    for (const auto& [photo, vector] : vectors_) {
        const std::string person = person_of(photo);
        if (index_of.contains(person))
            continue;
        index_of[person] = gallery.size();
        // The id is the position plus one, since the size is read before the entry is added.
        gallery.push_back({static_cast<std::int64_t>(gallery.size() + 1), person, vector.clone(), 1});
    }
    cv::Mat lisa;
    // Lisa now has two rows, so rows and persons no longer line up one to one, and taking the best
    // per person is put to the test.
    cv::vconcat(gallery[index_of["lisa"]].vectors, vector_of("lisa_session2_a.jpg"), lisa);
    gallery[index_of["lisa"]].vectors = lisa;

    // Queries: every photo as seen, and vectors placed at the rule's edges.
    const cv::Mat& london_030 = vector_of("london_030_smiling.jpg");
    // The first two lie 0.0005 either side of 0.5, much further than the 1e-5 allowed between the
    // two methods, so rounding should not flip them. The last has a length far from one, which
    // must not change its cosines.
    const struct {
        std::string name;
        cv::Mat query;
    } extra[] = {
        {"just above the threshold", vector_at_cosine(vector_of("london_030_neutral.jpg"), 0.5005)},
        {"just below the threshold", vector_at_cosine(vector_of("london_030_neutral.jpg"), 0.4995)},
        {"between two people", (vector_of("london_001_neutral.jpg") + vector_of("london_004_neutral.jpg")) * 0.5},
        {"scaled far from unit length", london_030 * 250.0},
    };
    std::vector<std::pair<std::string, cv::Mat>> queries(vectors_.begin(), vectors_.end());
    for (const auto& e : extra)
        queries.emplace_back(e.name, e.query);

    qv::EnrolledMatrix matrix;
    matrix.ensure_built_from(gallery);
    int matched = 0;
    for (const float threshold : {0.5f, 0.6f}) {
        for (const auto& [name, query] : queries) {
            SCOPED_TRACE(name + " at " + std::to_string(threshold));
            const auto pass = matrix.person_similarities(query);
            const auto product = product_similarities(gallery, query);
            ASSERT_EQ(pass.size(), product.size());
            for (std::size_t p = 0; p < pass.size(); ++p)
                EXPECT_NEAR(pass[p], product[p], 1e-5) << gallery[p].name;
            // The same rule judges both lists, so a differing decision can only come from the
            // similarities.
            const auto now = qv::decide_match(pass, threshold);
            const auto before = qv::decide_match(product, threshold);
            EXPECT_EQ(now.matched, before.matched);
            EXPECT_EQ(now.best_index, before.best_index);
            EXPECT_EQ(now.second_index, before.second_index);
            // Each match adds one, over 25 queries at two thresholds, so 50 is the most possible.
            matched += now.matched;
        }
    }
    EXPECT_GT(matched, 10) << "the table must hold matches as well as refusals";
}

TEST_F(MatchingPass, NobodyAndAHundredThousandPeople)
{
    const cv::Mat& face = vector_of("london_042_neutral.jpg");
    qv::EnrolledMatrix matrix;
    // An empty gallery must give an empty list, which the rule then turns into a refusal.
    matrix.ensure_built_from({});
    EXPECT_TRUE(matrix.person_similarities(face).empty());
    EXPECT_FALSE(qv::decide_match(matrix.person_similarities(face), 0.5f).matched);

    // 100,000 strangers (random directions) and, somewhere among them, the face's owner.
    constexpr int kPeople = 100'000;
    // This is a position counted from zero, which is what best_index reports; the employee id
    // there is 73,520.
    constexpr int kOwner = 73'519;
    std::vector<qv::GalleryEntry> gallery(kPeople);
    // A fixed seed gives the same strangers on each run.
    cv::RNG rng(5);
    for (int p = 0; p < kPeople; ++p) {
        gallery[p].employee_id = p + 1;
        gallery[p].vectors.create(1, 128, CV_32F);
        // Random directions in 128 dimensions have cosines spread around zero by about 1 /
        // sqrt(128) = 0.09, so 0.5 lies more than five spreads out, even with this many people.
        rng.fill(gallery[p].vectors, cv::RNG::NORMAL, 0, 1);
    }
    // The owner is enrolled from the smiling photo and sought with the neutral one, so the match
    // rests on recognition, not on equal vectors.
    gallery[kOwner].vectors = vector_of("london_042_smiling.jpg").clone();
    matrix.ensure_built_from(gallery);
    ASSERT_EQ(matrix.row_count(), kPeople);
    const auto decision = qv::decide_match(matrix.person_similarities(face), 0.5f);
    EXPECT_TRUE(decision.matched);
    EXPECT_EQ(decision.best_index, kOwner);
    // This person is not enrolled, so even the best of 100,000 rows must stay below the threshold.
    const auto stranger = qv::decide_match(matrix.person_similarities(vector_of("london_001_neutral.jpg")), 0.5f);
    EXPECT_FALSE(stranger.matched) << "best " << stranger.best << " for person " << stranger.best_index;
}

} // namespace
