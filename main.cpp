// Quorvantel entry point: reads the command line, settles where the data
// lives and takes that folder's lock, tames the standard streams, opens the
// database, then runs the main window until it is closed or the process is
// asked to end, or (--headless) the cameras without a window until SIGTERM,
// or (--set-admin-pin) replaces the administrator PIN and ends.

#include "app/admin_pin_command.h"
#include "app/command_line.h"
#include "app/data_folder_check.h"
#include "app/headless_runner.h"
#include "app/instance_lock.h"
#include "cloud/sync_engine.h"
#include "config/constants.h"
#include "database/db_manager.h"
#include "database/schema.h"
#include "settings/setting_values.h"
#include "storage/storage_manager.h"
#include "ui/shell/error_box.h"
#include "ui/shell/main_window.h"
#include "ui/shell/splash_screen.h"
#include "utils/log.h"
#include "utils/log_file.h"
#include "utils/private_files.h"
#include "vision/face_engine.h"
#include "vision/gemini_settings.h"
#include "utils/std_streams.h"
#include "utils/termination_signals.h"

#include <QApplication>
#include <QFile>
#include <QFont>
#include <QIcon>
#include <QSplashScreen>

#include <atomic>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <memory>

namespace {

namespace fs = std::filesystem;

// The text of the exception being handled (or of none).
std::string describe_current_exception()
{
    const auto current = std::current_exception();
    if (!current)
        return "Terminated without a handled error";
    try {
        std::rethrow_exception(current);
    } catch (const std::exception& error) {
        return std::string("Error: ") + error.what();
    } catch (...) {
        return "Unknown error";
    }
}

// Writes crash.log (overwritten each time) and shows the error box.
// Failures to write are ignored: the box and stderr still tell.
void report_fatal(const std::string& trace)
{
    try {
        std::ofstream(qv::config::CRASH_LOG_PATH(), std::ios::trunc) << trace << "\n";
    } catch (...) {
    }
    qv::show_error_box("Quorvantel Error", QString::fromUtf8("Quorvantel Startup Error:\n\n") + QString::fromStdString(trace));
}

[[noreturn]] void on_terminate()
{
    report_fatal(describe_current_exception());
    std::_Exit(1);
}

// Gemini verification is optional: a setting that cannot be read leaves it off.
void apply_gemini_settings(qv::DatabaseManager& db, qv::FaceEngine& engine)
{
    try {
        const qv::GeminiSettings gemini = qv::read_gemini_settings(db);
        engine.configure_gemini(gemini.enabled, gemini.api_key, gemini.model);
    } catch (const std::exception& error) {
        qv::log_line("Startup", std::string("Gemini settings not applied: ") + error.what());
    }
}

// The thresholds saved on the settings page; a value that does not read, or
// lies outside its range, gives the setting's default.
void apply_threshold_settings(qv::DatabaseManager& db, qv::FaceEngine& engine)
{
    const auto read = [&db](const qv::SettingKey& key, std::atomic<float>& target) {
        try {
            target = static_cast<float>(qv::read_number(db, key));
        } catch (const std::exception& error) {
            qv::log_line("Startup", std::string("Setting ") + key.name + " not read: " + error.what());
        }
    };
    read(qv::setting::kFaceConfThreshold, engine.conf_threshold);
    read(qv::setting::kCosineThreshold, engine.cosine_threshold);
}

// A start refused for a reason the user can act on: said on standard
// error and, with a window, in the error box; the process ends with 1.
int refuse_start(const std::string& reason)
{
    qv::show_error_box("Quorvantel", QString::fromStdString(reason));
    return 1;
}

// The splash shows while the database and the engines start.
std::unique_ptr<QSplashScreen> show_splash()
{
    const QString icon = QString::fromStdString((qv::config::RESOURCES_DIR() / "quorvantel.ico").string());
    if (QFile::exists(icon))
        QApplication::setWindowIcon(QIcon(icon));

    auto splash = qv::create_splash_screen();
    splash->show();
    qv::show_splash_message(*splash, "Starting AI Engine & Database...");

    QFont font;
    font.setFamilies({"Google Sans", "Google Sans Text", "Roboto", "Inter", "Segoe UI", "Arial"});
    QApplication::setFont(font);
    return splash;
}

int run_window(qv::DatabaseManager& db, qv::CloudSyncEngine& cloud, qv::StorageManager& storage,
               QSplashScreen& splash)
{
    qv::FaceEngine face_engine;
    apply_gemini_settings(db, face_engine);
    apply_threshold_settings(db, face_engine);

    qv::show_splash_message(splash, "Initializing Surveillance Cameras...");
    qv::MainWindow window(db, &face_engine, &storage, &cloud);
    qv::TerminationSignals termination;
    QObject::connect(&termination, &qv::TerminationSignals::termination_requested, &window, &QWidget::close);
    window.show();
    splash.finish(&window);
    // A close asked for while the splash waited for the window (a signal
    // during start-up) has already stopped every camera: with the window
    // gone the event loop would never end.
    if (!window.isVisible()) {
        qv::log_line("Startup", "Closed during start-up");
        return 0;
    }
    qv::log_line("Startup", "Main window shown");
    const int code = QApplication::exec();
    qv::log_line("Startup", "Event loop ended with code " + std::to_string(code));
    return code;
}

int start_and_run(const qv::LaunchOptions& options, qv::MissingStreams missing_streams)
{
    // A folder named on the command line is made only when its parent is
    // there: a missing parent is a share that is not mounted.
    const fs::path data_dir = qv::config::DATA_DIR();
    if (const std::string problem = qv::prepare_data_folder(data_dir, options.data_dir.empty()); !problem.empty())
        return refuse_start(problem);
    std::string refusal;
    const auto lock = qv::InstanceLock::acquire(data_dir, refusal);
    if (!lock)
        return refuse_start(refusal);

    // Relative paths land in the program folder when it is portable, else in the data folder.
    std::error_code ec;
    fs::current_path(qv::config::LAYOUT() == qv::config::Layout::Portable ? qv::config::BASE_DIR() : data_dir, ec);
    // Before the first file: the log, the database and its WAL, snapshots,
    // portraits, recordings and the crash log are the user's alone.
    qv::make_tree_private(data_dir);
    // The PIN command talks to the terminal: no log redirection, no splash, no camera.
    if (options.set_admin_pin) {
        qv::config::ensure_program_dirs();
        return qv::run_set_admin_pin(qv::DatabaseManager::instance());
    }
    // The service logs into its data folder; the window only where it has no console.
    qv::redirect_std_streams(qv::config::LOGS_DIR() / "quorvantel.log",
                             options.headless ? qv::MissingStreams{true, true} : missing_streams);
    qv::open_log_file(qv::config::LOGS_DIR() / "quorvantel.log");

    std::unique_ptr<QSplashScreen> splash;
    if (!options.headless)
        splash = show_splash();

    qv::config::ensure_program_dirs();
    qv::DatabaseManager& db = qv::DatabaseManager::instance();
    qv::log_line("Startup", "Quorvantel " + std::string(qv::program_version()) + (options.headless ? " headless" : "") +
                                ", program folder " + qv::config::BASE_DIR().string() + ", data folder " +
                                data_dir.string() + ", database " + db.db_path().string());

    // Chunks a crash or a power cut left without an index row are measured
    // and indexed in the background while the cameras start.
    qv::StorageManager& storage = qv::StorageManager::instance(&db);
    storage.start_recovery();
    storage.start_history_pruning();

    // The outbox drains to the cloud gateway from start-up on; the engine is
    // stopped (a run in progress cancelled, bounded) when this scope ends.
    qv::CloudSyncEngine& cloud = qv::CloudSyncEngine::instance(db);
    struct CloudShutdown {
        ~CloudShutdown() { qv::CloudSyncEngine::shutdown_instance(); }
    } cloud_shutdown;

    if (options.headless)
        return qv::run_headless(db, storage);
    return run_window(db, cloud, storage, *splash);
}

int run(int argc, char** argv, qv::MissingStreams missing_streams)
{
    // Help, version and the service need no display: they run without one.
    std::unique_ptr<QCoreApplication> app;
    if (qv::runs_without_window(argc, argv)) {
        app = std::make_unique<QCoreApplication>(argc, argv);
    } else {
        QApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
        app = std::make_unique<QApplication>(argc, argv);
    }
    QCoreApplication::setApplicationName("Quorvantel");
    QCoreApplication::setOrganizationName("Ostreline");
    QCoreApplication::setApplicationVersion(qv::program_version());

    const qv::LaunchOptions options = qv::parse_launch_options(QCoreApplication::arguments());
    if (options.exit_code) {
        std::fputs(options.message.c_str(), *options.exit_code == 0 ? stdout : stderr);
        return *options.exit_code;
    }
    if (!options.data_dir.empty())
        qv::config::set_data_dir(options.data_dir);

    // Errors are reported while the application object still exists, so the box can show.
    try {
        return start_and_run(options, missing_streams);
    } catch (const qv::schema::NewerSchemaError& error) {
        return refuse_start(std::string("Quorvantel cannot start: ") + error.what());
    } catch (...) {
        report_fatal(describe_current_exception());
    }
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    std::set_terminate(on_terminate);
    qv::keep_new_files_private();
    const qv::MissingStreams missing_streams = qv::hold_missing_std_streams();
    try {
        return run(argc, argv, missing_streams);
    } catch (...) {
        report_fatal(describe_current_exception());
    }
    return 1;
}
