// Backup uploads: streamed to the site's folder, listed with size and time,
// old ones removed by the retention count, and refused cleanly when the body
// is no token or the backup disk is full.

#include "gateway_fixture.h"

#include <fstream>
#include <sstream>

namespace qv::gateway::test {
namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<fs::path> files_in(const fs::path& folder)
{
    std::vector<fs::path> files;
    if (fs::exists(folder))
        for (const auto& entry : fs::directory_iterator(folder))
            files.push_back(entry.path());
    return files;
}

class BackupTest : public GatewayTest {
protected:
    // A SQLite database like a workstation's, and its token under the site's backup key.
    std::string make_token(const Site& site, const fs::path& database)
    {
        const fs::path token = backup_dir_ / "token.upload";
        EXPECT_EQ(run("python3 -c \"import sqlite3,sys; c=sqlite3.connect(sys.argv[1]); "
                      "c.execute('CREATE TABLE attendance (id INTEGER PRIMARY KEY, employee_id TEXT)'); "
                      "c.executemany('INSERT INTO attendance (employee_id) VALUES (?)', [('EMP%d' % i,) for i in range(20000)]); "
                      "c.commit()\" " + database.string()),
                  0);
        EXPECT_EQ(run("python3 " QV_GATEWAY_TESTS_DIR "/fernet_tool.py encrypt " + site.tenant + " " + site.key + " " +
                      database.string() + " " + token.string()),
                  0);
        const std::string text = read_file(token);
        fs::remove(token);
        return text;
    }

    httplib::Result upload(const Site& site, const std::string& token, const std::string& name = "quorvantel_20260302_080000.enc")
    {
        httplib::Client client("127.0.0.1", gateways_.front()->port());
        const httplib::Headers headers{{"X-Tenant-ID", site.tenant},
                                       {"Authorization", "Bearer " + site.key},
                                       {"X-Snapshot-Name", name}};
        // Sent in pieces, as the workstation streams it.
        return client.Post("/api/v1/sync/backup", headers, token.size(),
                           [&token](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                               sink.write(token.data() + offset, std::min<std::size_t>(length, 65536));
                               return true;
                           },
                           "application/octet-stream");
    }
};

TEST_F(BackupTest, AStoredBackupDecryptsToTheSitesDatabaseAndOldOnesAreRemoved)
{
    GatewayOptions options;
    options.backups_kept = 2;
    start_gateway(options);
    const Site site = add_site("SITE-A");
    const fs::path database = backup_dir_ / "workstation.db";
    const std::string token = make_token(site, database);
    for (int i = 0; i < 3; ++i) {
        const auto result = upload(site, token, "quorvantel_2026030" + std::to_string(i + 1) + "_080000.enc");
        ASSERT_TRUE(result);
        ASSERT_EQ(result->status, 201) << result->body;
    }
    const auto stored = files_in(backup_dir_ / "SITE-A");
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(count("SELECT count(*) FROM backups"), 2);
    EXPECT_EQ(scalar("SELECT string_agg(snapshot_name, ',' ORDER BY id) FROM backups"),
              "quorvantel_20260302_080000.enc,quorvantel_20260303_080000.enc");
    EXPECT_EQ(count("SELECT count(*) FROM backups WHERE size_bytes = " + std::to_string(token.size())), 2);
    for (const fs::path& file : stored) {
        const fs::path plain = backup_dir_ / "decrypted.db";
        ASSERT_EQ(run("python3 " QV_GATEWAY_TESTS_DIR "/fernet_tool.py decrypt " + site.tenant + " " + site.key + " " +
                      file.string() + " " + plain.string()),
                  0);
        EXPECT_EQ(read_file(plain), read_file(database));
    }
}

TEST_F(BackupTest, ABodyThatIsNoTokenOrAWrongKeyOrAFullDiskLeavesNothingBehind)
{
    start_gateway();
    const Site site = add_site("SITE-A");
    EXPECT_EQ(upload(site, "SQLite format 3\0 plain database")->status, 400);
    EXPECT_EQ(upload(site, "gAAAAAB" + std::string(1000, 'x') + "<script>")->status, 400);
    EXPECT_EQ(upload({site.tenant, "qvk_wrong"}, "gAAAAABxxxx")->status, 401);
    EXPECT_EQ(count("SELECT count(*) FROM backups"), 0);
    EXPECT_TRUE(files_in(backup_dir_ / "SITE-A").empty());

    // A disk without the room for the upload (plus the reserve kept free) answers 507.
    gateways_.clear();
    GatewayOptions full;
    full.backup_free_reserve = std::uint64_t(1) << 62;
    start_gateway(full);
    const auto result = upload(site, "gAAAAAB" + std::string(4096, 'A'));
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 507);
    EXPECT_EQ(nlohmann::json::parse(result->body)["error"], "backup storage full");
    EXPECT_EQ(count("SELECT count(*) FROM backups"), 0);
    EXPECT_TRUE(files_in(backup_dir_ / "SITE-A").empty());
}

} // namespace
} // namespace qv::gateway::test
