#include "vision/pose_calibration.h"

#include "database/embedding_codec.h"
#include "utils/clock.h"
#include "utils/image_convert.h"
#include "utils/log.h"
#include "utils/portrait_file.h"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <exception>
#include <system_error>

namespace qv {

namespace fs = std::filesystem;

std::string capture_key_for_label(const std::string& label)
{
    for (const PoseTarget& target : kPoseTargets)
        if (label == target.key)
            return label;
    return kAmbientPose;
}

double laplacian_variance(const cv::Mat& frame)
{
    if (frame.empty())
        return 0.0;
    const cv::Mat grey = as_grey(frame);
    cv::Mat laplacian;
    cv::Laplacian(grey, laplacian, CV_64F);
    cv::Scalar mean, deviation;
    cv::meanStdDev(laplacian, mean, deviation);
    return deviation[0] * deviation[0];
}

cv::Rect thumbnail_crop_box(const std::vector<float>& row, cv::Size frame)
{
    if (row.size() < 4)
        return {};
    const int x = static_cast<int>(row[0]), y = static_cast<int>(row[1]);
    const int w = static_cast<int>(row[2]), h = static_cast<int>(row[3]);
    const int pad_x = static_cast<int>(0.25 * w), pad_y = static_cast<int>(0.35 * h);
    const cv::Rect widened(x - pad_x, y - pad_y, w + 2 * pad_x, h + 2 * pad_y);
    return widened & cv::Rect(0, 0, frame.width, frame.height);
}

void PoseCalibration::record(CapturedPose pose)
{
    for (CapturedPose& existing : poses_)
        if (existing.key == pose.key) {
            existing = std::move(pose);
            return;
        }
    poses_.push_back(std::move(pose));
}

bool PoseCalibration::has(const std::string& key) const
{
    return std::any_of(poses_.begin(), poses_.end(), [&](const CapturedPose& pose) { return pose.key == key; });
}

Bytes PoseCalibration::composite_bytes() const
{
    if (poses_.empty())
        return {};
    std::vector<cv::Mat> rows;
    for (const CapturedPose& pose : poses_)
        rows.push_back(pose.vector.reshape(1, 1));
    cv::Mat stacked;
    cv::vconcat(rows, stacked);
    return encode_face_vectors(stacked);
}

cv::Mat PoseCalibration::portrait_crop() const
{
    for (const CapturedPose& pose : poses_)
        if (pose.key == "front")
            return pose.crop;
    return poses_.empty() ? cv::Mat() : poses_.front().crop;
}

namespace {

bool photo_file_exists(const Employee& employee)
{
    std::error_code ec;
    return employee.photo_path && !employee.photo_path->empty() && fs::is_regular_file(*employee.photo_path, ec);
}

// The portrait as a new file; nothing (logged) when it cannot be written.
std::optional<fs::path> write_portrait(const cv::Mat& crop, const std::string& code, const fs::path& photos_dir)
{
    try {
        std::vector<uchar> jpeg;
        if (crop.empty() || !cv::imencode(".jpg", crop, jpeg, {cv::IMWRITE_JPEG_QUALITY, 95}))
            throw std::runtime_error("the face crop could not be encoded");
        const std::string name = calibrated_portrait_name(code, now().toSecsSinceEpoch());
        if (auto written = write_new_file_into(photos_dir, name, jpeg))
            return written;
        throw std::runtime_error("no new file could be written in " + photos_dir.string());
    } catch (const std::exception& error) {
        log_line("FacialLearner", std::string("Photo save failed: ") + error.what());
        return std::nullopt;
    }
}

} // namespace

CalibrationSaveResult save_calibration(DatabaseManager& db, std::int64_t employee_id,
                                       const PoseCalibration& calibration, const fs::path& photos_dir)
{
    CalibrationSaveResult result;
    if (calibration.count() == 0) {
        result.error = "no pose has been captured";
        return result;
    }
    std::optional<fs::path> new_photo;
    try {
        std::optional<Employee> stored = db.get_employee_by_id(employee_id);
        if (!stored) {
            result.error = "the employee no longer exists";
            return result;
        }
        Employee employee = *stored;
        const Bytes composite = calibration.composite_bytes();
        const bool has_photo = photo_file_exists(employee);
        employee.scanned_embeddings = composite;
        if (!(employee.embedding && !employee.embedding->empty() && has_photo))
            employee.embedding = composite;
        if (!has_photo) {
            new_photo = write_portrait(calibration.portrait_crop(), employee.code, photos_dir);
            if (new_photo)
                employee.photo_path = new_photo->string();
        }
        db.update_employee(employee);
        result.ok = true;
        result.employee = std::move(employee);
        result.poses = calibration.count();
    } catch (const std::exception& error) {
        result.error = error.what();
        if (new_photo) {
            std::error_code ec;
            fs::remove(*new_photo, ec);
        }
    }
    return result;
}

CalibrationBadge calibrated_badge(int poses)
{
    return {"Calibrated: " + std::to_string(poses) + " Multi-Angle Poses Active", "#059669"};
}

CalibrationBadge calibration_badge(const std::optional<Employee>& employee)
{
    if (employee) {
        const auto vectors = [](const std::optional<Bytes>& blob) {
            return blob ? static_cast<int>(blob->size() / kFaceVectorBytes) : 0;
        };
        // Learner scans first: a photo-enrolled person keeps the photo's vector in `embedding`.
        if (vectors(employee->scanned_embeddings) > 0)
            return calibrated_badge(vectors(employee->scanned_embeddings));
        if (employee->embedding && employee->embedding->size() >= 3 * kFaceVectorBytes)
            return calibrated_badge(vectors(employee->embedding));
        if (employee->embedding && !employee->embedding->empty())
            return {"Legacy Single-Photo Embedding", "#2563EB"};
    }
    return {"Status: Not Calibrated", "#D97706"};
}

} // namespace qv
