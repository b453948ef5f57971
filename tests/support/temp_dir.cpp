/*
 * Makes a uniquely named folder, deletes its whole tree in the destructor, and gives tests their
 * fixture path and file contents.
 */
#include "support/temp_dir.h"

#include <QTemporaryDir>

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace qv::test {

TempDir::TempDir()
{
    QTemporaryDir dir(QDir::tempPath() + "/qv-test-XXXXXX");
    if (!dir.isValid())
        throw std::runtime_error("cannot create a temporary folder");
    // Otherwise the folder would vanish with the local dir at the end of this constructor.
    dir.setAutoRemove(false);
    path_ = dir.path().toStdString();
}

TempDir::~TempDir()
{
    // With an error_code a failed removal does not throw out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

std::filesystem::path fixtures_dir() { return QV_TEST_FIXTURES_DIR; }

} // namespace qv::test

namespace qv::test {
std::string read_text(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path.string());
    return {std::istreambuf_iterator<char>(in), {}};
}
} // namespace qv::test
