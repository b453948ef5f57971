/*
 * Collects one person's details, shift, roster and portrait in a modal form and writes them to the
 * database as one administrator change. The constructor builds the form, the scans notice and the
 * portrait box; an Employee passed in switches the dialog from enrolling to editing. Portrait work
 * goes through _start() to the worker, and its PortraitResult comes back through _finish(), which
 * updates the chosen photo path and the face vector. _save() reads those two members together with
 * the fields, so Save stays disabled while busy_ is set. A photo copy is made before the database
 * write and removed again when that write fails.
 */
#include "ui/directory/employee_enroll_dialog.h"

#include "database/admin_change.h"
#include "ui/shell/admin_gate.h"

#include "config/constants.h"
#include "database/db_manager.h"
#include "database/embedding_codec.h"
#include "database/shift_store.h"
#include "ui/directory/weekly_roster_editor.h"
#include "ui/shell/user_prompts.h"
#include "utils/log.h"
#include "utils/portrait_file.h"
#include "vision/enrolment_photo.h"
#include "vision/face_engine.h"

#include <QComboBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/videoio.hpp>

namespace qv {

namespace {

// One person as the administrators' trail shows them (face vectors as a mark only).
std::string person_line(const Employee& employee)
{
    // Gives the trail one readable line, for example "EMP-105 Jordan Avery, Engineering, Analyst,
    // access 2, face on file". Both sides of an edit are written this way, so they can be compared
    // field by field.
    return employee.code + " " + employee.name + ", " + employee.department + ", " + employee.role + ", access " +
           std::to_string(employee.access_level) + (employee.embedding ? ", face on file" : ", no face");
}

} // namespace

namespace fs = std::filesystem;

namespace {

// Side of the square preview in pixels; the label is fixed to it and pictures are scaled to fit
// inside.
constexpr int kPreviewSize = 140;
// Reads whose frames are thrown away before the one that counts, so the snapshot comes from the
// sixth read.
constexpr int kWarmUpFrames = 5;

using Result = EmployeeEnrollDialog::PortraitResult;

// The texts that differ by mode. texts_for() fills them by position in braces, so a reordered or
// inserted member would move texts to the wrong place without a compile error.
struct ModeTexts {
    QString title, code_label, code_example, department_label, department_example, role_example, access_label;
};

// Starts from general texts and overrides them by mode: "office" and "retail" change single
// members, "school" and "factory" replace the whole set. An unknown mode keeps the general texts,
// so the form still has its labels.
ModeTexts texts_for(const QString& mode)
{
    ModeTexts texts{QStringLiteral("Enroll New Individual"), QStringLiteral("Employee Code *:"),
                    QStringLiteral("WRK-301"), QStringLiteral("Department *:"),
                    QStringLiteral("Engineering / Operations"), QStringLiteral("Systems Specialist"),
                    QStringLiteral("Security Access Level:")};
    if (mode == QLatin1String("office")) {
        texts.title = QStringLiteral("Enroll New Employee");
        texts.code_example = QStringLiteral("e.g. EMP-105");
    } else if (mode == QLatin1String("school")) {
        texts = {QStringLiteral("Enroll Student or Faculty Member"), QStringLiteral("Student Roll / ID *:"),
                 QStringLiteral("STU-204"), QStringLiteral("Grade & Section *:"), QStringLiteral("e.g. Grade 10-A"),
                 QStringLiteral("e.g. Student"), QStringLiteral("Campus Clearance Level:")};
    } else if (mode == QLatin1String("retail")) {
        texts.title = QStringLiteral("Enroll Store Staff or Loyalty Member");
    } else if (mode == QLatin1String("factory")) {
        texts = {QStringLiteral("Enroll Plant Worker & Safety Clearance"), QStringLiteral("Worker Badge ID *:"),
                 QStringLiteral("WRK-301"), QStringLiteral("Shift / Work Bay *:"),
                 QStringLiteral("Shift 1 - Line Alpha"), QStringLiteral("Assembly Technician"),
                 QStringLiteral("Safety Clearance Level:")};
    }
    return texts;
}

// Runs on the dialog's worker thread.
Result analyse_portrait(const QString& path, FaceEngine* engine)
{
    Result result;
    // The path travels in the result because _finish() needs it to select and preview the very
    // picture that was analysed.
    result.path = path;
    std::string error;
    const auto image = load_enrolment_photo(path.toStdString(), &error);
    if (!image) {
        log_line("EmployeeEnrollDialog", "Portrait not read: " + error);
        result.kind = Result::Kind::Unreadable;
        return result;
    }
    // Without a face engine the vector stays empty and the portrait ends as NoFace, the same
    // outcome as a picture in which the engine finds nothing.
    const auto vector = engine ? engine->extract_embedding_from_image(*image) : std::nullopt;
    if (!vector) {
        result.kind = Result::Kind::NoFace;
        return result;
    }
    result.kind = Result::Kind::Face;
    result.vector_bytes = encode_face_vectors(*vector);
    return result;
}

// Runs on the dialog's worker thread: the local camera 0 through V4L2, the
// webcam interface of this platform.
Result take_snapshot(FaceEngine* engine)
{
    Result result;
    cv::VideoCapture camera(0, cv::CAP_V4L2);
    if (!camera.isOpened()) {
        result.kind = Result::Kind::WebcamUnavailable;
        return result;
    }
    cv::Mat frame;
    // The first frames of a webcam are often dark while the exposure settles, so their content and
    // read results are ignored.
    for (int i = 0; i < kWarmUpFrames; ++i)
        camera.read(frame);
    // Emptied before the read that counts: if that read delivers nothing, the empty() test below
    // sees it, and a leftover warm-up frame cannot pass for the snapshot.
    frame.release();
    camera.read(frame);
    // The device is given back before the file is written and analysed, so it is not held during
    // the face search.
    camera.release();
    if (frame.empty()) {
        result.kind = Result::Kind::CaptureFailed;
        return result;
    }
    const fs::path target = EmployeeEnrollDialog::snapshot_path();
    std::error_code ec;
    // The error code is not looked at, because without the folder the imwrite() below fails too
    // and yields CaptureFailed.
    fs::create_directories(target.parent_path(), ec);
    if (!cv::imwrite(target.string(), frame)) {
        result.kind = Result::Kind::CaptureFailed;
        return result;
    }
    // From here a snapshot is an ordinary portrait file; reading it back from disk gives it the
    // same checks and outcomes as a browsed picture.
    return analyse_portrait(QString::fromStdString(target.string()), engine);
}

} // namespace

// One fixed name, so a new snapshot overwrites the last one. _save() compares the chosen path with
// this one to know when the picture needs a copy of its own.
fs::path EmployeeEnrollDialog::snapshot_path() { return config::EMPLOYEE_PHOTOS_DIR() / "temp_snapshot.jpg"; }

// With an employee the dialog edits that record and takes its photo and vector as the starting
// choice; without one it enrols a new person. The photo path has to be set before
// _build_portrait_box() runs, because that method shows the stored picture.
EmployeeEnrollDialog::EmployeeEnrollDialog(DatabaseManager& db, FaceEngine* face_engine, UserPrompts& prompts,
                                           const QString& mode, std::optional<Employee> employee, QWidget* parent)
    : QDialog(parent), db_(db), face_engine_(face_engine), prompts_(prompts), mode_(mode),
      employee_(std::move(employee))
{
    setObjectName(QStringLiteral("employeeEnrollDialog"));
    setModal(true);
    setMinimumWidth(480);
    if (employee_) {
        setWindowTitle(QStringLiteral("Edit Record: %1 (%2)")
                           .arg(QString::fromStdString(employee_->name), QString::fromStdString(employee_->code)));
        if (employee_->photo_path && !employee_->photo_path->empty())
            selected_photo_path_ = QString::fromStdString(*employee_->photo_path);
        if (employee_->embedding && !employee_->embedding->empty())
            face_vector_bytes_ = *employee_->embedding;
    } else {
        setWindowTitle(texts_for(mode_).title);
    }

    auto* column = new QVBoxLayout(this);
    column->addWidget(_build_form());
    column->addWidget(_build_scans_box());
    column->addWidget(_build_portrait_box());
    auto* buttons = new QHBoxLayout;
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    save_button_ = new QPushButton(QStringLiteral("Save"), this);
    save_button_->setObjectName(QStringLiteral("primaryButton"));
    buttons->addStretch(1);
    buttons->addWidget(cancel);
    buttons->addWidget(save_button_);
    column->addLayout(buttons);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(save_button_, &QPushButton::clicked, this, &EmployeeEnrollDialog::_save);
}

EmployeeEnrollDialog::~EmployeeEnrollDialog() = default; // the worker is stopped (bounded) and its result dropped

// Fills the rows from the stored record when editing and leaves the text fields empty otherwise,
// so that the mode's examples show as placeholders. The shift box and the roster editor read the
// database while the form is being built.
QWidget* EmployeeEnrollDialog::_build_form()
{
    const ModeTexts texts = texts_for(mode_);
    auto* form_host = new QWidget(this);
    auto* form = new QFormLayout(form_host);
    form->setContentsMargins(0, 0, 0, 0);
    const auto line = [&](const QString& placeholder, const std::string& value) {
        auto* edit = new QLineEdit(QString::fromStdString(value), form_host);
        edit->setPlaceholderText(placeholder);
        return edit;
    };
    code_edit_ = line(texts.code_example, employee_ ? employee_->code : std::string());
    name_edit_ = line(QStringLiteral("e.g. Jordan Avery"), employee_ ? employee_->name : std::string());
    department_edit_ = line(texts.department_example, employee_ ? employee_->department : std::string());
    role_edit_ = line(texts.role_example, employee_ ? employee_->role : std::string());
    access_level_box_ = new QSpinBox(form_host);
    // The spin box clamps values to this range, so whatever _save() reads from it lies between 1
    // and 5.
    access_level_box_->setRange(1, 5);
    access_level_box_->setValue(employee_ ? employee_->access_level : 1);
    form->addRow(texts.code_label, code_edit_);
    form->addRow(QStringLiteral("Full Name *:"), name_edit_);
    form->addRow(texts.department_label, department_edit_);
    form->addRow(QStringLiteral("Role / Designation:"), role_edit_);
    form->addRow(texts.access_label, access_level_box_);
    form->addRow(QStringLiteral("Shift:"), _build_shift_box(form_host));
    form->addRow(_build_roster_editor(form_host));
    return form_host;
}

// The first entry carries an invalid QVariant and stands for no shift of one's own; the others
// carry a shift id. _chosen_shift() relies on that difference. A database error is logged and not
// passed on, so the dialog still opens.
QComboBox* EmployeeEnrollDialog::_build_shift_box(QWidget* parent)
{
    shift_box_ = new QComboBox(parent);
    shift_box_->setObjectName(QStringLiteral("enrollShiftBox"));
    try {
        const std::vector<ShiftRecord> shifts = list_shifts(db_);
        shift_box_->addItem(QStringLiteral("Site default (%1)").arg(QString::fromStdString(shifts.front().schedule.shift_name)),
                            QVariant());
        for (const ShiftRecord& shift : shifts)
            shift_box_->addItem(QStringLiteral("%1 (%2-%3)")
                                    .arg(QString::fromStdString(shift.schedule.shift_name),
                                         QString::fromStdString(shift.schedule.start_time),
                                         QString::fromStdString(shift.schedule.end_time)),
                                QVariant::fromValue<qlonglong>(shift.id));
        // A new person has no id yet and stays on the first entry. For an edited one the search
        // uses the same qlonglong type the entries were stored with; an id that is not listed
        // gives index -1 and leaves the selection alone.
        const auto own = employee_ && employee_->id ? employee_shift(db_, *employee_->id) : std::nullopt;
        if (own)
            if (const int index = shift_box_->findData(QVariant::fromValue<qlonglong>(*own)); index >= 0)
                shift_box_->setCurrentIndex(index);
    } catch (const std::exception& error) {
        log_line("EnrollDialog", std::string("Shifts not read: ") + error.what());
    }
    return shift_box_;
}

// The shifts are read before the roster, so a failure of the second read still leaves the editor
// its list of shifts. A new person starts with an empty optional, meaning no weekly roster.
QWidget* EmployeeEnrollDialog::_build_roster_editor(QWidget* parent)
{
    std::vector<ShiftRecord> shifts;
    std::optional<WeeklyRoster> roster;
    try {
        shifts = list_shifts(db_);
        if (employee_ && employee_->id)
            roster = employee_roster(db_, *employee_->id);
    } catch (const std::exception& error) {
        log_line("EnrollDialog", std::string("Roster not read: ") + error.what());
    }
    roster_editor_ = new WeeklyRosterEditor(shifts, parent);
    roster_editor_->set_roster(roster);
    return roster_editor_;
}

std::optional<std::int64_t> EmployeeEnrollDialog::_chosen_shift() const
{
    // toLongLong() on an invalid variant would give 0 and pass for a shift id, so validity is
    // tested first. An entry holding 4 gives 4; "Site default" gives nullopt.
    const QVariant data = shift_box_->currentData();
    return data.isValid() ? std::optional<std::int64_t>(data.toLongLong()) : std::nullopt;
}

// Tells whether learner scans are stored for this person and only reads them. A new person, or a
// record without scans, counts as 0 bytes and gets the "Not Yet Calibrated" notice.
QWidget* EmployeeEnrollDialog::_build_scans_box()
{
    auto* box = new QFrame(this);
    box->setObjectName(QStringLiteral("scansBox"));
    auto* column = new QVBoxLayout(box);
    scans_title_ = new QLabel(box);
    scans_title_->setStyleSheet(QStringLiteral("QLabel { font-weight: 800; }"));
    auto* text = new QLabel(box);
    text->setWordWrap(true);
    column->addWidget(scans_title_);
    column->addWidget(text);
    const std::size_t scanned =
        employee_ && employee_->scanned_embeddings ? employee_->scanned_embeddings->size() : 0;
    // One whole vector is the minimum, so the number shown below is at least 1. The division drops
    // a partial vector: bytes for two and a half vectors show as 2.
    if (scanned >= kFaceVectorBytes) {
        // The #scansBox selector keeps border and background on the frame itself; an unqualified
        // style would also reach the labels inside it.
        box->setStyleSheet(QStringLiteral("#scansBox { background-color: #ECFDF5; border: 1px solid #6EE7B7;"
                                          " border-radius: 8px; }"));
        scans_title_->setText(QStringLiteral("Hardcoded 3D CCTV Scans: %1 Multi-Angle Vectors Active")
                                  .arg(scanned / kFaceVectorBytes));
        text->setText(QStringLiteral("Hardcoded 3D biometric scans from Facial Learner are permanently stored and "
                                     "used by the surveillance AI. Setting or changing the manual profile picture "
                                     "below will NOT overwrite or alter these scans."));
    } else {
        box->setStyleSheet(QStringLiteral("#scansBox { background-color: #FFFBEB; border: 1px solid #FCD34D;"
                                          " border-radius: 8px; }"));
        scans_title_->setText(QStringLiteral("Hardcoded 3D CCTV Scans: Not Yet Calibrated"));
        text->setText(QStringLiteral("Use Facial Learner Studio to live-scan 360° poses (front, left, right, tilts). "
                                     "Once calibrated, 3D scans are hardcoded separately into the employee "
                                     "profile."));
    }
    return box;
}

// The preview and the status line have to exist before the stored photo is shown, since
// _set_status() and _show_preview() write to them without a null test.
QWidget* EmployeeEnrollDialog::_build_portrait_box()
{
    auto* box = new QFrame(this);
    box->setObjectName(QStringLiteral("card"));
    auto* column = new QVBoxLayout(box);
    auto* heading = new QLabel(QStringLiteral("Manual Profile Picture (Smart Badge Display & AI Helper)"), box);
    heading->setStyleSheet(QStringLiteral("QLabel { font-weight: 700; }"));
    column->addWidget(heading);
    auto* row = new QHBoxLayout;
    preview_ = new QLabel(QStringLiteral("No Photo Selected\n(Face recognition requires an enrolled portrait)"), box);
    preview_->setObjectName(QStringLiteral("portraitPreview"));
    preview_->setFixedSize(kPreviewSize, kPreviewSize);
    preview_->setAlignment(Qt::AlignCenter);
    preview_->setWordWrap(true);
    row->addWidget(preview_);
    auto* side = new QVBoxLayout;
    status_line_ = new QLabel(box);
    status_line_->setWordWrap(true);
    browse_button_ = new QPushButton(QStringLiteral("Browse Photo File"), box);
    webcam_button_ = new QPushButton(QStringLiteral("Snap from Webcam"), box);
    side->addWidget(status_line_);
    side->addWidget(browse_button_);
    side->addWidget(webcam_button_);
    side->addStretch(1);
    row->addLayout(side, 1);
    column->addLayout(row);

    if (selected_photo_path_) {
        _set_status(QStringLiteral("Current photo loaded"), "#059669");
        if (QFileInfo::exists(*selected_photo_path_))
            _show_preview(*selected_photo_path_);
    }
    connect(browse_button_, &QPushButton::clicked, this, &EmployeeEnrollDialog::_browse);
    connect(webcam_button_, &QPushButton::clicked, this, &EmployeeEnrollDialog::_snap_from_webcam);
    return box;
}

void EmployeeEnrollDialog::_set_status(const QString& text, const char* colour)
{
    status_line_->setText(text);
    status_line_->setStyleSheet(QStringLiteral("QLabel { color: %1; font-weight: 600; }").arg(QLatin1String(colour)));
}

// A picture that cannot be decoded leaves the current preview in place.
void EmployeeEnrollDialog::_show_preview(const QString& path)
{
    QImageReader reader(path);
    // Applies the orientation stored in the file; without it many phone photos would appear lying
    // on their side.
    reader.setAutoTransform(true);
    const QImage image = reader.read();
    if (image.isNull())
        return;
    // Fits the picture into the square without cropping or stretching: 280 by 420 pixels become 93
    // by 140.
    preview_->setPixmap(QPixmap::fromImage(image).scaled(kPreviewSize, kPreviewSize, Qt::KeepAspectRatio,
                                                         Qt::SmoothTransformation));
}

void EmployeeEnrollDialog::_browse()
{
    // The filter only narrows the file list; whether the file is a usable picture is decided by
    // the analysis. Without a path nothing starts and the current portrait stays.
    const auto path = prompts_.ask_open_file(this, QStringLiteral("Select Portrait Photo"),
                                             QStringLiteral("Image Files (*.jpg *.jpeg *.png *.bmp)"));
    if (path)
        process_portrait_file(*path);
}

void EmployeeEnrollDialog::process_portrait_file(const QString& path)
{
    // Copied to a local so that the closure captures the pointer and not the dialog; the work
    // itself then touches no member.
    FaceEngine* engine = face_engine_;
    _start([path, engine] { return analyse_portrait(path, engine); });
}

void EmployeeEnrollDialog::_snap_from_webcam()
{
    // Taking and analysing the picture form one job, so a single _finish() call reports on both.
    FaceEngine* engine = face_engine_;
    _start([engine] { return take_snapshot(engine); });
}

void EmployeeEnrollDialog::_start(std::function<PortraitResult()> work)
{
    // process_portrait_file() is public and can be called while the buttons are disabled, so the
    // flag is tested here as well. A request during a running job is dropped, not queued.
    if (busy_)
        return;
    busy_ = true;
    for (QPushButton* button : {browse_button_, webcam_button_, save_button_})
        button->setEnabled(false);
    // The work holds the path and the start-up engine, which outlives every dialog.
    worker_.start(
        [this, work = std::move(work)](const std::atomic<bool>&, const OwnedThread::Post& post) {
            // Only the finished result is handed to post(). Widgets may be used on the GUI thread
            // alone, so _finish() must not be called directly from this function.
            PortraitResult result = work();
            post([this, result] { _finish(result); });
        },
        [this](const std::string&) {
            // A job that ends in an error still has to reach _finish(), otherwise busy_ would stay
            // true and Save would stay disabled. It is reported as an unreadable image.
            PortraitResult result;
            result.kind = PortraitResult::Kind::Unreadable;
            _finish(result);
        });
}

// Applies the outcome of a portrait job. The webcam, capture and reading failures only show a
// prompt and leave an earlier photo and vector untouched; NoFace drops the vector; Face replaces
// both.
void EmployeeEnrollDialog::_finish(const PortraitResult& result)
{
    // Stands before the switch because the cases return from inside it; the buttons come back
    // whatever the outcome.
    busy_ = false;
    for (QPushButton* button : {browse_button_, webcam_button_, save_button_})
        button->setEnabled(true);
    switch (result.kind) {
    case PortraitResult::Kind::WebcamUnavailable:
        prompts_.warn(this, QStringLiteral("Webcam Unavailable"),
                      QStringLiteral("Could not connect to a local USB webcam."));
        return;
    case PortraitResult::Kind::CaptureFailed:
        prompts_.warn(this, QStringLiteral("Capture Failed"), QStringLiteral("Failed to capture frame from webcam."));
        return;
    case PortraitResult::Kind::Unreadable:
        prompts_.critical(this, QStringLiteral("Error"), QStringLiteral("Could not read image file."));
        return;
    case PortraitResult::Kind::NoFace:
        // The rejected picture is not selected: selected_photo_path_ keeps its value. A new person
        // can still be enrolled without a vector.
        face_vector_bytes_.reset();
        _set_status(QStringLiteral("No clear face detected! Please try another photo."), "#DC2626");
        return;
    case PortraitResult::Kind::Face:
        // Path and vector change together, so both come from the same picture.
        face_vector_bytes_ = result.vector_bytes;
        selected_photo_path_ = result.path;
        _show_preview(result.path);
        _set_status(QStringLiteral("Face detected & 128-D embedding extracted!"), "#059669");
        return;
    }
}

// An unchanged choice is neither written nor recorded. Two empty optionals are equal as well, so
// enrolling someone on the site default adds no shift entry to the trail.
void EmployeeEnrollDialog::_record_shift_choice(AdminChange& change, std::int64_t employee_id)
{
    const auto before = employee_shift(db_, employee_id);
    const auto after = _chosen_shift();
    if (before == after)
        return;
    // Turns an id into the name for the trail; no id, or one that find_shift() does not find,
    // becomes "Site default".
    const auto name = [this](const std::optional<std::int64_t>& id) {
        const auto shift = id ? find_shift(db_, *id) : std::nullopt;
        return shift ? shift->schedule.shift_name : std::string("Site default");
    };
    set_employee_shift(db_, employee_id, after);
    change.record("Person's shift", name(before), name(after));
}

// Follows the pattern of the shift step: the stored roster is read before it is replaced, and an
// equal one causes no write and no trail entry.
void EmployeeEnrollDialog::_record_roster_choice(AdminChange& change, std::int64_t employee_id)
{
    const auto before = employee_roster(db_, employee_id);
    const auto after = roster_editor_->roster();
    if (before == after)
        return;
    const std::vector<ShiftRecord> shifts = list_shifts(db_);
    set_employee_roster(db_, employee_id, after);
    change.record("Person's roster", roster_summary(before, shifts), roster_summary(after, shifts));
}

// Works in a fixed order: check the fields, place the photo, confirm the administrator session,
// write the record with its shift and roster, commit. A stop before the commit leaves the dialog
// open with its input, so the user can try again.
void EmployeeEnrollDialog::_save()
{
    // Trimming comes before the test below, so a code made of blanks counts as missing. The role
    // may be empty.
    const std::string code = code_edit_->text().trimmed().toStdString();
    const std::string name = name_edit_->text().trimmed().toStdString();
    const std::string department = department_edit_->text().trimmed().toStdString();
    const std::string role = role_edit_->text().trimmed().toStdString();
    if (code.empty() || name.empty() || department.empty()) {
        prompts_.warn(this, QStringLiteral("Missing Fields"), QStringLiteral("Please complete all required fields (*)."));
        return;
    }

    std::optional<std::string> photo;
    std::optional<fs::path> fresh_copy;
    if (selected_photo_path_) {
        const fs::path source = selected_photo_path_->toStdString();
        const fs::path folder = config::EMPLOYEE_PHOTOS_DIR();
        std::error_code ec;
        // The snapshot lies in the photo folder but the next one will overwrite it, so it is
        // copied like a file from elsewhere. Other files in the folder are used where they are; an
        // edit that keeps such a portrait makes no new copy.
        const bool is_snapshot = fs::weakly_canonical(source, ec) == fs::weakly_canonical(snapshot_path(), ec);
        if (is_snapshot || !is_inside_folder(source, folder)) {
            fresh_copy = copy_portrait_into(source, folder, code);
            // When the copy fails the record refers to the source file. fresh_copy is then empty,
            // so the clean-up below cannot delete the user's own picture.
            photo = fresh_copy ? fresh_copy->string() : source.string();
        } else {
            photo = source.string();
        }
    }
    const auto forget_copy = [&] {
        std::error_code ec;
        if (fresh_copy)
            fs::remove(*fresh_copy, ec);
    };

    const QString shown = QStringLiteral("%1 (%2)").arg(QString::fromStdString(name), QString::fromStdString(code));
    // The session may have locked while the dialog was open: nothing is written then.
    if (!admin_still_open(this, db_, prompts_)) {
        forget_copy();
        return;
    }
    if (employee_) {
        // Starting from the loaded record keeps its id and the fields this dialog does not offer,
        // such as the scanned vectors.
        Employee updated = *employee_;
        updated.code = code;
        updated.name = name;
        updated.department = department;
        updated.role = role;
        updated.access_level = access_level_box_->value();
        // Without a chosen photo or vector the stored value stays.
        if (photo)
            updated.photo_path = photo;
        if (face_vector_bytes_)
            updated.embedding = face_vector_bytes_;
        try {
            // The record, the shift, the roster and their trail entries share one AdminChange.
            // commit() is last, so an exception in an earlier step skips it and ends in the
            // handler below.
            AdminChange change(db_);
            db_.update_employee(updated);
            change.record("Person changed", person_line(*employee_), person_line(updated));
            _record_shift_choice(change, *updated.id);
            _record_roster_choice(change, *updated.id);
            change.commit();
        } catch (const std::exception& error) {
            forget_copy();
            prompts_.critical(this, QStringLiteral("Database Error"),
                              QStringLiteral("Failed to update record: %1").arg(QString::fromUtf8(error.what())));
            return;
        }
        prompts_.inform(this, QStringLiteral("Updated"), QStringLiteral("Successfully updated %1!").arg(shown));
        accept();
        return;
    }

    Employee created;
    created.code = code;
    created.name = name;
    created.department = department;
    created.role = role;
    created.access_level = access_level_box_->value();
    created.photo_path = photo;
    created.embedding = face_vector_bytes_;
    try {
        AdminChange change(db_);
        // Has to run before the shift and roster steps: they are passed created.id, which is not
        // set on the Employee built above.
        db_.add_employee(created);
        change.record("Person enrolled", "", person_line(created));
        _record_shift_choice(change, *created.id);
        _record_roster_choice(change, *created.id);
        change.commit();
    } catch (const std::exception& error) {
        forget_copy();
        prompts_.critical(this, QStringLiteral("Database Error"),
                          QStringLiteral("Failed to save record: %1").arg(QString::fromUtf8(error.what())));
        return;
    }
    prompts_.inform(this, QStringLiteral("Enrolled"), QStringLiteral("Successfully enrolled %1!").arg(shown));
    accept();
}

} // namespace qv
