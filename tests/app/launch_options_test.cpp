// The program's own options as the parser reads them (Qt's are gone by then).

#include "app/command_line.h"

#include <gtest/gtest.h>

namespace qv::test {
namespace {

TEST(LaunchOptions, ReadsTheProgramsOptionsAndStopsOnHelpVersionAndMistakes)
{
    // An empty exit_code means the program goes on to start; a value means it ends at once with
    // that code.
    struct Case {
        QStringList arguments;
        bool headless;
        std::string data_dir;
        std::optional<int> exit_code;
    };
    // Help and version end with 0, mistakes with 2. A blank folder name counts as a mistake, and
    // so does joining --set-admin-pin with --headless.
    const Case cases[] = {
        {{"quorvantel"}, false, "", std::nullopt},
        {{"quorvantel", "--headless"}, true, "", std::nullopt},
        {{"quorvantel", "--data-dir", "/srv/q"}, false, "/srv/q", std::nullopt},
        {{"quorvantel", "--headless", "--data-dir=/srv/q"}, true, "/srv/q", std::nullopt},
        {{"quorvantel", "--help"}, false, "", 0},
        {{"quorvantel", "--version"}, false, "", 0},
        {{"quorvantel", "--data-dir"}, false, "", 2},
        {{"quorvantel", "--data-dir", " "}, false, "", 2},
        {{"quorvantel", "--bogus"}, false, "", 2},
        {{"quorvantel", "file.mp4"}, false, "", 2},
        {{"quorvantel", "--set-admin-pin", "--headless"}, false, "", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        const LaunchOptions options = parse_launch_options(c.arguments);
        EXPECT_EQ(options.exit_code, c.exit_code) << options.message;
        // Rows that end the program need a message to print; their headless and data_dir columns
        // are not compared.
        if (c.exit_code) {
            EXPECT_FALSE(options.message.empty());
            continue;
        }
        EXPECT_EQ(options.headless, c.headless);
        EXPECT_EQ(options.data_dir, c.data_dir);
    }
}

TEST(LaunchOptions, SetAdminPinIsReadWithADataFolder)
{
    const LaunchOptions options = parse_launch_options({"quorvantel", "--set-admin-pin", "--data-dir", "/srv/q"});
    EXPECT_FALSE(options.exit_code) << options.message;
    EXPECT_TRUE(options.set_admin_pin);
    EXPECT_FALSE(options.headless);
    EXPECT_EQ(options.data_dir, "/srv/q");
    // The counterpart: the flag stays off when the option is not given.
    EXPECT_FALSE(parse_launch_options({"quorvantel", "--headless"}).set_admin_pin);
}

TEST(LaunchOptions, OnlyWindowlessRequestsStartWithoutADisplay)
{
    // Puts the program name in front, as main receives it, so the cases list only what follows
    // argv[0].
    const auto windowless = [](std::initializer_list<const char*> arguments) {
        std::vector<const char*> argv{"quorvantel"};
        argv.insert(argv.end(), arguments);
        return runs_without_window(static_cast<int>(argv.size()), argv.data());
    };
    EXPECT_FALSE(windowless({}));
    EXPECT_FALSE(windowless({"-platform", "offscreen"}));
    EXPECT_FALSE(windowless({"--data-dir", "/srv/q"}));
    // Each option stands behind --data-dir and its value, so looking at the first argument alone
    // would miss it. The short forms -h and -v have to be recognised as well.
    for (const char* option : {"--headless", "--set-admin-pin", "--help", "-h", "--version", "-v"})
        EXPECT_TRUE(windowless({"--data-dir", "/srv/q", option})) << option;
}

} // namespace
} // namespace qv::test
