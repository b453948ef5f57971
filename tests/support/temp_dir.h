#pragma once
// A fresh temporary folder, removed with everything in it at the end of scope.

#include <filesystem>
#include <string>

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

namespace qv::test {
// The whole content of a text file (throws when it cannot be read).
std::string read_text(const std::filesystem::path& path);
} // namespace qv::test
