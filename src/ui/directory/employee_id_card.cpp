/*
 * Shows one employee as an ID card and keeps it current from attendance data. The constructor
 * builds the fixed parts from the Employee and prepares a colour and a grey portrait. Afterwards
 * set_detected() takes each new attendance state, derives a Presence from it and hands over to
 * _apply_presence_style() and _fill_stats(). Both compare with remembered state, so a refresh that
 * changes nothing costs little even on a page full of cards. Colours come from one shared style
 * sheet that selects on dynamic properties. The buttons do no work themselves but emit signals for
 * a receiver to handle.
 */
#include "ui/directory/employee_id_card.h"

#include "database/attendance_status.h"
#include "ui/directory/directory_format.h"
#include "ui/evidence/evidence_button.h"
#include "ui/widgets/plain_text.h"
#include "ui/widgets/portraits.h"
#include "utils/live_time.h"
#include "utils/log.h"
#include "utils/time_format.h"

#include <QFile>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace qv {

namespace {

// The picture is 82 by 104 pixels in a label of 86 by 110; the 4 spare pixels of width leave room
// for the 2 pixel on-floor border at both sides.
constexpr int kPortraitWidth = 82;
constexpr int kPortraitHeight = 104;
// Bytes of one scanned vector; the badge divides the stored length by it to get the number of
// scans.
constexpr int kVectorBytes = 512;

// Tones of the stats values.
const char* const kGreen = "green";
// These words become values of the "tone" property and must match the selectors in
// shared_style_sheet(); a word without a selector would leave its label without a colour.
const char* const kBlue = "blue";
const char* const kGrey = "grey";
const char* const kLightGrey = "light";

} // namespace

// Holds the looks that follow a card's state. The selectors depend on object names and property
// values set further down, so renaming one of them means changing both places.
const QString& EmployeeIdCard::shared_style_sheet()
{
    // Built on the first call and kept for the rest of the run, so the returned reference stays
    // valid and the cards share one string.
    static const QString sheet = QStringLiteral(
        "QLabel[tone=\"green\"] { color: #10B981; font-weight: 600; }"
        "QLabel[tone=\"blue\"] { color: #2563EB; font-weight: 600; }"
        "QLabel[tone=\"grey\"] { color: #64748B; font-weight: 600; }"
        "QLabel[tone=\"light\"] { color: #94A3B8; font-weight: 600; }"
        "QLabel#statsCaption { color: #94A3B8; font-size: 10px; font-weight: 700; }"
        "QLabel#lateBanner { background-color: #DC2626; color: white; font-weight: 800; font-size: 10px;"
        " border-radius: 4px; }"
        "QLabel#employeeCode { font-family: monospace; font-weight: bold; font-size: 11px; }"
        "QLabel#employeeName { font-size: 15px; font-weight: 800; }"
        "QLabel#employeeRole { font-weight: 600; }"
        "QLabel#employeeRole[presence=\"on\"] { color: #2563EB; }"
        "QLabel#calibrationBadge { border-radius: 8px; padding: 1px 6px; font-size: 10px; font-weight: 700; }"
        "QLabel#calibrationBadge[level=\"scans\"] { background-color: #ECFDF5; color: #059669;"
        " border: 1px solid #6EE7B7; }"
        "QLabel#calibrationBadge[level=\"photo\"] { background-color: #EFF6FF; color: #2563EB;"
        " border: 1px solid #BFDBFE; }"
        "QLabel#calibrationBadge[level=\"none\"] { background-color: #FEF3C7; color: #D97706;"
        " border: 1px solid #FCD34D; }"
        "QLabel#presencePill { border-radius: 9px; font-size: 10px; font-weight: 800; padding: 2px; }"
        "QLabel#presencePill[presence=\"online\"] { background-color: #ECFDF5; color: #065F46;"
        " border: 1px solid #6EE7B7; }"
        "QLabel#presencePill[presence=\"break\"] { background-color: #FEF3C7; color: #92400E;"
        " border: 1px solid #FCD34D; }"
        "QLabel#presencePill[presence=\"out\"] { background-color: #F1F5F9; color: #475569;"
        " border: 1px solid #CBD5E1; }"
        "QLabel#presencePill[presence=\"away\"] { background-color: #F1F5F9; color: #64748B;"
        " border: 1px solid #CBD5E1; }"
        "QLabel#cardPortrait[presence=\"on\"] { border: 2px solid #10B981; border-radius: 10px; }"
        "QLabel#cardPortrait[presence=\"off\"] { border: 1px dashed #94A3B8; border-radius: 10px; }"
        "QPushButton { padding: 4px 8px; font-size: 11px; }"
        "QPushButton#evidenceButton { padding: 0px 8px; font-size: 10px; font-weight: 700; }");
    return sheet;
}

namespace {

// Sets a widget's dynamic property and re-polishes it, only when the value changes.
void set_look(QWidget* widget, const char* property, const char* value)
{
    // A property that was never set reads as an empty string, so the first real value counts as a
    // change.
    const QString wanted = QLatin1String(value);
    if (widget->property(property).toString() == wanted)
        return;
    // The property goes first: property selectors are matched when the widget is polished, not
    // when the property changes.
    widget->setProperty(property, wanted);
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
}

// Sets a label's text and tone; an unchanged text or tone costs nothing.
void show_value(QLabel* label, const QString& text, const char* tone)
{
    if (label->text() != text)
        label->setText(text);
    set_look(label, "tone", tone);
}

QString display_time(const std::string& value, const std::string& time_format)
{
    return QString::fromStdString(format_time_display(value, time_format, false));
}

QLabel* stats_caption(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(QStringLiteral("statsCaption"));
    return label;
}

} // namespace

// The widgets are built first because the last three calls write into them. _make_portraits() must
// run before _apply_presence_style(), which puts one of the two pixmaps on the label. There is no
// attendance record yet, so _fill_stats() shows the "Not Sighted" texts and does not use the time
// format given here.
EmployeeIdCard::EmployeeIdCard(const Employee& employee, QWidget* parent) : QFrame(parent), employee_(employee)
{
    setObjectName(QStringLiteral("employeeCard"));
    setProperty("detected", QStringLiteral("false"));
    // A page full of cards sets the sheet once on their container.
    if (!parent)
        setStyleSheet(shared_style_sheet());
    setMinimumSize(360, 242);
    setMaximumSize(500, 260);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 10, 12, 10);
    column->setSpacing(6);
    column->addWidget(_build_top_bar());
    late_banner_ = new QLabel(QStringLiteral("LATE ARRIVAL"), this);
    late_banner_->setObjectName(QStringLiteral("lateBanner"));
    late_banner_->setAlignment(Qt::AlignCenter);
    late_banner_->setFixedHeight(22);
    // A hidden widget takes no room in the layout; the card's content moves down only when
    // set_detected() shows the banner.
    late_banner_->hide();
    column->addWidget(late_banner_);
    column->addWidget(_build_body(), 1);
    column->addWidget(_build_buttons());

    _make_portraits();
    _apply_presence_style(Presence::Away);
    _fill_stats("12h");
}

QWidget* EmployeeIdCard::_build_top_bar()
{
    auto* bar = new QWidget(this);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    auto* code = plain_label(QString::fromStdString(employee_.code), bar);
    code->setObjectName(QStringLiteral("employeeCode"));
    row->addWidget(code);
    row->addStretch(1);

    calibration_badge_ = new QLabel(bar);
    calibration_badge_->setObjectName(QStringLiteral("calibrationBadge"));
    const std::size_t scanned = employee_.scanned_embeddings ? employee_.scanned_embeddings->size() : 0;
    // Learner scans take precedence over a photo vector, and a person with neither is
    // "Uncalibrated". Whole vectors are counted: 1300 bytes give 1300 / 512 = 2 scans, while 511
    // bytes do not count as a scan and fall through to the next test.
    if (scanned >= kVectorBytes) {
        calibration_badge_->setText(QStringLiteral("%1 3D Scans").arg(scanned / kVectorBytes));
        // The level is set once while the card is being built, before the badge is first shown, so
        // it needs no re-polish through set_look().
        calibration_badge_->setProperty("level", QStringLiteral("scans"));
    } else if (employee_.embedding && !employee_.embedding->empty()) {
        calibration_badge_->setText(QStringLiteral("Photo Helper"));
        calibration_badge_->setProperty("level", QStringLiteral("photo"));
    } else {
        calibration_badge_->setText(QStringLiteral("Uncalibrated"));
        calibration_badge_->setProperty("level", QStringLiteral("none"));
    }
    row->addWidget(calibration_badge_);

    // Levels from 3 upwards read as restricted: 2 gives "LVL 2 • STANDARD" and 3 gives "LVL 3 •
    // RESTRICTED".
    access_badge_ = new QLabel(QStringLiteral("LVL %1 • %2")
                                   .arg(employee_.access_level)
                                   .arg(employee_.access_level >= 3 ? QStringLiteral("RESTRICTED")
                                                                    : QStringLiteral("STANDARD")),
                               bar);
    access_badge_->setObjectName(QStringLiteral("mutedBadge"));
    row->addWidget(access_badge_);
    return bar;
}

// Puts the portrait and the presence pill on the left, the texts and the stats grid on the right.
// Portrait, pill and stats values stay empty here; the constructor's later calls fill them.
QWidget* EmployeeIdCard::_build_body()
{
    auto* body = new QWidget(this);
    auto* row = new QHBoxLayout(body);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);

    auto* left = new QVBoxLayout;
    left->setSpacing(6);
    portrait_ = new QLabel(body);
    portrait_->setObjectName(QStringLiteral("cardPortrait"));
    portrait_->setFixedSize(86, 110);
    portrait_->setAlignment(Qt::AlignCenter);
    left->addWidget(portrait_);
    pill_ = new QLabel(body);
    pill_->setObjectName(QStringLiteral("presencePill"));
    pill_->setFixedWidth(86);
    pill_->setAlignment(Qt::AlignCenter);
    left->addWidget(pill_);
    left->addStretch(1);
    row->addLayout(left);

    auto* right = new QVBoxLayout;
    right->setSpacing(2);
    auto* name = plain_label(QString::fromStdString(employee_.name), body);
    name->setObjectName(QStringLiteral("employeeName"));
    name->setWordWrap(true);
    right->addWidget(name);
    role_label_ = plain_label(employee_.role.empty() ? QStringLiteral("Specialist / Staff")
                                                     : QString::fromStdString(employee_.role),
                              body);
    role_label_->setObjectName(QStringLiteral("employeeRole"));
    right->addWidget(role_label_);
    auto* department = plain_label(QString::fromStdString(employee_.department), body);
    department->setObjectName(QStringLiteral("mutedTitle"));
    right->addWidget(department);

    auto* stats = new QFrame(body);
    stats->setObjectName(QStringLiteral("statsBox"));
    auto* grid = new QGridLayout(stats);
    grid->setContentsMargins(6, 4, 6, 4);
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(2);
    in_value_ = new QLabel(stats);
    active_value_ = new QLabel(stats);
    last_seen_value_ = new QLabel(stats);
    grid->addWidget(stats_caption(QStringLiteral("IN:"), stats), 0, 0);
    grid->addWidget(in_value_, 0, 1);
    grid->addWidget(stats_caption(QStringLiteral("ACTIVE:"), stats), 1, 0);
    grid->addWidget(active_value_, 1, 1);
    grid->addWidget(stats_caption(QStringLiteral("LAST SEEN:"), stats), 2, 0);
    grid->addWidget(last_seen_value_, 2, 1);
    // Under the last event it belongs to: the button bar has no room left.
    evidence_button_ = make_evidence_button(stats);
    evidence_button_->setFixedHeight(18);
    grid->addWidget(evidence_button_, 3, 1, Qt::AlignLeft);
    grid->setColumnStretch(1, 1);
    right->addWidget(stats);
    right->addStretch(1);
    row->addLayout(right, 1);
    // The signal carries the employee's id. The attendance id given to set_evidence() is used only
    // to decide whether the button is available.
    connect(evidence_button_, &QPushButton::clicked, this, [this] { emit evidence_requested(employee_id()); });
    return body;
}

QWidget* EmployeeIdCard::_build_buttons()
{
    auto* bar = new QWidget(this);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    // Adds a button to the row as soon as it is made, so the order of the calls is the order on
    // screen and the stretch further down pushes Edit and Delete to the right.
    const auto button = [&](const QString& text, const QString& tip) {
        auto* made = new QPushButton(text, bar);
        made->setToolTip(tip);
        row->addWidget(made);
        return made;
    };
    locate_button_ = button(QStringLiteral("Locate on Cam"), QString());
    status_button_ = button(QStringLiteral("Status"),
                            QStringLiteral("Admin Clearance: Manually alter Clock-In / Clock-Out and Active Status "
                                           "(Requires Password)"));
    report_button_ = button(QStringLiteral("Report"),
                            QStringLiteral("Open comprehensive biometric and dwell dossier for this employee"));
    calibrate_button_ = button(QStringLiteral("Calib"), QStringLiteral("Open Facial Learner studio to scan and "
                                                                       "hardcode 3D facial angles for this employee"));
    row->addStretch(1);
    edit_button_ = button(QStringLiteral("Edit"), QString());
    // Made without the helper because it shows an icon instead of text and has a fixed size.
    delete_button_ = new QPushButton(bar);
    delete_button_->setObjectName(QStringLiteral("deleteButton"));
    delete_button_->setFixedSize(34, 28);
    delete_button_->setIcon(create_trash_icon());
    delete_button_->setToolTip(QStringLiteral("Remove Employee Record"));
    row->addWidget(delete_button_);

    const qint64 id = employee_id();
    // The camera is read at the moment of the click, because set_detected() replaces
    // current_attendance_ while the card lives. Without a record or a camera the signal carries an
    // empty QString.
    connect(locate_button_, &QPushButton::clicked, this, [this] {
        emit locate_requested(current_attendance_ && current_attendance_->current_camera
                                  ? QString::fromStdString(*current_attendance_->current_camera)
                                  : QString());
    });
    connect(status_button_, &QPushButton::clicked, this, [this, id] { emit alter_status_requested(id); });
    connect(report_button_, &QPushButton::clicked, this, [this, id] { emit report_requested(id); });
    connect(calibrate_button_, &QPushButton::clicked, this, [this, id] { emit calibrate_requested(id); });
    connect(edit_button_, &QPushButton::clicked, this, [this, id] { emit edit_requested(id); });
    connect(delete_button_, &QPushButton::clicked, this, [this, id] { emit delete_requested(id); });
    return bar;
}

// Prepares both portraits once, so that a change of presence only swaps pixmaps and reads no file.
// The photo is used when it can be loaded; otherwise the initials take its place.
void EmployeeIdCard::_make_portraits()
{
    const QString initials =
        initials_for(QString::fromStdString(employee_.name), QString::fromStdString(employee_.code));
    if (employee_.photo_path && !employee_.photo_path->empty()) {
        const QString path = QString::fromStdString(*employee_.photo_path);
        if (QFile::exists(path)) {
            QImageReader reader(path);
            const QImage image = reader.read();
            // A missing file is passed over in silence, while one that exists but cannot be
            // decoded is logged. Both leave colour_portrait_ null.
            if (image.isNull())
                log_line("EmployeeIdCard", "Portrait " + *employee_.photo_path +
                                               " not read: " + reader.errorString().toStdString());
            else
                colour_portrait_ = make_rounded_pixmap(QPixmap::fromImage(image), kPortraitWidth, kPortraitHeight);
        }
    }
    // A null colour portrait means that no photo was usable. The initials are then drawn in two
    // versions; for "Jordan Avery" they are "JA".
    if (colour_portrait_.isNull()) {
        colour_portrait_ = make_initials_pixmap(initials, kPortraitWidth, kPortraitHeight, 8, true);
        grey_portrait_ = make_initials_pixmap(initials, kPortraitWidth, kPortraitHeight, 8, false);
    } else {
        // Derived from the finished colour pixmap, so the photo is decoded only once.
        grey_portrait_ = make_grayscale_pixmap(colour_portrait_);
    }
}

// Brings pill, portrait, role, locate button and card frame in line with a presence. An unchanged
// presence returns at once, because re-polishing is costly and set_detected() calls this on each
// refresh; restyle_count_ therefore counts real changes only.
void EmployeeIdCard::_apply_presence_style(Presence presence)
{
    if (presence == presence_)
        return;
    presence_ = presence;
    ++restyle_count_;
    // Someone on a break still counts as on the floor: the colour portrait stays and the person
    // can be located. Only the pill tells the two states apart.
    const bool on_floor = presence == Presence::OnFloor || presence == Presence::OnBreak;
    // These words must match the pill's presence selectors in shared_style_sheet(); the visible
    // text is chosen separately below.
    const char* pill = presence == Presence::OnFloor      ? "online"
                       : presence == Presence::OnBreak    ? "break"
                       : presence == Presence::ClockedOut ? "out"
                                                          : "away";
    pill_->setText(presence == Presence::OnFloor      ? QStringLiteral("ONLINE")
                   : presence == Presence::OnBreak    ? QStringLiteral("ON BREAK")
                   : presence == Presence::ClockedOut ? QStringLiteral("CLOCKED OUT")
                                                      : QStringLiteral("AWAY"));
    set_look(pill_, "presence", pill);
    portrait_->setPixmap(on_floor ? colour_portrait_ : grey_portrait_);
    set_look(portrait_, "presence", on_floor ? "on" : "off");
    set_look(role_label_, "presence", on_floor ? "on" : "off");
    locate_button_->setEnabled(on_floor);
    locate_button_->setText(on_floor ? QStringLiteral("Locate on Cam") : QStringLiteral("Offline"));

    setProperty("detected", on_floor ? QStringLiteral("true") : QStringLiteral("false"));
    // The theme selects on the property: it applies only after a re-polish.
    style()->unpolish(this);
    style()->polish(this);
    update();
}

// Takes a new attendance state, with a null record when there is none. It stores the state, then
// updates presence, late banner and stats in turn. Calling it again with the same data is cheap,
// as the steps skip what has not changed.
void EmployeeIdCard::set_detected(bool detected, const AttendanceRecord* record, const std::string& time_format)
{
    // Stored first because _fill_stats() reads both members. The record is copied, so the caller's
    // object need not outlive the call.
    is_detected_ = detected;
    if (record)
        current_attendance_ = *record;
    else
        current_attendance_.reset();

    // Detection decides first: a detected person is on the floor, or on a break if the record says
    // so, even when a check-out is present. Undetected, a record with a check-out means clocked
    // out; no record or an open one means away.
    Presence presence = Presence::Away;
    if (detected)
        presence = record && record->status == status::kOnBreak ? Presence::OnBreak : Presence::OnFloor;
    else if (record && !record->check_out.empty())
        presence = Presence::ClockedOut;
    _apply_presence_style(presence);

    // Lateness depends on the record's status and not on presence, so the banner can stay up after
    // the person has left.
    const bool late = record && status::is_late(record->status);
    if (late != late_shown_) {
        late_shown_ = late;
        late_banner_->setVisible(late);
    }
    _fill_stats(time_format);
}

void EmployeeIdCard::set_evidence(std::optional<std::int64_t> attendance_id)
{
    // The same id again changes nothing. A different id is remembered, but the button only learns
    // whether there is one.
    if (attendance_id == evidence_attendance_)
        return;
    evidence_attendance_ = attendance_id;
    set_evidence_available(*evidence_button_, attendance_id.has_value());
}

// Chooses between three sets of texts: not sighted, on the floor, and seen earlier but not there
// now. A detected person without a record falls into the first, since there are no times to show.
void EmployeeIdCard::_fill_stats(const std::string& time_format)
{
    const AttendanceRecord* record = current_attendance_ ? &*current_attendance_ : nullptr;
    const bool on_floor = is_detected_ && record;
    // Either sign is enough, so a record with active seconds but no first_seen still counts. The
    // fallback texts further down cover its empty times.
    const bool sighted = record && (record->total_active_seconds > 0 || !record->first_seen.empty());
    if (!on_floor && !sighted) {
        // Forgetting the key forces the times to be written again later. Otherwise an identical
        // record coming back would match the old key and "Not Sighted" would stay on the card.
        stats_key_.clear();
        show_value(in_value_, QStringLiteral("Not Sighted"), kLightGrey);
        show_value(active_value_, QStringLiteral("0s"), kLightGrey);
        show_value(last_seen_value_, QStringLiteral("Not Sighted Today"), kLightGrey);
        return;
    }

    // Only the live duration moves from one poll to the next; the times of
    // day are formatted again only when the record or the format changed.
    const auto active =
        calculate_live_active_seconds(record->first_seen, record->check_out, record->total_active_seconds);
    // The leading flag is part of the key because the same times are shown with other texts and
    // tones once a person leaves the floor. The running duration is left out; including it would
    // change the key on nearly every refresh.
    const std::string key = std::string(on_floor ? "1|" : "0|") + record->first_seen + "|" + record->last_seen + "|" +
                            record->check_out + "|" + time_format;
    const bool times_changed = key != stats_key_;
    stats_key_ = key;

    if (on_floor) {
        // Written before the early return, because the duration has to move even when the times
        // have not; 3725 seconds read "1h 02m 05s".
        show_value(active_value_, format_duration(active), kBlue);
        if (!times_changed)
            return;
        // An empty first_seen or last_seen gets a live wording here, since the person is known to
        // be present.
        show_value(in_value_,
                   record->first_seen.empty() ? QStringLiteral("Active") : display_time(record->first_seen, time_format),
                   kGreen);
        show_value(last_seen_value_,
                   record->last_seen.empty()
                       ? QStringLiteral("Live Now (Active)")
                       : QStringLiteral("%1 (Active)").arg(display_time(record->last_seen, time_format)),
                   kGreen);
        return;
    }
    // Also refreshed on each call. For someone with a check-out the leaving time is added behind
    // the duration, as there is no separate row for it.
    QString duration = format_duration(active);
    if (!record->check_out.empty())
        duration += QStringLiteral(" (Out: %1)").arg(display_time(record->check_out, time_format));
    show_value(active_value_, duration, kGrey);
    if (!times_changed)
        return;
    // first_seen can be empty here when the active seconds alone made the record count as sighted,
    // hence the dash.
    show_value(in_value_,
               record->first_seen.empty() ? QStringLiteral("—") : display_time(record->first_seen, time_format), kGrey);
    show_value(last_seen_value_,
               record->last_seen.empty() ? QStringLiteral("Earlier Today") : display_time(record->last_seen, time_format),
               kGrey);
}

} // namespace qv
