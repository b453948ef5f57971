// Each settings key is spelled once in the program's sources: in its registry
// entry. A second spelling would be a second place to keep in step.

#include "settings/settings_registry.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace qv {
namespace {

namespace fs = std::filesystem;

// Pairs main.cpp and each .cpp or .h file below src with its full text, read as bytes so that
// nothing is converted on the way in.
std::vector<std::pair<fs::path, std::string>> program_sources()
{
    const fs::path root = QV_SOURCE_DIR;
    std::vector<fs::path> paths{root / "main.cpp"};
    for (const auto& entry : fs::recursive_directory_iterator(root / "src"))
        if (entry.path().extension() == ".cpp" || entry.path().extension() == ".h")
            paths.push_back(entry.path());
    std::vector<std::pair<fs::path, std::string>> sources;
    for (const fs::path& path : paths) {
        std::ifstream in(path, std::ios::binary);
        sources.emplace_back(path, std::string(std::istreambuf_iterator<char>(in), {}));
    }
    return sources;
}

int occurrences(const std::string& text, const std::string& needle)
{
    int count = 0;
    // The search goes on one character after a hit, so overlapping hits count too: aa is found
    // twice in aaa.
    for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
        ++count;
    return count;
}

TEST(SettingsKeyLiterals, EachKeyIsSpelledOnceInTheSources)
{
    std::vector<std::string> names;
    for (const SettingKey* key : all_settings())
        names.emplace_back(key->name);
    for (const RetiredSetting& retired : retired_settings())
        names.emplace_back(retired.name);
    const auto sources = program_sources();
    ASSERT_GT(sources.size(), 50u);
    for (const std::string& name : names) {
        std::vector<std::string> where;
        // The quotes belong to the needle, so a key that is the start of a longer key is not
        // counted inside it. Each hit adds one file name, so two spellings in one file also give a
        // size of 2.
        for (const auto& [path, text] : sources)
            for (int i = occurrences(text, '"' + name + '"'); i > 0; --i)
                where.push_back(path.filename().string());
        // An ASSERT, since front() below needs an element.
        ASSERT_EQ(where.size(), 1u) << name;
        EXPECT_EQ(fs::path(where.front()).stem(), "settings_registry") << name;
    }
}

} // namespace
} // namespace qv
