#pragma once
// A disk whose figures the test sets; an optional delay plays a slow share.

#include "storage/disk_status.h"

#include <QThread>

namespace qv::test {

class FixedDiskStatus final : public DiskStatusSource {
public:
    std::uint64_t total = 100ull << 30;
    std::uint64_t used = 40ull << 30;
    int delay_ms = 0;
    std::optional<DiskSpace> query(const std::filesystem::path&, std::string*) const override
    {
        if (delay_ms > 0)
            QThread::msleep(static_cast<unsigned long>(delay_ms));
        return DiskSpace{total, used, total - used};
    }
};

} // namespace qv::test
