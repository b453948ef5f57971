/*
 * Stores a clock event's picture in two steps: the constructor writes and flushes it under a
 * temporary name, and publish() renames it into place. The stored name doubles as the ownership
 * mark: while it is set, the destructor deletes the temporary file; once it is empty, there is
 * nothing left to remove. The caller must therefore read name() for its database row before it
 * calls publish().
 */
#include "attendance/evidence_picture.h"

#include "utils/file_descriptor.h"
#include "utils/log.h"

#include <QRandomGenerator>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace qv {

namespace fs = std::filesystem;

namespace {

fs::path temp_path(const fs::path& folder, const std::string& name) { return folder / (name + kPictureTempSuffix); }

// The whole picture under its temporary name, flushed. Empty when it worked.
std::string write_temp(const fs::path& folder, const std::string& name, const std::vector<unsigned char>& bytes)
{
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec)
        return "cannot make the folder: " + ec.message();
    const fs::path temp = temp_path(folder, name);
    // O_EXCL makes an existing file of that name an error instead of overwriting it.
    FileDescriptor file{::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600)};
    if (file.fd < 0)
        return std::string("cannot create the file: ") + std::strerror(errno);
    // The reason is built before the unlink, which may change errno.
    const auto fail = [&](const char* what) {
        const std::string reason = std::string(what) + std::strerror(errno);
        ::unlink(temp.c_str());
        return reason;
    };
    if (!write_all(file.fd, reinterpret_cast<const char*>(bytes.data()), bytes.size()))
        return fail("cannot write the file: ");
    if (::fsync(file.fd) != 0)
        return fail("cannot flush the file: ");
    // Closing is checked too, since a file system may report a failed write only then.
    if (!file.close_now())
        return fail("cannot close the file: ");
    return {};
}

} // namespace

std::string evidence_picture_name(ClockEventKind event, const QDateTime& moment)
{
    const QDateTime local = moment.toLocalTime();
    // Sixteen hex digits, zero-padded from 64 random bits, and the terminating null.
    char random[17];
    std::snprintf(random, sizeof random, "%016llx",
                  static_cast<unsigned long long>(QRandomGenerator::system()->generate64()));
    return local.toString("yyyy-MM-dd").toStdString() + (event == ClockEventKind::ClockIn ? "_clock_in_" : "_clock_out_") +
           local.toString("HHmmsszzz").toStdString() + "_" + random + ".jpg";
}

EvidencePicture::EvidencePicture(const fs::path& folder, ClockEventKind event, const QDateTime& moment,
                                 const std::vector<unsigned char>& jpeg)
    : folder_(folder)
{
    if (jpeg.empty()) {
        log_line("Evidence", "No face picture for the clock event: the evidence is stored without one");
        return;
    }
    const std::string name = evidence_picture_name(event, moment);
    if (const std::string failure = write_temp(folder_, name, jpeg); !failure.empty()) {
        log_line("Evidence", "Face picture not stored (" + failure + "): the evidence is marked missing");
        return;
    }
    // Set only after the write succeeded, so the destructor never deletes a file this object did
    // not create, such as one that made O_EXCL fail.
    name_ = name;
}

EvidencePicture::~EvidencePicture()
{
    if (!name_.empty())
        ::unlink(temp_path(folder_, name_).c_str());
}

void EvidencePicture::publish()
{
    if (name_.empty())
        return;
    const fs::path temp = temp_path(folder_, name_);
    // Cleared before the rename is tried: if it fails, the destructor leaves the temporary file on
    // the disk for the next start to finish. A second call returns at the top.
    const std::string name = std::exchange(name_, {});
    if (::rename(temp.c_str(), (folder_ / name).c_str()) != 0) {
        log_line("Evidence", "Face picture " + name + " not renamed into place (" + std::strerror(errno) +
                                 "): the next start finishes it");
        return;
    }
    // The rename is an entry in the folder, so the folder itself is flushed to make it survive a
    // power cut; the picture is already in place if this cannot be done.
    if (FileDescriptor dir{::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)}; dir.fd >= 0)
        ::fsync(dir.fd);
}

} // namespace qv
