#include "support/temp_dir.h"

#include <QTemporaryDir>

#include <stdexcept>

namespace qv::test {

TempDir::TempDir()
{
    QTemporaryDir dir(QDir::tempPath() + "/qv-test-XXXXXX");
    if (!dir.isValid())
        throw std::runtime_error("cannot create a temporary folder");
    dir.setAutoRemove(false);
    path_ = dir.path().toStdString();
}

TempDir::~TempDir()
{
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

std::filesystem::path fixtures_dir() { return QV_TEST_FIXTURES_DIR; }

} // namespace qv::test
