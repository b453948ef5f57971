#pragma once
// The evidence tests: a real database with an administrator PIN, people
// clocked in and out through the attendance engine with the evidence a
// camera hands over (a real face picture, figures, the place in a real
// numbered chunk in the archive folder), and scripted prompts.

#include "database/clock_evidence.h"
#include "scripted_prompts.h"
#include "support/attendance_fixture.h"
#include "support/event_loop.h"
#include "support/recorded_clips.h"
#include "ui/evidence/evidence_dialog.h"
#include "ui/evidence/evidence_event_panel.h"
#include "ui/evidence/evidence_player.h"

#include <QDialog>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace qv::test {

inline constexpr const char* kEvidenceDay = "2026-12-16";
inline constexpr std::int64_t kMomentMs = 6000; // the clock-in's place in its chunk: frame 150 at 25 fps
inline constexpr int kChunkSeconds = 12;

class EvidenceTest : public AttendanceTest {
protected:
    EvidenceTest()
    {
        archive_ = db_.dir().path() / "archive";
        std::filesystem::create_directories(archive_);
        db_->set_setting("storage_local_dir", archive_.string());
        db_->set_setting("storage_recording_enabled", "false");
        db_.store_admin_pin();
        at(kEvidenceDay, "08:55:00");
        db_.open_admin_session(); // after the clock moved: a session idle for days has locked
    }

    // A numbered chunk in the recorder's layout, indexed unless still "being recorded".
    std::filesystem::path make_chunk(const std::string& name, bool indexed = true)
    {
        const std::filesystem::path path =
            archive_ / "cam_3_Lobby_Cam" / kEvidenceDay / (name + ".mp4");
        write_numbered_chunk(path, kChunkSeconds * 25);
        if (indexed) {
            EXPECT_TRUE(db_->add_recording(3, "Lobby Cam", kEvidenceDay, "08:54:54", "08:55:06", path.string(),
                                           std::int64_t(std::filesystem::file_size(path)), kChunkSeconds));
        }
        return path;
    }

    // A face picture as the pipeline stores it: a JPEG of a demonstration face.
    static std::vector<unsigned char> face_jpeg()
    {
        cv::Mat face = cv::imread(std::string(QV_SOURCE_DIR) + "/assets/demo_faces/avery_sample.jpg");
        EXPECT_FALSE(face.empty());
        cv::resize(face, face, {96, 120}, 0, 0, cv::INTER_AREA);
        std::vector<unsigned char> bytes;
        cv::imencode(".jpg", face, bytes, {cv::IMWRITE_JPEG_QUALITY, 85});
        return bytes;
    }

    static ClockEvidence evidence(std::optional<std::filesystem::path> chunk, bool with_picture = true)
    {
        ClockEvidence made;
        made.camera_id = 3;
        if (with_picture)
            made.picture_jpeg = face_jpeg();
        made.figures = {0.81, 96, 212.5, 0.99, -6, 4};
        if (chunk)
            made.footage = FootageReference{chunk->string(), kMomentMs};
        return made;
    }

    // Clocks the person in through the engine with this evidence; returns the attendance row's id.
    std::int64_t clock_in(std::int64_t person, const ClockEvidence& given)
    {
        const EvidenceSource source = [&] { return given; };
        EXPECT_TRUE(ledger_.record_camera_sighting(person, now(), {"Lobby Cam"}, &source));
        return row_of(person, kEvidenceDay).id.value_or(0);
    }
    void clock_out(std::int64_t person, const ClockEvidence& given)
    {
        EXPECT_TRUE(ledger_.clock_out(person, now(), [&] { return given; }, "Exit Cam").first);
    }

    // The dialog shown and loaded (rows, pictures and footage checks in).
    EvidenceDialog& open_dialog(std::int64_t attendance_id)
    {
        dialog_ = std::make_unique<EvidenceDialog>(db_.db(), prompts_,
                                                   EvidenceSubject{attendance_id, "Ada Lovelace", kEvidenceDay});
        dialog_->show();
        EXPECT_TRUE(process_events_until([&] { return !dialog_->loading(); }));
        return *dialog_;
    }

    // Answers the next modal dialog: records the evidence dialog's row once it has loaded.
    void expect_evidence_dialog(std::optional<std::int64_t>& opened_for)
    {
        prompts_.dialogs.push_back([&opened_for](QDialog& shown) {
            auto* evidence = dynamic_cast<EvidenceDialog*>(&shown);
            if (evidence) {
                opened_for = evidence->subject().attendance_id;
                EXPECT_TRUE(process_events_until([&] { return !evidence->loading(); }));
                EXPECT_GE(evidence->event_count(), 1);
            }
            return int(QDialog::Rejected);
        });
    }

    std::filesystem::path archive_;
    ScriptedPrompts prompts_;
    std::unique_ptr<EvidenceDialog> dialog_;
};

} // namespace qv::test
