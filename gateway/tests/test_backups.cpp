// Backup uploads: streamed to the site's folder, listed with size and time,
// old ones removed by the retention count, and refused cleanly when the body
// is no token or the backup disk is full.

#include "gateway_fixture.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <set>
#include <sstream>

namespace qv::gateway::test {
namespace {

namespace fs = std::filesystem;

// Drives a running gateway over HTTP, then checks three things against each other: the answer's
// status, the rows in the backups table and the files in the site's folder. The ordinary tests
// build a real encrypted token with the Python helper and post it through an HTTP client. The
// disk-full race needs finer control, so it uses a raw socket that can hold its body back after
// the headers. A gateway must be started before an upload, because uploads take their port from
// the fixture's list.
std::string read_file(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    // A file that is empty or cannot be opened inserts nothing, so the caller gets an empty string
    // and no error.
    text << in.rdbuf();
    return text.str();
}

std::vector<fs::path> files_in(const fs::path& folder)
{
    // The order is whatever the directory iterator gives, so callers compare counts or check each
    // file. A missing folder counts as an empty one.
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
        // Call this once per database path: CREATE TABLE fails if the table is already there. The
        // checks are EXPECT because ASSERT cannot be used in a function that returns a value.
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
        // Goes to the first gateway in the list, so a test that wants other options must clear the
        // list before starting another.
        httplib::Client client("127.0.0.1", gateways_.front()->port());
        const httplib::Headers headers{{"X-Tenant-ID", site.tenant},
                                       {"Authorization", "Bearer " + site.key},
                                       {"X-Snapshot-Name", name}};
        // Sent in pieces, as the workstation streams it.
        return client.Post("/api/v1/sync/backup", headers, token.size(),
                           [&token](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                               // The client calls this again with a higher offset until
                               // token.size() bytes are out. A 150,000-byte token goes as 65,536,
                               // 65,536 and 18,928 bytes.
                               sink.write(token.data() + offset, std::min<std::size_t>(length, 65536));
                               return true;
                           },
                           "application/octet-stream");
    }
};

TEST_F(BackupTest, AStoredBackupDecryptsToTheSitesDatabaseAndOldOnesAreRemoved)
{
    GatewayOptions options;
    // Three uploads follow, named for 1, 2 and 3 March; keeping two must drop the one of 1 March.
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
    // Only the site's own folder is counted; workstation.db and the decrypted copy lie one level
    // above it.
    const auto stored = files_in(backup_dir_ / "SITE-A");
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(count("SELECT count(*) FROM backups"), 2);
    EXPECT_EQ(scalar("SELECT string_agg(snapshot_name, ',' ORDER BY id) FROM backups"),
              "quorvantel_20260302_080000.enc,quorvantel_20260303_080000.enc");
    // The recorded size is that of the encrypted token as sent, not of the database inside it.
    EXPECT_EQ(count("SELECT count(*) FROM backups WHERE size_bytes = " + std::to_string(token.size())), 2);
    for (const fs::path& file : stored) {
        const fs::path plain = backup_dir_ / "decrypted.db";
        ASSERT_EQ(run("python3 " QV_GATEWAY_TESTS_DIR "/fernet_tool.py decrypt " + site.tenant + " " + site.key + " " +
                      file.string() + " " + plain.string()),
                  0);
        // Comparing every byte proves that the streamed pieces were stored complete and in order.
        EXPECT_EQ(read_file(plain), read_file(database));
    }
}

TEST_F(BackupTest, ABodyThatIsNoTokenOrAWrongKeyOrAFullDiskLeavesNothingBehind)
{
    start_gateway();
    const Site site = add_site("SITE-A");
    EXPECT_EQ(upload(site, "SQLite format 3\0 plain database")->status, 400);
    // Begins like a token and goes wrong only after 1,007 characters, so looking at the start of
    // the body is not enough to refuse it.
    EXPECT_EQ(upload(site, "gAAAAAB" + std::string(1000, 'x') + "<script>")->status, 400);
    // The body here is token-shaped, so the 401 comes from the key.
    EXPECT_EQ(upload({site.tenant, "qvk_wrong"}, "gAAAAABxxxx")->status, 401);
    EXPECT_EQ(count("SELECT count(*) FROM backups"), 0);
    EXPECT_TRUE(files_in(backup_dir_ / "SITE-A").empty());

    // A disk without the room for the upload (plus the reserve kept free) answers 507.
    gateways_.clear();
    GatewayOptions full;
    // 2^62 bytes is 4 EiB, more than any test disk has free, so the refusal does not depend on the
    // machine. The cast makes the shift 64 bits wide; a plain int would overflow.
    full.backup_free_reserve = std::uint64_t(1) << 62;
    start_gateway(full);
    const auto result = upload(site, "gAAAAAB" + std::string(4096, 'A'));
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 507);
    EXPECT_EQ(nlohmann::json::parse(result->body)["error"], "backup storage full");
    EXPECT_EQ(count("SELECT count(*) FROM backups"), 0);
    EXPECT_TRUE(files_in(backup_dir_ / "SITE-A").empty());
}

// A connection that sends the headers of a backup upload now and its body later.
class SlowUpload {
public:
    // Returns once the headers are sent. Content-Length promises size bytes, so the gateway has a
    // request it can start on but not complete until finish() is called.
    SlowUpload(int port, const Site& site, std::size_t size) : size_(size)
    {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(std::uint16_t(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            throw std::runtime_error("cannot connect");
        send_all("POST /api/v1/sync/backup HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Tenant-ID: " + site.tenant +
                 "\r\nAuthorization: Bearer " + site.key + "\r\nContent-Type: application/octet-stream\r\n"
                 "Content-Length: " + std::to_string(size) + "\r\n\r\n");
    }
    ~SlowUpload() { close(fd_); }
    // Sends the body (a token-shaped text) and returns the answer's status.
    int finish()
    {
        // The text is exactly size_ bytes, matching the announced length; size must be at least 1,
        // or the subtraction wraps around.
        send_all("g" + std::string(size_ - 1, 'A'));
        char reply[512] = {};
        const ssize_t got = read(fd_, reply, sizeof reply - 1);
        // In "HTTP/1.1 507" the status starts at offset 9 and ends at 12, so a shorter reply gives
        // -1. The buffer is zeroed and read one byte short, which keeps it terminated for atoi.
        return got > 12 ? std::atoi(reply + 9) : -1;
    }

private:
    void send_all(const std::string& data)
    {
        std::size_t sent = 0;
        while (sent < data.size()) {
            // MSG_NOSIGNAL turns a connection closed by the gateway into an error return; without
            // it SIGPIPE would end the whole test program. send may also take only part of the
            // data, hence the loop.
            const ssize_t count = ::send(fd_, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
            if (count <= 0)
                return; // the gateway gave up on this upload; its answer tells why
            sent += std::size_t(count);
        }
    }
    int fd_ = -1;
    std::size_t size_;
};

TEST_F(BackupTest, ADiskThatFillsDuringAnUploadAnswers507AndKeepsNoPartialFile)
{
    const fs::path small_disk = backup_dir_ / "small-disk";
    fs::create_directories(small_disk);
    if (mount("tmpfs", small_disk.c_str(), "tmpfs", 0, "size=1m") != 0)
        GTEST_SKIP() << "cannot mount a small tmpfs here (needs root)";
    // Unmounts on every way out, including a failed ASSERT. The gateway belongs to the fixture and
    // is still running then, so the detach must work while the disk is in use.
    struct Unmount {
        fs::path path;
        ~Unmount() { umount2(path.c_str(), MNT_DETACH); }
    } unmount{small_disk};
    GatewayOptions options;
    options.backup_dir = small_disk;
    // With no reserve, 700 KiB fits the empty 1 MiB disk when each upload is checked, though the
    // two need 1,400 KiB.
    options.backup_free_reserve = 0;
    auto& gateway = start_gateway(options);
    const Site site = add_site("SITE-A");
    // Both uploads pass the free-space check on their headers; together they do not fit.
    SlowUpload first(gateway.port(), site, 700 * 1024);
    SlowUpload second(gateway.port(), site, 700 * 1024);
    // Two files in the folder show that both uploads were let in before either sent a byte of its
    // body. Without this wait one could finish first and the other be refused on its headers,
    // which is not the case under test.
    const auto both_started = [&] { return files_in(small_disk / "SITE-A").size() == 2; };
    for (int i = 0; i < 500 && !both_started(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(both_started());
    int second_status = 0;
    // Both bodies must flow at once to compete for the space. second_status is read only after the
    // join, so the threads do not race on it.
    std::thread later([&] { second_status = second.finish(); });
    const int first_status = first.finish();
    later.join();
    // At most one fits: the other is refused, and only stored, complete files remain.
    const std::multiset<int> statuses{first_status, second_status};
    // Both may be refused: if each has written about half the disk when it fills, neither can
    // finish. So one or two 507s are right, and none is not.
    EXPECT_GE(statuses.count(507), 1u) << first_status << " " << second_status;
    EXPECT_EQ(statuses.count(507) + statuses.count(201), 2u) << first_status << " " << second_status;
    const auto stored = files_in(small_disk / "SITE-A");
    EXPECT_EQ(stored.size(), statuses.count(201));
    for (const fs::path& file : stored)
        EXPECT_EQ(fs::file_size(file), 700u * 1024) << file;
    EXPECT_EQ(count("SELECT count(*) FROM backups"), (long long)statuses.count(201));
}

} // namespace
} // namespace qv::gateway::test
