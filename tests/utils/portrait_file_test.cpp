// Portrait copies: the name made from the code, and where the copy may land.

#include "support/temp_dir.h"
#include "utils/portrait_file.h"

#include <gtest/gtest.h>

#include <fstream>

namespace qv::test {
namespace {

namespace fs = std::filesystem;

TEST(PortraitFile, TheNameComesFromTheCodeAndTheSource)
{
    struct Case {
        const char* code;
        const char* source;
        const char* name;
    };
    const Case cases[] = {
        {"EMP-105", "/photos/Me.PNG", "emp_105_1700000000.PNG"},
        {"EMP-105", "/photos/noext", "emp_105_1700000000.jpg"},
        {"../../etc/x", "a.jpg", "______etc_x_1700000000.jpg"},
        {"李-1", "a.jpeg", "____1_1700000000.jpeg"}, // a non-ASCII letter is three UTF-8 bytes
        {"A B;C", "a.j p", "a_b_c_1700000000.j_p"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(portrait_file_name(c.code, c.source, 1700000000), c.name) << c.code;
    const std::string long_name = portrait_file_name(std::string(300, 'Q'), "a.jpg", 1);
    EXPECT_EQ(long_name, std::string(100, 'q') + "_1.jpg");
}

TEST(PortraitFile, CopiesStayInTheFolderAndNeverOverwrite)
{
    TempDir dir;
    const fs::path source = dir / "source.jpg";
    std::ofstream(source) << "picture";
    const fs::path folder = dir / "employees";

    const auto first = copy_portrait_into(source, folder, "EMP-1");
    const auto second = copy_portrait_into(source, folder, "EMP_1"); // the same sanitised name
    ASSERT_TRUE(first && second);
    EXPECT_NE(*first, *second);
    EXPECT_EQ(first->parent_path(), folder);
    EXPECT_EQ(second->parent_path(), folder);
    EXPECT_EQ(second->filename().string().find("_2.jpg") != std::string::npos, true) << *second;
    EXPECT_TRUE(is_inside_folder(*first, folder));
    EXPECT_FALSE(is_inside_folder(source, folder));
    EXPECT_FALSE(is_inside_folder(folder / ".." / "source.jpg", folder));
    EXPECT_FALSE(copy_portrait_into(dir / "missing.jpg", folder, "E"));

    // A link inside the folder that points out of it is not "inside".
    fs::create_symlink(source, folder / "link.jpg");
    EXPECT_FALSE(is_inside_folder(folder / "link.jpg", folder));
}

} // namespace
} // namespace qv::test
