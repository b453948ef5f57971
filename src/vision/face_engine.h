#pragma once
// Finds faces in a frame (YuNet), computes a 128-value vector per face
// (SFace-compatible recogniser) and names the enrolled person it belongs to.
// Also judges head pose, direct gaze and camera distance per face, and hands
// uncertain faces to an optional identity verifier whose answers come back
// through the verification cache.
//
// One engine per capture thread: each stream worker and each learner worker
// own their own. The start-up engine is shared: the window (learner page,
// settings) and the enrolment dialog's worker use it at once, so every entry
// point that runs the models or changes the verifier takes the engine's
// lock. The verification cache is shared with other threads too (see
// verification_cache.h).
// A missing model never stops the program: the engine then reports no faces.

#include "config/constants.h"
#include "database/db_manager.h"
#include "settings/setting_values.h"
#include "vision/detected_face.h"
#include "vision/face_matching.h"
#include "vision/gemini_settings.h"
#include "vision/gemini_verification.h"
#include "vision/head_pose.h"
#include "vision/identity_verifier.h"
#include "vision/verification_cache.h"

#include <opencv2/core/mat.hpp>
#include <opencv2/objdetect/face.hpp>

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace qv {

struct FaceModelPaths {
    std::filesystem::path detector;   // YuNet 2022mar ONNX
    std::filesystem::path recognizer; // SFace (or compatible) ONNX
    static FaceModelPaths program_defaults(); // models/ beside the program
};

// The thresholds an engine uses until the stored settings are read: the
// registry's defaults for face_conf_threshold and cosine_threshold.
inline float default_conf_threshold() { return static_cast<float>(default_number(setting::kFaceConfThreshold)); }
inline float default_cosine_threshold() { return static_cast<float>(default_number(setting::kCosineThreshold)); }

class FaceEngine {
public:
    explicit FaceEngine(float conf_threshold = default_conf_threshold(),
                        float cosine_threshold = default_cosine_threshold());
    FaceEngine(const FaceModelPaths& models, float conf_threshold, float cosine_threshold);

    FaceEngine(const FaceEngine&) = delete;
    FaceEngine& operator=(const FaceEngine&) = delete;

    // Faces of an 8-bit frame (BGR; grey and BGRA are converted), in detector
    // order. Only faces with a feature vector are reported. Never throws.
    std::vector<DetectedFace> detect_and_recognize(const cv::Mat& frame, const std::vector<GalleryEntry>& enrolled,
                                                   const std::vector<CandidateProfile>& candidates = {});

    // The two halves of detect_and_recognize, for a caller that recognises
    // only some faces: every face of the frame with its box, landmarks, score,
    // head pose and gaze (no vector, no identity)...
    std::vector<DetectedFace> detect_faces(const cv::Mat& frame);
    // ...and one such face's vector and identity. False when no vector can be
    // computed (such a face is not reported).
    bool recognize(const cv::Mat& frame, DetectedFace& face, const std::vector<GalleryEntry>& enrolled,
                   const std::vector<CandidateProfile>& candidates = {});
    // detect_faces only inside the given regions of the frame (boxes in frame
    // pixels). A small region is seen magnified (see working_size_for_region),
    // so a face too small for the whole-frame pass, shrunk to 720 px, is found.
    // A face found in two regions counts once.
    std::vector<DetectedFace> detect_faces_in(const cv::Mat& frame, const std::vector<cv::Rect>& regions);

    // The 1 x 128 CV_32F vector of the largest face in a still image, detected
    // at the image's full size; nothing without models or without a face.
    std::optional<cv::Mat> extract_embedding_from_image(const cv::Mat& image);

    // The 1 x 128 CV_32F vector of the face a detection row (15 values, frame
    // pixels) marks in the frame, aligned and cropped by the recogniser;
    // nothing without a recogniser or when the row cannot be aligned.
    std::optional<cv::Mat> face_vector(const cv::Mat& frame, const std::vector<float>& row);

    static FacePose estimate_face_pose(const std::vector<float>& row) { return qv::estimate_face_pose(row); }
    static bool check_pupil_lens_fixation(const cv::Mat& frame, const std::vector<float>& row)
    {
        return qv::check_pupil_lens_fixation(frame, row);
    }

    // Verification settings. The key falls back to GEMINI_API_KEY, then
    // GOOGLE_API_KEY; the model loses any "models/" and surrounding blanks.
    // Enabled with a key, the engine installs a Gemini verifier talking to
    // gemini_endpoint(); requests in flight with an earlier configuration are
    // abandoned.
    void configure_gemini(bool enabled, const std::string& api_key, const std::string& model = kEngineGeminiModel);
    bool gemini_enabled() const { return gemini_enabled_; }
    const std::string& gemini_api_key() const { return gemini_api_key_; }
    const std::string& gemini_model() const { return gemini_model_; }
    GeminiConfig gemini_config() const;
    // The installed Gemini verifier (null while verification is off).
    const std::shared_ptr<IdentityVerifier>& gemini_verifier() const { return gemini_verifier_; }
    // A verifier that takes the place of the Gemini one (tests); null restores it.
    void set_identity_verifier(std::shared_ptr<IdentityVerifier> verifier) { verifier_override_ = std::move(verifier); }

    const std::shared_ptr<VerificationCache>& verification_cache() const { return verification_cache_; }
    void clear_verification_cache() { verification_cache_->clear(); }

    // The model handles, for callers that drive them directly (learner).
    // Either may be null when its model is missing.
    const cv::Ptr<cv::FaceDetectorYN>& detector() const { return detector_; }
    const cv::Ptr<cv::FaceRecognizerSF>& recognizer() const { return recognizer_; }
    cv::Size input_size() const;

    // Set by the settings page on the window's thread while another thread may
    // be running the models, hence atomic.
    std::atomic<float> conf_threshold;   // the detector's score threshold, 0.2 to 0.99 (clamped)
    std::atomic<float> cosine_threshold; // values below 0.5 act as 0.5

private:
    void load_models(const FaceModelPaths& models);
    float detection_score() const;
    bool detect(const cv::Mat& image, cv::Mat& rows);
    bool compute_feature(const cv::Mat& frame, const std::vector<float>& row, cv::Mat& feature);
    void judge_pose_and_gaze(const cv::Mat& frame, DetectedFace& face) const;
    // Under use_mutex_, on a BGR frame.
    std::vector<DetectedFace> detect_faces_locked(const cv::Mat& frame);
    void detect_region_locked(const cv::Mat& frame, const cv::Rect& region, std::vector<DetectedFace>& faces);
    bool prepare_enrolled_locked(const std::vector<GalleryEntry>& enrolled);
    bool recognize_locked(const cv::Mat& frame, DetectedFace& face, const std::vector<CandidateProfile>& candidates);
    void apply_identity(DetectedFace& face, const cv::Mat& frame, const cv::Mat& feature,
                        const std::vector<CandidateProfile>& candidates);
    void hand_off_for_verification(IdentityVerifier& verifier, const cv::Mat& frame, const DetectedFace& face,
                                   const MatchDecision& decision, const std::vector<CandidateProfile>& candidates,
                                   const std::string& signature);

    std::mutex use_mutex_; // the models and the verifier, for one caller at a time
    cv::Ptr<cv::FaceDetectorYN> detector_;
    cv::Ptr<cv::FaceRecognizerSF> recognizer_;
    EnrolledMatrix enrolled_;

    IdentityVerifier* active_verifier();

    bool gemini_enabled_ = false;
    std::string gemini_api_key_;
    std::string gemini_model_ = kDefaultGeminiModel;
    GeminiEndpoint gemini_endpoint_;
    std::shared_ptr<IdentityVerifier> gemini_verifier_;
    std::shared_ptr<IdentityVerifier> verifier_override_;
    std::shared_ptr<VerificationCache> verification_cache_ = std::make_shared<VerificationCache>();
};

} // namespace qv
