/*
 * Turns the command line into LaunchOptions in two passes. runs_without_window scans the raw
 * arguments first, because its answer decides which application object is made;
 * parse_launch_options then does the full parse once that object exists. Nothing is printed and
 * the process is not ended here: a set exit_code tells the caller to do both.
 */
#include "app/command_line.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <string_view>

namespace qv {

namespace {

// runs_without_window spells the windowless options out again with their dashes, so a renamed
// option must change in both places.
constexpr const char* kHeadless = "headless";
constexpr const char* kDataDir = "data-dir";
constexpr const char* kSetAdminPin = "set-admin-pin";

} // namespace

const char* program_version() { return QV_VERSION; }

bool runs_without_window(int argc, const char* const* argv)
{
    // Starts at 1 to skip the program name. For "--data-dir=/srv/q --headless" the first argument
    // matches nothing and the second gives true.
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument == "--headless" || argument == "--set-admin-pin" || argument == "--help" || argument == "-h" ||
            argument == "--help-all" || argument == "--version" || argument == "-v")
            return true;
    }
    return false;
}

LaunchOptions parse_launch_options(const QStringList& arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Video surveillance with face recognition and an attendance ledger."));
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    const QCommandLineOption headless(
        QString::fromLatin1(kHeadless),
        QStringLiteral("Run the cameras, analysis, recording, ledger and cloud sync without a window; "
                       "log to the data folder; end on SIGTERM."));
    // The value name makes the option take a value, so in "--data-dir /srv/q" the path is not
    // counted as a positional argument.
    const QCommandLineOption data_dir(QString::fromLatin1(kDataDir),
                                      QStringLiteral("Keep the data and the secret key in <dir>."),
                                      QStringLiteral("dir"));
    const QCommandLineOption set_admin_pin(
        QString::fromLatin1(kSetAdminPin),
        QStringLiteral("Replace the administrator PIN (at least 6 digits, not the factory PIN): it is read twice "
                       "from the terminal without echo, or as two lines from standard input. "
                       "Stop the service on the same data folder first."));
    parser.addOption(headless);
    parser.addOption(data_dir);
    parser.addOption(set_admin_pin);

    LaunchOptions options;
    // parse() reports a bad option by its result, where process() would print and exit by itself.
    if (!parser.parse(arguments)) {
        options.exit_code = 2;
        options.message = parser.errorText().toStdString() + "\nTry '--help' for the options.\n";
        return options;
    }
    // Help is tested before version and before the checks below, so "--help extra" prints the help
    // with code 0 instead of refusing "extra".
    if (parser.isSet(help)) {
        options.exit_code = 0;
        options.message = parser.helpText().toStdString();
        return options;
    }
    if (parser.isSet(version)) {
        options.exit_code = 0;
        options.message = QCoreApplication::applicationName().toStdString() + " " + program_version() + "\n";
        return options;
    }
    if (!parser.positionalArguments().isEmpty()) {
        options.exit_code = 2;
        options.message = "Unexpected argument '" + parser.positionalArguments().first().toStdString() +
                          "'\nTry '--help' for the options.\n";
        return options;
    }
    options.headless = parser.isSet(headless);
    options.set_admin_pin = parser.isSet(set_admin_pin);
    // One runs until a signal and the other ends after storing a PIN, so the pair is refused with
    // code 2.
    if (options.headless && options.set_admin_pin) {
        options.exit_code = 2;
        options.message = "--set-admin-pin and --headless cannot be combined\n";
        return options;
    }
    if (parser.isSet(data_dir)) {
        const QString dir = parser.value(data_dir);
        // Trimming serves this test only: a blank value is refused, since an empty data_dir would
        // mean the layout's own folders, and any other value is kept as typed.
        if (dir.trimmed().isEmpty()) {
            options.exit_code = 2;
            options.message = "--data-dir needs a folder\n";
            return options;
        }
        options.data_dir = dir.toStdString();
    }
    return options;
}

} // namespace qv
