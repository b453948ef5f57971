/*
 * Prepares a data folder with a single active RTSP camera, runs the program headless on it and
 * judges the run by what it leaves on disk. prepare_single_camera has to come first, because the
 * check waits for a start with exactly one office camera. The check stops the program before it
 * reads the log, the recordings table and the first video file, so it sees their final state.
 */
#include "app/headless_check.h"

#include "app/program_run.h"
#include "config/constants.h"
#include "database/db_manager.h"
#include "support/stream_servers.h"
#include "support/test_cameras.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <csignal>

namespace qv::test {
namespace fs = std::filesystem;

void prepare_single_camera(const fs::path& data_dir, const std::string& url)
{
    // The key goes where the program will look for it: the data folder.
    config::set_data_dir(data_dir);
    {
        DatabaseManager db(data_dir / "surveillance.db");
        db.seed_mode_cameras();
        // Comes before add_camera, or the new camera would be switched off with the demonstration
        // ones.
        deactivate_all_cameras(db);
        Camera camera;
        camera.name = "Loopback RTSP";
        camera.source = url;
        camera.camera_type = "rtsp";
        camera.mode = "office";
        camera.width = 640;
        camera.height = 360;
        camera.fps = 25;
        db.add_camera(camera);
    }
    // Reset only after the block above has closed the database, so the folder setting covers its
    // whole life and does not leak into later tests.
    config::set_data_dir({});
}

void check_headless_recording(const fs::path& binary, const fs::path& data_dir, int seconds)
{
    const fs::path log = data_dir / "logs" / "quorvantel.log";
    {
        ProgramRun run(binary, {"--headless", "--data-dir", QString::fromStdString(data_dir.string())}, log);
        ASSERT_TRUE(run.wait_for_output("[Headless] Running 1 cameras of mode office")) << run.output();
        run.keep_running_for(seconds * 1000);
        EXPECT_EQ(run.stop_with(SIGTERM), 0) << run.output();
    }
    const std::string text = read_text(log);
    EXPECT_NE(text.find("[Headless] Every camera stopped"), std::string::npos) << text;

    const fs::path db = data_dir / "surveillance.db";
    // The trailing slash keeps a sibling such as "recordings2" from passing as this folder.
    const std::string recordings = data_dir.string() + "/recordings/";
    const int count = std::stoi(query_file(db, "SELECT COUNT(*) FROM recordings"));
    ASSERT_GE(count, 1) << text;
    EXPECT_EQ(query_file(db, "SELECT COUNT(*) FROM recordings WHERE substr(file_path, 1, " +
                                 std::to_string(recordings.size()) + ") = '" + recordings + "'"),
              std::to_string(count))
        << "every chunk under the data folder";
    const fs::path first = query_file(db, "SELECT file_path FROM recordings ORDER BY id LIMIT 1");
    ASSERT_TRUE(fs::is_regular_file(first)) << first;
    const auto media = ffprobe_duration_seconds(first);
    ASSERT_TRUE(media);
    // Half the run allows for connecting and start-up: a run of 10 seconds needs at least 5
    // seconds in the first chunk.
    EXPECT_GE(*media, seconds / 2.0) << "the camera was recorded for most of the run";
}

} // namespace qv::test
