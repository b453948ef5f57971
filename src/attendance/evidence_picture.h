#pragma once
// A clock event's face picture, written before the event's transaction so the
// encode and the disk flushes never hold the write lock: the bytes go to a
// temporary name and are flushed; after the commit publish() renames the file
// into place and flushes the folder. A picture never published (the
// transaction rolled back, someone else clocked the person in first) is
// removed when it goes out of scope.

#include "database/clock_evidence.h"

#include <QDateTime>

#include <filesystem>
#include <string>
#include <vector>

namespace qv {

class EvidencePicture {
public:
    // Writes the bytes under the final name plus kPictureTempSuffix. A
    // picture that cannot be written (no bytes, disk full) leaves name()
    // empty with one log line: the evidence is stored marked missing.
    EvidencePicture(const std::filesystem::path& folder, ClockEventKind event, const QDateTime& moment,
                    const std::vector<unsigned char>& jpeg);
    ~EvidencePicture();
    EvidencePicture(const EvidencePicture&) = delete;
    EvidencePicture& operator=(const EvidencePicture&) = delete;

    // The file name the row stores; empty when there is no picture.
    const std::string& name() const { return name_; }
    // After the commit: the rename into place. A failure is logged; the
    // start's clean-up finishes a rename the row names.
    void publish();

private:
    std::filesystem::path folder_;
    std::string name_;
};

// "2026-12-02_clock_in_101530123_9f3a61c0e2d4b871.jpg": the event's local
// moment and a random part, so the name is known before any row id is.
// Numbers and fixed words only, never anything a camera or a person typed.
std::string evidence_picture_name(ClockEventKind event, const QDateTime& moment);

} // namespace qv
