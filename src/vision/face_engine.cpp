/*
 * Turns a frame into faces with box, pose, gaze, feature vector and, where one is found, an
 * identity. The public detection and recognition calls take the lock first, convert the image to
 * BGR and then work through private helpers that expect the lock to be held. Detection maps the
 * detector's rows back to frame pixels, and recognition turns one such row into a vector and
 * compares it with the enrolled matrix, which has to be prepared beforehand. Doubtful faces may go
 * to a verifier, whose answer is read from the cache at a later sighting. Failures inside the
 * model calls are logged and become empty or false results.
 */
#include "vision/face_engine.h"

#include "database/embedding_codec.h"
#include "utils/log.h"
#include "vision/face_geometry.h"
#include "vision/face_signature.h"
#include "vision/gemini_models.h"
#include "vision/gemini_verifier.h"
#include "vision/tracker.h"
#include "vision/verification_handoff.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <exception>

namespace qv {
namespace {

constexpr std::uintmax_t kMinModelBytes = 10'000;
// The detection confidence the settings page offers; values outside are clamped.
constexpr float kMinDetectionScore = 0.2f;
constexpr float kMaxDetectionScore = 0.99f;
constexpr float kDetectorNmsThreshold = 0.35f;
constexpr int kDetectorTopK = 5000;
// Only a starting value: detect() sets the real size as soon as an image of another size arrives.
const cv::Size kInitialInputSize(1280, 720);
// Detections from overlapping regions above this overlap are one face.
constexpr double kSameFaceIou = 0.3;
// Share of a face box that must lie inside the region the detector saw.
constexpr double kWholeFaceShare = 0.8;
// The detector fails on very small inputs (a pooling layer runs out of
// pixels): a smaller region is grown around its centre, within the frame.
constexpr int kSmallestRegionSide = 128;

// Expects a non-empty region inside the frame. A 40 x 60 region at (10, 10) of a 1280 x 720 frame
// becomes 128 x 128; centring would put it at (-34, -24), so the clamp moves it to (0, 0). In a
// frame narrower than 128 the width is the frame's own and x can only be 0, so the clamp's upper
// bound is never negative.
cv::Rect grown_to_detector_minimum(const cv::Rect& region, cv::Size frame)
{
    const int width = std::min(frame.width, std::max(region.width, kSmallestRegionSide));
    const int height = std::min(frame.height, std::max(region.height, kSmallestRegionSide));
    const int x = std::clamp(region.x - (width - region.width) / 2, 0, frame.width - width);
    const int y = std::clamp(region.y - (height - region.height) / 2, 0, frame.height - height);
    return {x, y, width, height};
}

void log_engine(const std::string& message) { log_line("FaceEngine", message); }

// OpenCV messages span several lines; the log keeps one line per event.
std::string one_line(std::string text)
{
    // Newlines become blanks first, so a newline at the end is removed by the trimming loop below.
    std::replace(text.begin(), text.end(), '\n', ' ');
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    return text;
}

bool model_file_usable(const std::filesystem::path& path)
{
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec))
        return false;
    const auto size = std::filesystem::file_size(path, ec);
    // The error code has to be tested too: on failure file_size returns the largest possible
    // value, which would pass the size test.
    return !ec && size > kMinModelBytes;
}

// The detector and recogniser take 8-bit BGR only.
cv::Mat as_bgr(const cv::Mat& image)
{
    // An empty result stands for an unusable image, and callers treat it as a frame without faces.
    // A three-channel image comes back as a header on the caller's own pixels, not a copy, so the
    // result must not be written to.
    if (image.empty() || image.depth() != CV_8U)
        return {};
    cv::Mat bgr;
    switch (image.channels()) {
    case 3: return image;
    case 1: cv::cvtColor(image, bgr, cv::COLOR_GRAY2BGR); return bgr;
    case 4: cv::cvtColor(image, bgr, cv::COLOR_BGRA2BGR); return bgr;
    default: return {};
    }
}

} // namespace

FaceModelPaths FaceModelPaths::program_defaults()
{
    return {config::YUNET_MODEL_PATH(), config::SFACE_MODEL_PATH()};
}

FaceEngine::FaceEngine(float conf_threshold, float cosine_threshold)
    : FaceEngine(FaceModelPaths::program_defaults(), conf_threshold, cosine_threshold)
{
}

FaceEngine::FaceEngine(const FaceModelPaths& models, float conf_threshold_value, float cosine_threshold_value)
    : conf_threshold(conf_threshold_value), cosine_threshold(cosine_threshold_value)
{
    load_models(models);
}

// The two models load independently, and a failed one leaves its handle null. Without the
// recogniser, detect_faces still works while detect_and_recognize returns nothing.
void FaceEngine::load_models(const FaceModelPaths& models)
{
    if (model_file_usable(models.detector)) {
        try {
            detector_ = cv::FaceDetectorYN::create(models.detector.string(), "", kInitialInputSize,
                                                   detection_score(), kDetectorNmsThreshold, kDetectorTopK);
        } catch (const std::exception& e) {
            detector_.release();
            log_engine("Error loading models: " + one_line(e.what()));
        }
    } else {
        log_engine("YuNet model missing at " + models.detector.string());
    }
    if (model_file_usable(models.recognizer)) {
        try {
            recognizer_ = cv::FaceRecognizerSF::create(models.recognizer.string(), "");
        } catch (const std::exception& e) {
            recognizer_.release();
            log_engine("Error loading models: " + one_line(e.what()));
        }
    } else {
        log_engine("SFace model missing at " + models.recognizer.string());
    }
}

float FaceEngine::detection_score() const
{
    // The finite test comes before the clamp because std::clamp hands a NaN straight through. A
    // setting of 0.1 acts as 0.2, whereas NaN or infinity selects the default.
    const float score = conf_threshold.load();
    return std::isfinite(score) ? std::clamp(score, kMinDetectionScore, kMaxDetectionScore) : default_conf_threshold();
}

cv::Size FaceEngine::input_size() const { return detector_ ? detector_->getInputSize() : kInitialInputSize; }

// The detector's input size is read back from the detector itself rather than
// remembered: enrolment and the learner change it, and a stale size makes the
// next call fail on the size check.
bool FaceEngine::detect(const cv::Mat& image, cv::Mat& rows)
{
    try {
        if (detector_->getInputSize() != image.size())
            detector_->setInputSize(image.size());
        if (detector_->getScoreThreshold() != detection_score())
            detector_->setScoreThreshold(detection_score()); // the settings page may have changed it
        detector_->detect(image, rows);
    } catch (const cv::Exception& e) {
        log_engine("Detection error: " + one_line(e.what()));
        return false;
    }
    // Callers read each row as floats up to index 14, so another type or fewer columns must stop
    // here. An empty result is not an error: it returns true and means no face.
    if (!rows.empty() && (rows.type() != CV_32F || rows.cols < kDetectionRowValues)) {
        log_engine("Detection error: unexpected detector output with " + std::to_string(rows.cols) + " values per row");
        return false;
    }
    return true;
}

bool FaceEngine::compute_feature(const cv::Mat& frame, const std::vector<float>& row, cv::Mat& feature)
{
    try {
        // The header borrows the row's memory without copying, so the row needs at least
        // kDetectionRowValues values and must outlive the two recogniser calls. The const_cast is
        // there because cv::Mat takes a non-const pointer. Callers also check that the recogniser
        // is loaded.
        const cv::Mat face_row(1, kDetectionRowValues, CV_32F, const_cast<float*>(row.data()));
        cv::Mat aligned, raw;
        recognizer_->alignCrop(frame, face_row, aligned);
        recognizer_->feature(aligned, raw);
        if (raw.total() != static_cast<std::size_t>(kFaceVectorLength))
            return false;
        // Flattens whatever shape the model returned into one row and copies it into feature's own
        // buffer, so the result does not depend on raw.
        raw.reshape(1, 1).convertTo(feature, CV_32F);
        return true;
    } catch (const cv::Exception& e) {
        log_engine("Recognition error: " + one_line(e.what()));
        return false;
    }
}

// Needs landmarks and bbox filled in. If a step throws, the fields set so far stay and the face is
// still reported.
void FaceEngine::judge_pose_and_gaze(const cv::Mat& frame, DetectedFace& face) const
{
    try {
        const FacePose pose = qv::estimate_face_pose(face.landmarks);
        face.yaw = pose.yaw;
        face.pitch = pose.pitch;
        face.pose_label = pose.label;
        face.estimated_distance = estimated_distance_m(face.bbox.height, frame.rows);
        // Either test is enough. A face 36 px high in a 720-line frame is estimated at 165 / 36 =
        // 4.6 m. In a 1080-line frame the same height counts as 24 px and gives 6.9 m, yet the
        // face still qualifies by its pixel size.
        face.is_within_5m = face.estimated_distance <= 5.0f || is_reportable_face_size(face.bbox);
        const PupilFixation fixation = judge_pupil_fixation(frame, face.landmarks);
        // Unknown is kept apart from looking away: both give is_direct_gaze false, but only
        // Unknown clears is_gaze_known.
        face.is_gaze_known = fixation != PupilFixation::Unknown;
        face.is_direct_gaze = face.is_within_5m && is_square_to_camera(face.landmarks, face.yaw, face.pitch)
            && fixation == PupilFixation::Centred;
    } catch (const std::exception& e) {
        log_engine("Pose estimation error: " + one_line(e.what()));
    }
}

std::vector<DetectedFace> FaceEngine::detect_and_recognize(const cv::Mat& frame_in,
                                                           const std::vector<GalleryEntry>& enrolled,
                                                           const std::vector<CandidateProfile>& candidates)
{
    const std::lock_guard lock(use_mutex_);
    const cv::Mat frame = as_bgr(frame_in);
    std::vector<DetectedFace> faces = detect_faces_locked(frame);
    // The gallery is prepared last, so a frame without faces costs no matrix work.
    if (faces.empty() || !recognizer_ || !prepare_enrolled_locked(enrolled))
        return {}; // faces are reported only with a vector
    std::vector<DetectedFace> recognised;
    for (DetectedFace& face : faces)
        if (recognize_locked(frame, face, candidates))
            recognised.push_back(std::move(face));
    return recognised;
}

std::vector<DetectedFace> FaceEngine::detect_faces(const cv::Mat& frame_in)
{
    const std::lock_guard lock(use_mutex_);
    return detect_faces_locked(as_bgr(frame_in));
}

bool FaceEngine::recognize(const cv::Mat& frame_in, DetectedFace& face, const std::vector<GalleryEntry>& enrolled,
                           const std::vector<CandidateProfile>& candidates)
{
    const std::lock_guard lock(use_mutex_);
    const cv::Mat frame = as_bgr(frame_in);
    // The landmarks must be in the pixels of this same frame, because the face is cropped from it
    // by them. A false return leaves the face unchanged.
    if (frame.empty() || !recognizer_ || face.landmarks.size() < static_cast<std::size_t>(kDetectionRowValues)
        || !prepare_enrolled_locked(enrolled))
        return false;
    return recognize_locked(frame, face, candidates);
}

std::vector<DetectedFace> FaceEngine::detect_faces_in(const cv::Mat& frame_in, const std::vector<cv::Rect>& regions)
{
    const std::lock_guard lock(use_mutex_);
    const cv::Mat frame = as_bgr(frame_in);
    std::vector<DetectedFace> faces;
    const cv::Rect whole(cv::Point(0, 0), frame.size());
    for (const cv::Rect& region : regions) {
        // The intersection cuts the region to the frame and is empty for one lying wholly outside.
        // An unusable image has size 0 x 0, so every region is then skipped.
        const cv::Rect inside = region & whole;
        if (!inside.empty())
            detect_region_locked(frame, grown_to_detector_minimum(inside, frame.size()), faces);
    }
    return faces;
}

std::vector<DetectedFace> FaceEngine::detect_faces_locked(const cv::Mat& frame)
{
    std::vector<DetectedFace> faces;
    // The whole frame is treated as one region. For an empty frame the size test in
    // detect_region_locked returns before any pixel is touched.
    detect_region_locked(frame, cv::Rect(cv::Point(0, 0), frame.size()), faces);
    return faces;
}

// Appends to faces rather than replacing them, which lets the duplicate check see what earlier
// regions found. The region must lie inside the frame.
void FaceEngine::detect_region_locked(const cv::Mat& frame, const cv::Rect& region, std::vector<DetectedFace>& faces)
{
    // A region smaller than the smallest reportable face cannot hold one.
    if (!detector_ || region.width < kMinFaceWidth || region.height < kMinFaceSide)
        return;

    const cv::Mat part = frame(region);
    // A whole 1920 x 1080 frame is seen at 720 x 405, with a scale of about 2.67 back to frame
    // pixels. A 128 x 128 region could be enlarged 4.2 times within the pixel budget, but the cap
    // of 2 makes it 256 x 256 with a scale of 0.5.
    const WorkingSize working =
        region.size() == frame.size() ? working_size_for(part.size()) : working_size_for_region(part.size());
    cv::Mat working_image = part;
    // Until here working_image shares the frame's pixels. Resizing only to a different size makes
    // OpenCV allocate a new buffer, so the frame is not overwritten.
    if (working.size != part.size())
        cv::resize(part, working_image, working.size, 0, 0, cv::INTER_LINEAR);
    cv::Mat rows;
    if (!detect(working_image, rows) || rows.empty())
        return;

    for (int r = 0; r < rows.rows; ++r) {
        const float* raw = rows.ptr<float>(r);
        // Tested on the raw row, since the phantom limits are in working-image pixels and would
        // not fit after rescaling.
        if (is_phantom_detection(raw))
            continue;
        DetectedFace face;
        // Scaling must come before the shift, or the region's offset would be scaled as well. With
        // scale 0.5 and a region starting at x = 600, a raw x of 100 becomes 50 and then 650.
        face.landmarks = rescale_detection_row(raw, kDetectionRowValues, working.scale_x, working.scale_y);
        shift_detection_row(face.landmarks, region.tl());
        const auto box = visible_face_box(face.landmarks, frame.size());
        // The box is already cut to the frame, so a face at the frame's edge is not penalised for
        // its hidden part. A 100 x 100 box with 70 of its rows inside the region has 7000 px
        // against the 8000 needed and is dropped; exactly 8000 would pass.
        if (!box || (*box & region).area() < kWholeFaceShare * box->area())
            continue; // a face cut by the region's edge: regions are padded to hold whole faces
        if (std::any_of(faces.begin(), faces.end(),
                        [&](const DetectedFace& seen) { return compute_bbox_iou(seen.bbox, *box) > kSameFaceIou; }))
            continue; // found already in an overlapping region
        face.bbox = *box;
        face.score = raw[14];
        // Runs after bbox is set, because the distance is derived from the box height.
        judge_pose_and_gaze(frame, face);
        faces.push_back(std::move(face));
    }
}

// Has to succeed before recognize_locked, since apply_identity compares against enrolled_.
bool FaceEngine::prepare_enrolled_locked(const std::vector<GalleryEntry>& enrolled)
{
    try {
        enrolled_.ensure_built_from(enrolled);
        return true;
    } catch (const cv::Exception& e) {
        log_engine("Error building the enrolled matrix: " + one_line(e.what()));
        return false;
    }
}

// False means only that no vector could be computed; a face that matches nobody still returns
// true.
bool FaceEngine::recognize_locked(const cv::Mat& frame, DetectedFace& face,
                                  const std::vector<CandidateProfile>& candidates)
{
    cv::Mat feature;
    if (!compute_feature(frame, face.landmarks, feature))
        return false;
    face.embedding = feature;
    apply_identity(face, frame, feature, candidates);
    return true;
}

void FaceEngine::apply_identity(DetectedFace& face, const cv::Mat& frame, const cv::Mat& feature,
                                const std::vector<CandidateProfile>& candidates)
{
    const MatchDecision decision = decide_match(enrolled_.person_similarities(feature), cosine_threshold.load());
    float best = decision.best;
    // Points into enrolled_, so it is valid only while the lock keeps the matrix from being
    // rebuilt. best_index is used only for a match.
    const EnrolledPerson* matched = decision.matched ? &enrolled_.persons()[decision.best_index] : nullptr;
    std::optional<VerificationEntry> verified;

    // The enabled flag also governs a verifier set through set_identity_verifier: while it is off,
    // neither is asked.
    IdentityVerifier* const verifier = gemini_enabled_ ? active_verifier() : nullptr;
    if (should_request_verification(verifier != nullptr, !candidates.empty(), decision.matched, best)) {
        const std::string signature = face_signature(feature);
        // An entry with an employee id supplies the identity. One without an id changes nothing
        // but still prevents a new request, because only a missing entry reaches the branch below.
        if (auto entry = verification_cache_->find(signature)) {
            if (entry->employee_id) {
                verified = std::move(entry);
                best = std::max(best, verified->confidence);
            }
        } else if (verifier->accepts_request()) { // busy: asked about at a later sighting
            hand_off_for_verification(*verifier, frame, face, decision, candidates, signature);
        }
    }

    // An enrolled match takes precedence over a verified answer for the name and access level.
    if (matched) {
        face.employee_id = matched->employee_id;
        face.employee_name = matched->name;
        face.access_level = matched->access_level;
        face.match_confidence = std::clamp(best, 0.0f, 1.0f);
    } else if (verified) {
        face.employee_id = verified->employee_id;
        face.employee_name = verified->name;
        face.access_level = verified->access_level;
        face.match_confidence = std::clamp(best, 0.0f, 1.0f);
    } else {
        // No identity is written here. A negative similarity is reported as 0.
        face.match_confidence = std::max(0.0f, best);
    }
}

void FaceEngine::hand_off_for_verification(IdentityVerifier& verifier, const cv::Mat& frame, const DetectedFace& face,
                                           const MatchDecision& decision,
                                           const std::vector<CandidateProfile>& candidates,
                                           const std::string& signature)
{
    if (signature.empty())
        return;
    std::vector<CandidateProfile> kept = candidates_for(decision, enrolled_.persons(), candidates);
    const auto crop_box = verification_crop_box(face.bbox, frame.size());
    if (!crop_box || kept.empty())
        return;
    // Claimed only after every other check has passed: an earlier return would otherwise leave a
    // pending entry that no request will ever answer.
    if (!verification_cache_->try_begin_pending(signature))
        return; // another sighting of this face already asked
    try {
        // The crop is cloned because it is a view into the caller's frame, which may be reused
        // while the request is still running.
        verifier.verify_async(frame(*crop_box).clone(), std::move(kept), signature, verification_cache_);
    } catch (const std::exception& e) {
        // Removes the pending mark, so that a later sighting can ask again.
        verification_cache_->erase(signature);
        log_engine("Could not start identity verification: " + one_line(e.what()));
    }
}

std::optional<cv::Mat> FaceEngine::face_vector(const cv::Mat& frame_in, const std::vector<float>& row)
{
    const std::lock_guard lock(use_mutex_);
    const cv::Mat frame = as_bgr(frame_in);
    if (!recognizer_ || frame.empty() || row.size() < static_cast<std::size_t>(kDetectionRowValues))
        return std::nullopt;
    cv::Mat feature;
    if (!compute_feature(frame, row, feature))
        return std::nullopt;
    return feature;
}

std::optional<cv::Mat> FaceEngine::extract_embedding_from_image(const cv::Mat& image_in)
{
    const std::lock_guard lock(use_mutex_);
    if (!detector_ || !recognizer_)
        return std::nullopt;
    const cv::Mat image = as_bgr(image_in);
    // Also catches an image as_bgr could not use, which has no columns or rows.
    if (image.cols < kMinFaceSide || image.rows < kMinFaceSide)
        return std::nullopt;
    cv::Mat rows;
    if (!detect(image, rows) || rows.empty())
        return std::nullopt;

    // Gives -1 when every row is a phantom. The image was not resized for detection, so the chosen
    // row is already in its pixels and needs no rescaling before alignment.
    const int chosen = largest_face_row(rows);
    if (chosen < 0)
        return std::nullopt;
    const float* raw = rows.ptr<float>(chosen);
    cv::Mat feature;
    if (!compute_feature(image, std::vector<float>(raw, raw + kDetectionRowValues), feature))
        return std::nullopt;
    return feature;
}

void FaceEngine::configure_gemini(bool enabled, const std::string& api_key, const std::string& model)
{
    const std::lock_guard lock(use_mutex_);
    gemini_enabled_ = enabled;
    gemini_api_key_ = api_key;
    // The variables are consulted only while the key is empty. One that is set but empty leaves
    // the key empty, and the loop moves on to the next.
    for (const char* variable : {"GEMINI_API_KEY", "GOOGLE_API_KEY"}) {
        if (!gemini_api_key_.empty())
            break;
        if (const char* value = std::getenv(variable))
            gemini_api_key_ = value;
    }
    gemini_model_ = normalised_model_name(model);
    if (gemini_model_.empty())
        gemini_model_ = kEngineGeminiModel;
    gemini_endpoint_ = gemini_endpoint();
    // active_verifier() builds only when this pointer is null, so without the reset the old
    // settings would stay in use. The key, model and endpoint must already be stored, as
    // gemini_config() reads them for the new verifier.
    gemini_verifier_.reset();
    if (gemini_enabled_ && !gemini_api_key_.empty())
        active_verifier();
}

GeminiConfig FaceEngine::gemini_config() const
{
    // Takes no lock: active_verifier() calls this with use_mutex_ already held, and a std::mutex
    // cannot be locked twice by one thread.
    return {gemini_enabled_, gemini_api_key_, gemini_model_, gemini_endpoint_};
}

// The Gemini verifier is made at configuration and, should that have failed,
// again on first use.
IdentityVerifier* FaceEngine::active_verifier()
{
    if (verifier_override_)
        return verifier_override_.get();
    // A failed construction leaves the pointer null, so the next call tries again. The caller gets
    // a plain pointer whose ownership stays with the engine, to be used only under the lock.
    if (!gemini_verifier_ && gemini_enabled_ && !gemini_api_key_.empty()) {
        try {
            gemini_verifier_ = std::make_shared<GeminiVerifier>(gemini_config());
            log_engine("Google AI Vision Co-Pilot initialized (" + gemini_model_ + ").");
        } catch (const std::exception& e) {
            log_engine("Error initializing Google AI client: " + one_line(e.what()));
        }
    }
    return gemini_verifier_.get();
}

} // namespace qv
