#pragma once
// A fresh temporary folder, removed with everything in it at the end of scope.

#include <filesystem>

namespace qv::test {

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::filesystem::path& child) const { return path_ / child; }

private:
    std::filesystem::path path_;
};

std::filesystem::path fixtures_dir();

} // namespace qv::test
