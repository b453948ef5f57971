/*
 * Adds or edits one camera through a form with four source pages: network address, webcam index,
 * video file and synthetic scene. The type box selects the page, and on saving the visible page is
 * turned into a source string and a type word. For network cameras the real URL lives in
 * url_in_use_ while the text box shows a masked copy; the separate fields and the typed URL both
 * feed it, and the connection test and the save both read it. Saving checks the input, then the
 * administrator gate, and then writes the camera together with its audit entry.
 */
#include "ui/settings/camera_edit_dialog.h"

#include "database/admin_change.h"
#include "database/db_manager.h"
#include "ui/settings/ip_camera_url.h"
#include "ui/shell/admin_gate.h"
#include "ui/shell/user_prompts.h"
#include "ui/widgets/frame_image.h"
#include "ui/widgets/qt_text.h"
#include "ui/widgets/settings_card.h"
#include "utils/stream_url.h"
#include "utils/text.h"
#include "video/camera_stream_test.h"
#include "video/source_url.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <array>
#include <algorithm>
#include <exception>

namespace qv {

namespace {

// The text is what the list shows; the key is what gets stored, behind the prefix "synthetic:".
// Changing a key would stop cameras already saved with it from matching their row, while changing
// a text affects the display alone.
struct SceneEntry {
    const char* text;
    const char* key;
};

constexpr std::array<SceneEntry, 10> kScenes{{
    {"Office Workstation Floor", "office_workstation"},
    {"Office Secure Server Vault [Restricted]", "office_restricted"},
    {"Retail Megastore Electronics Shelf", "retail_shelf_electronics"},
    {"Factory Heavy Machinery Bay [Hazard]", "factory_machinery"},
    {"Hotel Grand Lobby & Concierge", "hotel_lobby"},
    {"Warehouse Freight Loading Dock", "warehouse_dock"},
    {"Transit Terminal Flight Info Concourse", "transit_concourse"},
    {"Hospital Emergency Triage Queue", "hospital_triage"},
    {"Ultra-Fast EV Charging Bay", "ev_charging_bays"},
    {"Valet Porte-Cochere Drop-Off", "valet_portecochere"},
}};

// Any type word but the network, webcam and file ones opens the scene page.
int page_for_kind(CameraSourceKind kind)
{
    switch (kind) {
    case CameraSourceKind::Network: return CameraEditDialog::IpCamera;
    case CameraSourceKind::Webcam: return CameraEditDialog::Webcam;
    case CameraSourceKind::File: return CameraEditDialog::VideoFile;
    case CameraSourceKind::Synthetic: break;
    }
    return CameraEditDialog::Synthetic;
}

QString kind_word(CameraSourceKind kind) { return QString::fromStdString(std::string(camera_source_kind_text(kind))); }

// The pair is the source first and the type word second, the order in which _save_camera unpacks
// it.
std::pair<std::string, std::string> stored_source(std::string source, CameraSourceKind kind)
{
    return {std::move(source), std::string(camera_source_kind_text(kind))};
}

// Gives back two objects: the panel as the return value and its form layout through the pointer.
// The panel owns the layout, so a page builder adds rows to it and never deletes it.
QWidget* source_panel(QWidget* parent, QFormLayout** form)
{
    auto* panel = new QFrame(parent);
    panel->setObjectName(QStringLiteral("settingsSourcePanel"));
    *form = new QFormLayout(panel);
    (*form)->setContentsMargins(12, 12, 12, 12);
    return panel;
}

// A network stream URL the workers can open: a scheme they read, a host
// without blanks and a port in range.
bool plausible_stream_url(const std::string& url)
{
    const UrlParts parts = split_url(url);
    if (!parts.ok || !is_network_stream_url(url))
        return false;
    // Blanks inside the host are refused here because trimming the whole URL beforehand removes
    // them at its ends only.
    if (parts.host.empty() || parts.host.find_first_of(" \t\r\n") != std::string::npos)
        return false;
    return !network_endpoint(url).host.empty();
}

} // namespace

// A given camera means editing and an empty optional means adding; initial_kind and mode_id matter
// only when adding. The parameter has been moved from by the time the body runs, so the code below
// tests the member camera_ instead.
CameraEditDialog::CameraEditDialog(DatabaseManager& db, PromptsSource prompts, std::optional<Camera> camera,
                                   CameraSourceKind initial_kind, const QString& mode_id, QWidget* parent)
    : QDialog(parent), db_(db), prompts_(std::move(prompts)), camera_(std::move(camera)), mode_id_(mode_id)
{
    setObjectName(QStringLiteral("cameraEditDialog"));
    const QString title = camera_ ? QStringLiteral("Edit Camera Stream")
                          : initial_kind == CameraSourceKind::Network ? QStringLiteral("Add Network IP Camera")
                                                        : QStringLiteral("Add New Camera Stream");
    setWindowTitle(title);
    setModal(true);
    setMinimumWidth(500);

    auto* column = new QVBoxLayout(this);
    auto* header = new QLabel(title, this);
    header->setObjectName(QStringLiteral("cardTitle"));
    header->setStyleSheet(QStringLiteral("QLabel { font-size: 16px; font-weight: 800; }"));
    column->addWidget(header);

    auto* form = new QFormLayout();
    name_edit_ = new QLineEdit(camera_ ? QString::fromStdString(camera_->name) : QStringLiteral("IP Security Camera 01"),
                               this);
    name_edit_->setMaxLength(120);
    form->addRow(QStringLiteral("Camera Name *:"), name_edit_);
    // The row order here, the order of the pages in the stack and the page constants must agree,
    // because one number serves as all three. A new source type needs its place in each of them.
    type_combo_ = new QComboBox(this);
    type_combo_->addItem(QStringLiteral("Network IP Camera (RTSP / ONVIF / HTTP)"), kind_word(CameraSourceKind::Network));
    type_combo_->addItem(QStringLiteral("USB / Local Webcam"), kind_word(CameraSourceKind::Webcam));
    type_combo_->addItem(QStringLiteral("Pre-recorded Video File"), kind_word(CameraSourceKind::File));
    type_combo_->addItem(QStringLiteral("Synthetic Simulator Scene"), kind_word(CameraSourceKind::Synthetic));
    form->addRow(QStringLiteral("Source Type *:"), type_combo_);
    column->addLayout(form);

    source_stack_ = new QStackedWidget(this);
    source_stack_->addWidget(_build_ip_page());
    source_stack_->addWidget(_build_webcam_page());
    source_stack_->addWidget(_build_file_page());
    source_stack_->addWidget(_build_synthetic_page());
    column->addWidget(source_stack_);

    auto* common = new QFormLayout();
    location_edit_ = new QLineEdit(camera_ ? QString::fromStdString(camera_->location) : QStringLiteral("Main Building"),
                                   this);
    location_edit_->setMaxLength(200);
    common->addRow(QStringLiteral("Physical Location:"), location_edit_);
    fps_spin_ = new QSpinBox(this);
    fps_spin_->setRange(5, 60);
    // A stored rate outside the range is pulled to the nearest end, so 120 opens as 60 and a save
    // then writes 60.
    fps_spin_->setValue(camera_ ? std::clamp(camera_->fps, 5, 60) : 30);
    common->addRow(QStringLiteral("Target FPS:"), fps_spin_);
    active_check_ = new QCheckBox(QStringLiteral("Stream Enabled (Active)"), this);
    active_check_->setChecked(camera_ ? camera_->is_active : true);
    common->addRow(QStringLiteral("Stream Status:"), active_check_);
    column->addLayout(common);

    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    save_button_ = new QPushButton(QStringLiteral("Save"), this);
    save_button_->setDefault(true);
    buttons->addWidget(cancel);
    buttons->addWidget(save_button_);
    column->addLayout(buttons);

    // Connected after both the box and the stack are filled, so a row number passed on here has a
    // page to show.
    connect(type_combo_, &QComboBox::currentIndexChanged, source_stack_, &QStackedWidget::setCurrentIndex);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(save_button_, &QPushButton::clicked, this, &CameraEditDialog::_save_camera);

    // An existing camera decides its own page, and an unreadable type word counts as synthetic.
    // For a new camera the caller's kind decides.
    const int page = page_for_kind(camera_ ? camera_source_kind_from_text(camera_->camera_type).value_or(CameraSourceKind::Synthetic)
                                           : initial_kind);
    type_combo_->setCurrentIndex(page);
    source_stack_->setCurrentIndex(page);
    if (camera_)
        _load_camera(*camera_);
    // A new camera's fields got their defaults before any signal was connected, so without this
    // call its URL box and url_in_use_ would start empty.
    _update_full_ip_url();
}

QWidget* CameraEditDialog::_build_ip_page()
{
    QFormLayout* form = nullptr;
    QWidget* panel = source_panel(this, &form);
    // Each preset carries its stream path as item data, which _on_preset_changed reads back. The
    // box is filled before its signal is connected, so the first preset becoming current does not
    // overwrite the default path and port.
    preset_combo_ = new QComboBox(panel);
    for (const CameraPreset& preset : kCameraPresets)
        preset_combo_->addItem(to_qstring(preset.text), to_qstring(preset.path));
    form->addRow(QStringLiteral("Camera Preset:"), preset_combo_);

    auto* address_row = new QHBoxLayout();
    address_edit_ = new QLineEdit(to_qstring(kDefaultCameraAddress), panel);
    address_edit_->setPlaceholderText(QStringLiteral("e.g. 192.168.1.64 or camera.local"));
    address_edit_->setMaxLength(253);
    port_spin_ = new QSpinBox(panel);
    port_spin_->setRange(1, 65535);
    port_spin_->setValue(554);
    address_row->addWidget(address_edit_, 1);
    address_row->addWidget(new QLabel(QStringLiteral("Port:"), panel));
    address_row->addWidget(port_spin_);
    form->addRow(QStringLiteral("IP Address & Port *:"), address_row);

    auto* credentials = new QHBoxLayout();
    user_edit_ = new QLineEdit(QStringLiteral("admin"), panel);
    user_edit_->setPlaceholderText(QStringLiteral("Username (optional)"));
    password_edit_ = new QLineEdit(panel);
    password_edit_->setEchoMode(QLineEdit::Password);
    password_edit_->setPlaceholderText(QStringLiteral("Password (optional)"));
    credentials->addWidget(user_edit_);
    credentials->addWidget(password_edit_);
    form->addRow(QStringLiteral("Credentials:"), credentials);

    path_edit_ = new QLineEdit(QStringLiteral("/live/ch0"), panel);
    path_edit_->setPlaceholderText(QStringLiteral("e.g. /live/ch0 or /h264"));
    form->addRow(QStringLiteral("Stream Path:"), path_edit_);

    url_edit_ = new QLineEdit(panel);
    url_edit_->setObjectName(QStringLiteral("fullUrlEdit"));
    url_edit_->setStyleSheet(QStringLiteral("QLineEdit { font-family: monospace; font-size: 11px; color: #1D4ED8;"
                                            " background-color: #EFF6FF; }"));
    form->addRow(QStringLiteral("Full Stream URL:"), url_edit_);

    auto* test_row = new QHBoxLayout();
    test_button_ = new QPushButton(QStringLiteral("Test Stream Connection"), panel);
    test_status_ = new QLabel(panel);
    test_status_->setWordWrap(true);
    test_row->addWidget(test_button_);
    test_row->addWidget(test_status_, 1);
    form->addRow(test_row);

    test_frame_ = new QLabel(panel);
    test_frame_->setFixedHeight(120);
    test_frame_->setAlignment(Qt::AlignCenter);
    test_frame_->setStyleSheet(QStringLiteral("QLabel { background-color: #0A0D12; }"));
    // The picture area stays hidden until a test succeeds with a usable frame.
    test_frame_->hide();
    form->addRow(QStringLiteral("Test Frame:"), test_frame_);

    // The connections come last because _update_full_ip_url reads the address, port, user,
    // password and path widgets and writes the URL box; a signal arriving earlier would meet
    // widgets not yet created.
    connect(preset_combo_, &QComboBox::currentIndexChanged, this, &CameraEditDialog::_on_preset_changed);
    for (QLineEdit* edit : {address_edit_, user_edit_, password_edit_, path_edit_})
        connect(edit, &QLineEdit::textChanged, this, &CameraEditDialog::_update_full_ip_url);
    connect(port_spin_, &QSpinBox::valueChanged, this, &CameraEditDialog::_update_full_ip_url);
    // textEdited fires for the user's typing but not for setText. With textChanged, the masked
    // text written by _update_full_ip_url would come back as if the user had typed it.
    connect(url_edit_, &QLineEdit::textEdited, this, &CameraEditDialog::_on_url_typed);
    connect(test_button_, &QPushButton::clicked, this, &CameraEditDialog::_test_ip_stream);
    return panel;
}

QWidget* CameraEditDialog::_build_webcam_page()
{
    QFormLayout* form = nullptr;
    QWidget* panel = source_panel(this, &form);
    webcam_spin_ = new QSpinBox(panel);
    // _load_camera clamps to the same limits, 0 to 8, so the two places have to change together.
    webcam_spin_->setRange(0, 8);
    form->addRow(QStringLiteral("USB Camera Index:"), webcam_spin_);
    return panel;
}

QWidget* CameraEditDialog::_build_file_page()
{
    QFormLayout* form = nullptr;
    QWidget* panel = source_panel(this, &form);
    auto* row = new QHBoxLayout();
    file_edit_ = new QLineEdit(panel);
    file_edit_->setPlaceholderText(QStringLiteral("C:/path/to/security_feed.mp4"));
    browse_button_ = new QPushButton(QStringLiteral("Browse..."), panel);
    row->addWidget(file_edit_, 1);
    row->addWidget(browse_button_);
    form->addRow(QStringLiteral("Video File:"), row);
    connect(browse_button_, &QPushButton::clicked, this, &CameraEditDialog::_browse_file);
    return panel;
}

QWidget* CameraEditDialog::_build_synthetic_page()
{
    QFormLayout* form = nullptr;
    QWidget* panel = source_panel(this, &form);
    scene_combo_ = new QComboBox(panel);
    for (const SceneEntry& scene : kScenes)
        scene_combo_->addItem(QString::fromUtf8(scene.text), QString::fromUtf8(scene.key));
    form->addRow(QStringLiteral("Architectural Scene:"), scene_combo_);
    return panel;
}

// Fills the one page that matches the camera's type; the other pages keep their defaults. On the
// network page each changed field rebuilds the URL through its signal, so partly loaded values
// pass through url_in_use_ until the constructor's final update.
void CameraEditDialog::_load_camera(const Camera& camera)
{
    const QString source = QString::fromStdString(trimmed(camera.source));
    switch (page_for_kind(camera_source_kind_from_text(camera.camera_type).value_or(CameraSourceKind::Synthetic))) {
    case IpCamera: {
        IpCameraFields fields = parse_ip_camera_url(camera.source);
        // The password and the origin it belongs to are remembered here rather than put in the
        // password box. The box stays empty and its placeholder tells the user that a password
        // exists; _password_for decides when to use it.
        stored_password_ = trimmed(fields.password);
        stored_origin_ = stream_origin(fields);
        address_edit_->setText(QString::fromStdString(fields.address));
        port_spin_->setValue(fields.port);
        user_edit_->setText(QString::fromStdString(fields.user));
        password_edit_->clear();
        if (!stored_password_.empty())
            password_edit_->setPlaceholderText(QStringLiteral("Stored password kept (type to replace)"));
        path_edit_->setText(QString::fromStdString(fields.path));
        break;
    }
    case Webcam: {
        // An empty source or one with any other character leaves the box at 0. A number beyond the
        // range is clamped, so "12" shows as 8.
        bool digits = !source.isEmpty();
        for (const QChar c : source)
            digits = digits && c >= '0' && c <= '9';
        if (digits)
            webcam_spin_->setValue(std::clamp(source.toInt(), 0, 8));
        break;
    }
    case VideoFile:
        file_edit_->setText(source);
        break;
    default: {
        // The prefix "synthetic:" is 10 characters long, so "synthetic:hotel_lobby" becomes
        // "hotel_lobby" and selects row 4. A source without the prefix is looked up as it stands.
        const QString key = source.startsWith("synthetic:") ? source.mid(10) : source;
        int index = scene_combo_->findData(key);
        // A demonstration scene of the seeded cameras that the list does not
        // offer stays selected under its own key, so an unchanged save keeps it.
        if (index < 0 && !key.isEmpty()) {
            scene_combo_->addItem(QStringLiteral("%1 (demonstration scene)").arg(key), key);
            index = scene_combo_->count() - 1;
        }
        // An empty key finds no row and is not added above, so the index is still -1 here and the
        // first scene is chosen.
        scene_combo_->setCurrentIndex(std::max(index, 0));
        break;
    }
    }
}

// Choosing a preset replaces the path and port, while the custom entry leaves both as they are.
// The blockers hold back the signals of the two fields, so the URL is rebuilt once from the
// finished pair and not from a new path with the old port.
void CameraEditDialog::_on_preset_changed(int index)
{
    const QString path = preset_combo_->itemData(index).toString();
    if (path != to_qstring(kCustomPresetPath)) {
        const QSignalBlocker path_blocker(path_edit_);
        const QSignalBlocker port_blocker(port_spin_);
        path_edit_->setText(path);
        port_spin_->setValue(preset_port(path.toStdString()));
    }
    _update_full_ip_url();
}

// A typed password wins, and one made of blanks counts as not typed. Otherwise the stored one is
// used if the origin matches: for a camera stored on port 554, switching to 8554 drops the
// password from the URL, and switching back restores it, since the stored copy is not erased.
std::string CameraEditDialog::_password_for(const std::string& origin) const
{
    const std::string typed = trimmed(password_edit_->text().toStdString());
    if (!typed.empty() || stored_password_.empty())
        return typed;
    // Another scheme, host or port is another device: the stored password does not go there.
    return !stored_origin_.empty() && origin == stored_origin_ ? stored_password_ : std::string();
}

IpCameraFields CameraEditDialog::_ip_fields() const
{
    IpCameraFields fields;
    fields.address = address_edit_->text().toStdString();
    fields.port = port_spin_->value();
    fields.user = user_edit_->text().toStdString();
    fields.path = path_edit_->text().toStdString();
    // Filled in last, because the origin that decides about the stored password is computed from
    // the fields set above.
    fields.password = _password_for(stream_origin(fields));
    return fields;
}

// Rebuilds the real URL from the separate fields and shows its masked form. This replaces whatever
// was typed into the URL box, so the latest edit, in a field or in the box, determines what is
// tested and saved.
void CameraEditDialog::_update_full_ip_url()
{
    url_in_use_ = build_ip_camera_url(_ip_fields());
    url_edit_->setText(QString::fromStdString(masked_source_url(url_in_use_)));
}

void CameraEditDialog::_on_url_typed(const QString& text)
{
    // The typed address names the device: the stored password is filled in only for the one it was stored for.
    const std::string typed = trimmed(text.toStdString());
    // The box may still contain the mask from the last update, so the text goes through
    // unmask_typed_url with the user name and password before use. The separate fields are not
    // changed to match.
    url_in_use_ = unmask_typed_url(typed, user_edit_->text().toStdString(), _password_for(url_origin(typed)));
}

// Cancelling the file dialog returns no value and keeps the path already entered. Whether the file
// exists is checked when saving, which also covers a path typed by hand.
void CameraEditDialog::_browse_file()
{
    const auto chosen = prompts_().ask_open_file(this, QStringLiteral("Select Surveillance Video File"),
                                                 QStringLiteral("Video Files (*.mp4 *.avi *.mkv *.mov)"));
    if (chosen)
        file_edit_->setText(*chosen);
}

// Runs one test at a time in the background. The URL is copied when the test starts, so edits made
// while it runs do not change what is being tested.
void CameraEditDialog::_test_ip_stream()
{
    if (test_running_)
        return;
    set_status_text(test_status_, QStringLiteral("Testing connection to IP camera..."), QStringLiteral("#2563EB"));
    test_button_->setEnabled(false);
    test_running_ = true;
    // The test holds only its URL: a dialog closed mid-test abandons it
    // (the late result is dropped) and the thread ends on its own.
    stream_test_.start([url = url_in_use_](const std::atomic<bool>& cancel) { return test_camera_stream(url, cancel); },
                       [this, url = url_in_use_](StreamTestJob::Outcome outcome) {
                           // A job that ended without a value is turned into an ordinary failed
                           // outcome, so both endings pass through _on_test_result, which makes
                           // the button usable again.
                           const CameraStreamTestOutcome result =
                               outcome.value ? std::move(*outcome.value) : camera_stream_failure(url, outcome.error);
                           _on_test_result(result.success, QString::fromStdString(result.message), result.frame);
                       });
}

void CameraEditDialog::_on_test_result(bool success, const QString& message, const cv::Mat& frame)
{
    test_running_ = false;
    test_button_->setEnabled(true);
    set_status_text(test_status_, message, success ? QStringLiteral("#059669") : QStringLiteral("#DC2626"));
    const QImage image = success && !frame.empty() ? cv_to_qimage(frame) : QImage();
    if (!image.isNull()) {
        // A label that has been hidden so far may not have its final width yet, so at least 200
        // pixels are assumed. Keeping the aspect ratio, a 1280 x 720 frame fitted into 200 x 120
        // becomes 200 x 112.
        const QSize area(std::max(test_frame_->width(), 200), test_frame_->height());
        test_frame_->setPixmap(QPixmap::fromImage(image.scaled(area, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
        test_frame_->show();
    } else {
        test_frame_->clear();
        test_frame_->hide();
    }
    // Emitted after the running flag and the button are reset, so a listener can start another
    // test straight away.
    emit test_finished(success);
}

// Has three outcomes. No value means a warning has already been shown and the save just stops; a
// pair with an empty source means nothing was entered, and _save_camera reports that; otherwise
// the pair is ready to store.
std::optional<std::pair<std::string, std::string>> CameraEditDialog::_source_to_save()
{
    switch (type_combo_->currentIndex()) {
    case IpCamera: {
        // Reads the real URL, not the text box, whose masked content would otherwise be stored in
        // place of the password.
        const std::string url = trimmed(url_in_use_);
        if (url.empty())
            return std::pair<std::string, std::string>{};
        if (url.size() > static_cast<std::size_t>(kMaxUrlLength)) {
            prompts_().warn(this, QStringLiteral("Invalid Stream URL"),
                            QStringLiteral("The stream URL is too long (at most %1 characters).").arg(kMaxUrlLength));
            return std::nullopt;
        }
        if (!plausible_stream_url(url)) {
            prompts_().warn(this, QStringLiteral("Invalid Stream URL"),
                            QStringLiteral("Please enter a stream URL such as rtsp://host:554/path or "
                                           "http://host:8080/path, with a host name without spaces and a port "
                                           "from 1 to 65535."));
            return std::nullopt;
        }
        return stored_source(url, CameraSourceKind::Network);
    }
    case Webcam:
        return stored_source(std::to_string(webcam_spin_->value()), CameraSourceKind::Webcam);
    case VideoFile: {
        const std::string path = trimmed(file_edit_->text().toStdString());
        // An empty path skips the file check, so the user gets the caller's message about missing
        // fields instead of one about a file that was not found.
        if (!path.empty() && !QFileInfo(QString::fromStdString(path)).isFile()) {
            prompts_().warn(this, QStringLiteral("Video File Not Found"),
                            QStringLiteral("The video file does not exist or is not a file:\n%1")
                                .arg(QString::fromStdString(path)));
            return std::nullopt;
        }
        return stored_source(path, CameraSourceKind::File);
    }
    default:
        // Puts back the prefix that _load_camera strips, so a scene that is opened and saved
        // unchanged keeps the same key.
        return stored_source("synthetic:" + scene_combo_->currentData().toString().toStdString(),
                             CameraSourceKind::Synthetic);
    }
}

void CameraEditDialog::_save_camera()
{
    if (saved_)
        return; // clicks queued behind the first save write nothing more
    const std::string name = trimmed(name_edit_->text().toStdString());
    if (name.empty()) {
        prompts_().warn(this, QStringLiteral("Missing Fields"),
                        QStringLiteral("Please specify a camera name and stream source."));
        return;
    }
    const auto source = _source_to_save();
    if (!source)
        return;
    if (source->first.empty()) {
        prompts_().warn(this, QStringLiteral("Missing Fields"),
                        QStringLiteral("Please specify a camera name and stream source."));
        return;
    }
    // Editing starts from the stored record, so members without a field in this dialog, such as
    // the mode, keep their values. A new camera starts from the defaults and gets its mode just
    // before it is added.
    Camera camera = camera_.value_or(Camera{});
    camera.name = name;
    camera.source = source->first;
    camera.camera_type = source->second;
    camera.location = trimmed(location_edit_->text().toStdString());
    camera.fps = fps_spin_->value();
    camera.is_active = active_check_->isChecked();
    if (!admin_still_open(this, db_, prompts_()))
        return; // locked while the dialog was open
    // An exception from the write, the audit entry or the commit ends in the handler below. The
    // dialog then stays open with its input, and camera_ and saved_ are unchanged, so the user can
    // press Save again.
    try {
        AdminChange change(db_);
        // The trail shows where a camera points, never its password.
        const auto shown = [](const Camera& c) { return c.name + " (" + masked_source_url(c.source) + ")"; };
        if (camera_) {
            // camera_ still holds the old values at this point, which is what lets the audit entry
            // show both the state before and the state after.
            db_.update_camera(camera);
            change.record("Camera changed", shown(*camera_), shown(camera));
        } else {
            camera.mode = mode_id_.toStdString();
            db_.add_camera(camera);
            change.record("Camera added", "", shown(camera));
        }
        change.commit();
    } catch (const std::exception& error) {
        prompts_().critical(this, QStringLiteral("Save Failed"),
                            QStringLiteral("The camera could not be saved: %1").arg(error.what()));
        return;
    }
    // Reached only after the commit has returned. The flag is set before accept, so a further
    // click that is still delivered finds it and leaves at the top.
    camera_ = camera;
    saved_ = true;
    accept();
}

} // namespace qv
