/*
 * Supplies the navigation wording that changes with the sector mode. Button labels come from a
 * fixed table keyed by mode id, with general labels for an id not in it, while page titles are put
 * together from the ModeDefinition passed in. Two helpers convert between the text a user reads
 * and Qt's escaped button text.
 */
#include "ui/shell/navigation_labels.h"

#include "modes/mode_config.h"
#include "ui/widgets/qt_text.h"

#include <QAbstractButton>

#include <array>

namespace qv {

namespace {

struct ModeButtonLabels {
    const char* mode_id;
    const char* analytics;
    const char* directory;
};

// Ids are compared exactly, including case. The count is written out, so a new row needs the 10
// raised as well.
constexpr std::array<ModeButtonLabels, 10> kButtonLabels{{
    {"office", "⏱  Attendance & Dwell", "👤  Personnel Directory"},
    {"retail", "⏱  Shelf & Footfall", "👤  Staff & Loyalty"},
    {"factory", "⏱  Work Productivity", "👤  Worker Shifts"},
    {"school", "⏱  Student Attendance", "👤  Student & Staff"},
    {"hotels", "⏱  Guest Intelligence", "👤  Guests & Staff"},
    {"warehouse", "⏱  Dock & Logistics", "👤  Logistics Crews"},
    {"transit", "⏱  Passenger Flow", "👤  Passengers & Staff"},
    {"hospital", "⏱  Triage & Clinical", "👤  Clinical Directory"},
    {"solar_ev", "⏱  EV Charging Hub", "👤  Drivers & Techs"},
    {"valet", "⏱  Valet & Fleet", "👤  Valet Drivers & Fleet"},
}};

// Returns a pointer into the constant table, valid for the whole run, or null for an unknown id,
// which both callers turn into their default label.
const ModeButtonLabels* labels_for(const QString& mode_id)
{
    for (const auto& entry : kButtonLabels)
        if (mode_id == QLatin1String(entry.mode_id))
            return &entry;
    return nullptr;
}

} // namespace

// Doubles each ampersand, which Qt draws as one: "Shelf & Footfall" is stored as "Shelf &&
// Footfall".
void set_button_caption(QAbstractButton* button, const QString& text)
{
    // replace() edits in place and text is const, hence the copy.
    QString escaped = text;
    button->setText(escaped.replace(QLatin1Char('&'), QLatin1String("&&")));
}

// Works on the copy text() returns, so the button is unchanged.
QString button_caption(const QAbstractButton* button)
{
    return button->text().replace(QLatin1String("&&"), QLatin1String("&"));
}

QString analytics_button_label(const QString& mode_id)
{
    const auto* labels = labels_for(mode_id);
    return QString::fromUtf8(labels ? labels->analytics : "⏱  Attendance & Logs");
}

QString directory_button_label(const QString& mode_id)
{
    const auto* labels = labels_for(mode_id);
    return QString::fromUtf8(labels ? labels->directory : "👤  Personnel Directory");
}

// An unknown page number matches no case and gets the "Dashboard" title with an empty subtitle.
ContextTitles context_titles(int page, const ModeDefinition& mode)
{
    const QString name = to_qstring(mode.name);
    switch (static_cast<PageIndex>(page)) {
    case PageIndex::Live:
        return {name + QStringLiteral(" Surveillance Feeds"),
                QStringLiteral("Live high-definition video monitoring for ") + name.toLower()};
    case PageIndex::Analytics:
        return {to_qstring(mode.primary_analytics_title), to_qstring(mode.tagline)};
    case PageIndex::Directory:
        return {to_qstring(mode.person_term) + QStringLiteral(" Directory & Profiles"),
                QStringLiteral("Biometric enrollment records and access authorization")};
    case PageIndex::StoredFootage:
        return {QStringLiteral("Stored Footage & CCTV Archive Vault"),
                QStringLiteral("Historical recorded feed retrieval, precision timeline scrubbing & archive indexing")};
    case PageIndex::Settings:
        return {QStringLiteral("Cameras & AI Tuning"),
                QStringLiteral("Surveillance stream configuration and neural network thresholds")};
    case PageIndex::FacialLearner:
        return {QStringLiteral("Facial Learner Studio"),
                QStringLiteral("Multi-angle 3D face calibration and learned-only biometric filtering")};
    }
    return {QStringLiteral("Dashboard"), QString()};
}

} // namespace qv
