// Quorvantel entry point: pins the program folder, tames the standard
// streams, shows the splash while the database is opened, then runs the main
// window until it is closed or the process is asked to end.

#include "cloud/sync_engine.h"
#include "config/constants.h"
#include "database/db_manager.h"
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

#include <atomic>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>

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

// Writes crash.log in the program folder (overwritten each time) and shows the
// error box. Failures to write are ignored: the box and stderr still tell.
void report_fatal(const std::string& trace)
{
    try {
        std::ofstream(qv::config::BASE_DIR() / "crash.log", std::ios::trunc) << trace << "\n";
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

int start_and_run()
{
    QApplication::setApplicationName("Quorvantel");
    QApplication::setOrganizationName("Ostreline");
    const QString icon = QString::fromStdString((qv::config::RESOURCES_DIR() / "quorvantel.ico").string());
    if (QFile::exists(icon))
        QApplication::setWindowIcon(QIcon(icon));

    auto splash = qv::create_splash_screen();
    splash->show();
    qv::show_splash_message(*splash, "Starting AI Engine & Database...");

    QFont font;
    font.setFamilies({"Google Sans", "Google Sans Text", "Roboto", "Inter", "Segoe UI", "Arial"});
    QApplication::setFont(font);

    qv::config::ensure_program_dirs();
    qv::DatabaseManager& db = qv::DatabaseManager::instance();
    qv::log_line("Startup", "Program folder " + qv::config::BASE_DIR().string() + ", database " + db.db_path().string());
    qv::FaceEngine face_engine;
    apply_gemini_settings(db, face_engine);
    apply_threshold_settings(db, face_engine);

    // Chunks a crash or a power cut left without an index row are measured
    // and indexed in the background while the cameras start.
    qv::StorageManager::instance(&db).start_recovery();
    qv::StorageManager::instance(&db).start_history_pruning();

    // The outbox drains to the cloud gateway from start-up on; the engine is
    // stopped (a run in progress cancelled, bounded) when this scope ends.
    qv::CloudSyncEngine& cloud = qv::CloudSyncEngine::instance(db);
    struct CloudShutdown {
        ~CloudShutdown() { qv::CloudSyncEngine::shutdown_instance(); }
    } cloud_shutdown;

    qv::show_splash_message(*splash, "Initializing Surveillance Cameras...");
    qv::MainWindow window(db, &face_engine, nullptr, &cloud);
    qv::TerminationSignals termination;
    QObject::connect(&termination, &qv::TerminationSignals::termination_requested, &window, &QWidget::close);
    window.show();
    splash->finish(&window);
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

int run(int argc, char** argv)
{
    QApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
    QApplication app(argc, argv);
    // Errors are reported while the application object still exists, so the box can show.
    try {
        return start_and_run();
    } catch (...) {
        report_fatal(describe_current_exception());
    }
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    std::set_terminate(on_terminate);
    const fs::path program_dir = qv::config::BASE_DIR();
    std::error_code ec;
    fs::current_path(program_dir, ec);
    // Before the first file: the log, the database and its WAL, snapshots,
    // portraits, recordings and the crash log are the user's alone.
    qv::keep_new_files_private();
    qv::make_tree_private(qv::config::DATA_DIR());
    qv::redirect_missing_std_streams(qv::config::LOGS_DIR() / "quorvantel.log");
    qv::open_log_file(qv::config::LOGS_DIR() / "quorvantel.log");

    try {
        return run(argc, argv);
    } catch (...) {
        report_fatal(describe_current_exception());
    }
    return 1;
}
