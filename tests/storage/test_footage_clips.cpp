// The pull: index rows of one day that overlap the window become clip
// entries; an empty window is listed as hour-long placeholder blocks.

#include "storage/footage_clips.h"

#include "storage_fixture.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

namespace fs = std::filesystem;

// Runs pull_clips against a test database and checks both shapes of its result. add() writes index
// rows, window() builds the request for the same fixed day, and ranges() reduces the returned
// entries to text that can be compared. When rows overlap the window, the clips mirror them; when
// none do, the clips are placeholder blocks and the real list stays empty. The path lookup for
// moved files and the time and folder name helpers are tested directly, without a pull.
class FootageClipsTest : public test::StorageTest {
protected:
    // Both times are dereferenced unchecked, so callers must pass text that seconds_of_day can
    // parse. Leaving out the camera asks for every camera, and the request text changes with it.
    PullRequest window(const QString& from, const QString& to, std::optional<std::int64_t> camera = std::nullopt)
    {
        PullRequest request;
        request.camera_id = camera;
        request.camera_text = camera ? QStringLiteral("Camera #%1: Lobby (SYNTHETIC)").arg(*camera)
                                     : QStringLiteral("All Configured Cameras (All Channels)");
        request.date = QStringLiteral("2026-03-14");
        request.start_sec = *seconds_of_day(from);
        request.end_sec = *seconds_of_day(to);
        return request;
    }

    // The length in seconds is stored beside start and end and is not derived from them, so a test
    // can make the two disagree. A failed assertion here leaves only this helper, not the calling
    // test.
    void add(std::int64_t camera, const std::string& start, const std::string& end, const std::string& name,
             std::int64_t bytes = 1048576, std::int64_t seconds = 300)
    {
        ASSERT_TRUE(db->add_recording(camera, "Lobby", "2026-03-14", start, end, (recordings / name).string(), bytes,
                                      seconds));
    }

    // Keeps the order of the clips, so comparing the list checks sorting as well as selection.
    QStringList ranges(const std::vector<ClipEntry>& clips)
    {
        QStringList list;
        for (const ClipEntry& clip : clips)
            list << clip.time_range;
        return list;
    }
};

TEST_F(FootageClipsTest, KeepsRowsThatOverlapTheWindow)
{
    add(1, "07:55:00", "08:05:00", "a.mp4");
    // Ends one second before the 08:00:00 window opens, the closest miss on that side.
    add(1, "07:50:00", "07:59:59", "b.mp4");
    add(1, "07:55:00", "08:00:00", "c.mp4"); // touching counts
    add(1, "18:00:00", "18:05:00", "d.mp4");
    // Starts one second after the 18:00:00 window closes, so only the night window finds it.
    add(1, "18:00:01", "18:05:00", "e.mp4");
    add(2, "09:00:00", "09:05:00", "f.mp4");
    // The end is smaller than the start as a time of day. Comparing 00:00:20 with the window start
    // of 18:00:00 alone would wrongly drop this row.
    add(1, "23:59:50", "00:00:20", "g.mp4"); // runs past midnight

    struct Case {
        const char* name;
        PullRequest request;
        QStringList expected;
    };
    // The 09:00:00 row belongs to camera 2 and shows up only without a camera filter. It was added
    // after the 18:00:00 row but is expected before it, so clips are ordered by start time and not
    // by insertion.
    const std::vector<Case> cases{
        {"camera 1, office hours", window("08:00:00", "18:00:00", 1),
         {"07:55:00 - 08:05:00", "07:55:00 - 08:00:00", "18:00:00 - 18:05:00"}},
        {"all cameras", window("08:00:00", "18:00:00"),
         {"07:55:00 - 08:05:00", "07:55:00 - 08:00:00", "09:00:00 - 09:05:00", "18:00:00 - 18:05:00"}},
        {"night, past midnight", window("18:00:00", "23:59:59", 1),
         {"18:00:00 - 18:05:00", "18:00:01 - 18:05:00", "23:59:50 - 00:00:20"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PullResult result = pull_clips(db.db(), c.request, recordings);
        EXPECT_EQ(ranges(result.clips), c.expected);
        EXPECT_EQ(result.real.size(), result.clips.size());
        // The position is the start of the first recording, even when that lies before the window:
        // 07:55:00 for the window that opens at 08:00:00.
        EXPECT_EQ(result.position, result.real.front().start_sec);
    }
}

TEST_F(FootageClipsTest, RealEntryCarriesItsIndexRow)
{
    // The clock times span ten minutes but the stored length is 125 seconds, so the expected "2m
    // 5s" proves that the duration comes from the stored length. 1572864 bytes are 1.5 times
    // 1048576, shown as 1.5 MB.
    add(1, "07:55:00", "08:05:00", "Lobby_2026-03-14_075500.mp4", 1572864, 125);
    const PullResult result = pull_clips(db.db(), window("08:00:00", "18:00:00", 1), recordings);
    ASSERT_EQ(result.clips.size(), 1u);
    const ClipEntry& clip = result.clips[0];
    // The row id is padded with zeros to four digits, so row 1 becomes REC-0001.
    EXPECT_EQ(clip.id, QStringLiteral("REC-%1").arg(db->get_recordings()[0].id, 4, 10, QLatin1Char('0')));
    EXPECT_TRUE(clip.id.startsWith("REC-000"));
    EXPECT_EQ(clip.camera, "Lobby");
    EXPECT_EQ(clip.date, "2026-03-14");
    EXPECT_EQ(clip.start_sec, 7 * 3600 + 55 * 60);
    EXPECT_EQ(clip.end_sec, 8 * 3600 + 5 * 60);
    EXPECT_EQ(clip.duration, "2m 5s");
    EXPECT_EQ(clip.resolution, "1280x720 (Recorded)");
    EXPECT_EQ(clip.status, "recordings (1.5 MB)");
    EXPECT_TRUE(clip.is_real);
    EXPECT_EQ(result.position, clip.start_sec);
}

TEST_F(FootageClipsTest, EmptyWindowsGetPlaceholderBlocks)
{
    struct Case {
        const char* name;
        PullRequest request;
        QStringList ranges;
        QStringList durations;
        bool swapped;
    };
    // Blocks step by one hour from the window start and the last is cut at the window end. In the
    // swapped case the window is 16:30:45 to 18:00:00: the labels drop the seconds, but the last
    // block really runs from 17:30:45, which is 29 minutes and 15 seconds, hence "29 mins". A
    // window of no length gives no blocks at all.
    const std::vector<Case> cases{
        {"two and a half hours", window("08:00:00", "10:30:00", 3),
         {"08:00:00 - 09:00:00", "09:00:00 - 10:00:00", "10:00:00 - 10:30:00"}, {"60 mins", "60 mins", "30 mins"},
         false},
        {"reversed window is swapped", window("18:00:00", "16:30:45"),
         {"16:30:00 - 17:30:00", "17:30:00 - 18:00:00"}, {"60 mins", "29 mins"}, true},
        {"start equals end", window("08:00:00", "08:00:00"), {}, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PullResult result = pull_clips(db.db(), c.request, recordings);
        EXPECT_TRUE(result.real.empty());
        EXPECT_EQ(result.swapped, c.swapped);
        EXPECT_LE(result.start_sec, result.end_sec);
        // Without recordings the position falls back to the window start, taken after the swap:
        // 16:30:45 in the reversed case.
        EXPECT_EQ(result.position, result.start_sec);
        EXPECT_EQ(ranges(result.clips), c.ranges);
        QStringList durations;
        for (const ClipEntry& clip : result.clips) {
            durations << clip.duration;
            EXPECT_FALSE(clip.is_real);
            EXPECT_TRUE(clip.file_path.empty());
            EXPECT_EQ(clip.resolution, "1280x720 (HD Sharp)");
        }
        EXPECT_EQ(durations, c.durations);
    }
    // Block ids join the day without dashes and a counter that starts at 001. The expected camera
    // is the part of the request text between the number and the bracket; text without that form
    // is used whole.
    const PullResult blocks = pull_clips(db.db(), window("08:00:00", "10:30:00", 3), recordings);
    EXPECT_EQ(blocks.clips[0].id, "REC-20260314-001");
    EXPECT_EQ(blocks.clips[2].id, "REC-20260314-003");
    EXPECT_EQ(blocks.clips[0].camera, "Lobby");
    EXPECT_EQ(pull_clips(db.db(), window("08:00:00", "09:00:00"), recordings).clips[0].camera,
              "All Configured Cameras (All Channels)");
}

TEST_F(FootageClipsTest, MissingFilesAreLookedForInTheArchive)
{
    const fs::path archive = base.path() / "new-archive";
    // Nothing is ever written here, so the indexed path does not exist and the lookup has to go on
    // to the archive.
    const fs::path old_day = base.path() / "old" / "cam_1_Lobby" / "2026-03-14";
    struct Case {
        const char* name;
        fs::path present; // where the file lies now (empty: nowhere)
        bool expect_moved;
    };
    const std::vector<Case> cases{
        {"under its camera and day", archive / "cam_1_Lobby" / "2026-03-14" / "x.mp4", true},
        {"in the archive root", archive / "x.mp4", true},
        {"nowhere: the indexed path stays", {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the file of the case before, which would otherwise still be found and hide a
        // failed lookup.
        fs::remove_all(archive);
        if (!c.present.empty())
            test::write_file(c.present, 10);
        // When the search fails, the indexed path comes back unchanged, not an empty path.
        EXPECT_EQ(resolve_clip_path(old_day / "x.mp4", archive), c.expect_moved ? c.present : old_day / "x.mp4");
    }
}

TEST(FootageClipTexts, TimesAndFolderNames)
{
    // Seconds may be left out, so 14:25 gives 51900, but an hour alone is refused like any other
    // text that is not a time.
    EXPECT_EQ(seconds_of_day("14:25:30"), 14 * 3600 + 25 * 60 + 30);
    EXPECT_EQ(seconds_of_day("14:25"), 14 * 3600 + 25 * 60);
    EXPECT_EQ(seconds_of_day("noon"), std::nullopt);
    EXPECT_EQ(seconds_of_day("14"), std::nullopt);
    EXPECT_EQ(hh_mm_ss(86399), "23:59:59");
    EXPECT_EQ(archive_folder_name("/mnt/nas/cctv"), "cctv");
    // The root has no last component to use as a name, so the path itself is the name.
    EXPECT_EQ(archive_folder_name("/"), "/");
}

} // namespace
} // namespace qv
