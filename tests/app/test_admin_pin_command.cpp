// `quorvantel --set-admin-pin` on the program built in this tree, its input
// piped, and the service's warning while the factory PIN is in place.

#include "app/program_run.h"
#include "config/constants.h"
#include "database/admin_change.h"
#include "database/admin_session.h"
#include "database/db_manager.h"

#include <gtest/gtest.h>

#include <csignal>

namespace qv::test {
namespace {
namespace fs = std::filesystem;

// Looked for as part of a log line, so it has to match the program's wording exactly; otherwise
// the check that the warning is gone would pass for nothing.
constexpr const char* kFactoryWarning = "the factory administrator PIN is still in place";

QString text_of(const fs::path& path) { return QString::fromStdString(path.string()); }

// Runs the command on the data folder with `input` as its standard input.
int set_admin_pin(const ProgramFolder& folder, const fs::path& data, const std::string& input, std::string& output)
{
    // No log file is named, so only what the command writes to its output and error streams is
    // collected.
    ProgramRun run(folder.binary(), {"--set-admin-pin", "--data-dir", text_of(data)}, {});
    run.send_input(input);
    const int code = run.wait_for_exit(60000);
    output = run.output();
    return code;
}

// The database of the data folder, opened as the program opens it.
class DataFolderDatabase {
public:
    explicit DataFolderDatabase(const fs::path& data)
    {
        // Set before the database is opened, because the key that belongs to it is looked for in
        // the data folder.
        config::set_data_dir(data);
        db_ = std::make_unique<DatabaseManager>(data / "surveillance.db");
    }
    ~DataFolderDatabase()
    {
        // Closed by hand, since the member would otherwise outlive this body and still be open
        // when the data folder setting is cleared.
        db_.reset();
        config::set_data_dir({});
    }
    DatabaseManager& db() { return *db_; }

private:
    std::unique_ptr<DatabaseManager> db_;
};

TEST(SetAdminPin, RefusesTheFactoryPinShortOrNonDigitPinsAndAMismatchThenStoresAGoodPinTheWindowAccepts)
{
    ProgramFolder folder;
    TempDir data;
    struct Case {
        const char* name;
        std::string input;
        int code;
        std::string said;
    };
    // The rows share one data folder and run in order. The good PIN comes last, because each
    // refused row expects the factory PIN to be still stored.
    const Case cases[] = {
        {"factory PIN", "4817\n4817\n", 1, "The factory PIN cannot be the new PIN. Nothing was changed."},
        {"short PIN", "12345\n12345\n", 1, "The PIN must have at least 6 digits. Nothing was changed."},
        {"not only digits", "12ab5678\n12ab5678\n", 1, "The PIN must be made of digits only."},
        {"mismatch", "246813\n246831\n", 1, "The two PINs typed differ. Nothing was changed."},
        {"one line only", "246813\n", 1, "Two lines with the new PIN were expected."},
        {"good PIN", "246813\n246813\n", 0, "The administrator PIN was changed."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string output;
        EXPECT_EQ(set_admin_pin(folder, data.path(), c.input, output), c.code) << output;
        EXPECT_NE(output.find(c.said), std::string::npos) << output;
        // Opened only after the command has ended and closed again before the next row starts, so
        // the test and the program do not hold the database at the same time.
        if (c.code != 0) {
            // Nothing stored: the trail is empty and the factory PIN is still the stored one.
            DataFolderDatabase stored(data.path());
            EXPECT_TRUE(recent_admin_changes(stored.db()).empty());
            EXPECT_TRUE(stored.db().verify_admin_pin("4817"));
        }
    }

    DataFolderDatabase stored(data.path());
    AdminSession session(stored.db());
    // Checking a PIN does not open the session by itself; the result is passed to open(), which
    // does.
    const PinCheck check = session.check_pin("246813");
    EXPECT_EQ(check.result, PinCheck::Result::Accepted);
    EXPECT_FALSE(check.factory_pin);
    session.open(check);
    EXPECT_TRUE(session.is_open()) << "the window's unlock opens the session with the new PIN";
    EXPECT_EQ(session.check_pin("4817").result, PinCheck::Result::Rejected);

    const auto trail = recent_admin_changes(stored.db());
    // Exactly one entry although five refused attempts came before it: only the change that went
    // through is recorded.
    ASSERT_EQ(trail.size(), 1u);
    EXPECT_EQ(trail[0].action, "Setting admin_pin");
    EXPECT_EQ(trail[0].new_value, kMaskedValue) << "never the PIN itself";
}

TEST(SetAdminPin, TheServiceWarnsAtEveryStartWhileTheFactoryPinIsInPlace)
{
    ProgramFolder folder;
    TempDir data;
    const QStringList headless{"--headless", "--data-dir", text_of(data.path())};
    const fs::path log = data / "logs" / "quorvantel.log";
    // Two starts on the same folder show that the warning is not given just once. The second run
    // skips the log text of the first, so it has to produce its own.
    for (int start = 0; start < 2; ++start) {
        ProgramRun run(folder.binary(), headless, log);
        EXPECT_TRUE(run.wait_for_output(kFactoryWarning)) << run.output();
        // The waits may come in any order, as each one searches everything this run has written so
        // far.
        EXPECT_TRUE(run.wait_for_output("quorvantel --set-admin-pin"));
        ASSERT_TRUE(run.wait_for_output("[Headless] Running")) << run.output();
        EXPECT_EQ(run.stop_with(SIGTERM), 0) << run.output();
    }

    std::string output;
    // Runs while no service is up on the folder: each run above was stopped and waited for first.
    ASSERT_EQ(set_admin_pin(folder, data.path(), "975310\n975310\n", output), 0) << output;

    // The log already holds the warnings of the first two starts. Taking its size now lets the
    // last check search only what the third start adds.
    const auto before = fs::file_size(log);
    {
        ProgramRun run(folder.binary(), headless, log);
        ASSERT_TRUE(run.wait_for_output("[Headless] Running")) << run.output();
        EXPECT_EQ(run.stop_with(SIGTERM), 0) << run.output();
    }
    // Read after the program has ended, so the search covers the whole run, from start-up to
    // shutdown.
    EXPECT_EQ(read_text(log).find(kFactoryWarning, before), std::string::npos) << "no warning once replaced";
}

} // namespace
} // namespace qv::test
