/*
 * Turns one style sheet template into a dark and a light Qt style sheet. The template names
 * colours as @role; a role table links each name to a field of the palette struct, and a single
 * pass over the text swaps in that palette's value. Both results are built once and kept, and a
 * theme name only chooses between them. A new role therefore needs a field, a value in both
 * palettes and a row in the role table before the template can use it.
 */
#include "ui/shell/styles.h"

#include <QStringList>

#include <array>

namespace qv {
namespace {

// One colour per role; the sheet below names each as @role.
struct ThemeColors {
    // Marks what is active or focused: the active navigation bar, checked buttons, focus borders,
    // the selected tab, progress and slider fills. It is also the tooltip border.
    const char* accent;
    const char* on_accent;           // text on accent fills (checked buttons, selected input text)
    // Besides the window itself, this fills inset areas such as the stats box, table headers,
    // disabled buttons and the cards of employees not detected.
    const char* window_bg;
    // The default for every widget through the QWidget rule; more specific rules override it.
    const char* text;
    const char* window_text;         // QMainWindow and QDialog
    const char* strong;              // headline labels
    // Secondary text: small headings, table headers, unselected tabs, and also the text of
    // disabled buttons and inputs.
    const char* muted;
    const char* sidebar_bg;
    // The sidebar's footer box, not the status bar, which has its own pair of colours below.
    const char* footer_bg;
    const char* context_bg;
    // The line under the context bar, used a second time as the hover fill of the settings
    // category buttons.
    const char* context_rule;
    // The raised layer: cards, buttons, combo boxes, lists, tables, group boxes and menus share
    // it, so a change here shows across the whole window.
    const char* surface;
    // Also draws table grid lines, the slider groove and the line above the status bar.
    const char* border;              // cards and panes
    // Also used for lists, menus, the settings category bar and the rule under table headers.
    const char* input_border;        // inputs, buttons, tables
    // Text and number inputs, and the empty part of a progress bar. Combo boxes use surface
    // instead.
    const char* input_bg;
    const char* input_text;
    // Selected rows and menu items, and the fill of a pressed button. Text selected inside an
    // input uses accent instead.
    const char* selection_bg;
    // For lists, menus and combo box popups; tables take the next field.
    const char* selection_text;
    // Separate so that a palette can treat tables differently: the light one uses a dark slate
    // here and blue in lists, while the dark one uses the same blue for both.
    const char* table_selection_text;
    // Shows only in views that have alternating row colours switched on.
    const char* alternate_row;
    const char* nav_text;
    // Also the fill of the settings divider and category bar, so a change here is visible without
    // any hovering.
    const char* nav_hover;
    // Must stay distinct from nav_hover, since the active rule follows the hover rule and replaces
    // its tint.
    const char* nav_active_bg;
    const char* nav_active_text;
    const char* absent_top;          // top edge of an employee card nobody has seen yet
    const char* tooltip_bg;
    const char* tooltip_text;
    const char* scroll_handle;
    // The dark palette repeats its accent here; the light one uses a darker grey.
    const char* scroll_hover;
    const char* status_bg;
    const char* status_text;
};

// Designated initialisers have to follow the order of the fields in ThemeColors. A field left out
// would be null, and its role would then be handled like an unknown one.
constexpr ThemeColors kDark{
    .accent = "#61AFEF",
    .on_accent = "#21252B",
    .window_bg = "#21252B",
    .text = "#ABB2BF",
    .window_text = "#ECEFF4",
    .strong = "#FFFFFF",
    .muted = "#7F848E",
    .sidebar_bg = "#1E1F29",
    .footer_bg = "#1E1F29",
    .context_bg = "#21252B",
    .context_rule = "#181A1F",
    .surface = "#282C34",
    .border = "#3B4048",
    .input_border = "#3B4048",
    .input_bg = "#1E2227",
    .input_text = "#FFFFFF",
    .selection_bg = "#2C313C",
    .selection_text = "#61AFEF",
    .table_selection_text = "#61AFEF",
    .alternate_row = "#262A31",
    .nav_text = "#ABB2BF",
    .nav_hover = "#282C34",
    .nav_active_bg = "#2C313C",
    .nav_active_text = "#61AFEF",
    .absent_top = "#5C6370",
    .tooltip_bg = "#181A1F",
    .tooltip_text = "#ECEFF4",
    .scroll_handle = "#4B5263",
    .scroll_hover = "#61AFEF",
    .status_bg = "#1E1F29",
    .status_text = "#ABB2BF",
};

// Several roles share a value here, for example surface, input_bg and sidebar_bg are all white, so
// cards and inputs are set apart by their borders. Keep the roles separate, because the dark
// palette gives these three different colours.
constexpr ThemeColors kWhite{
    .accent = "#2563EB",
    .on_accent = "#FFFFFF",
    .window_bg = "#F8FAFC",
    .text = "#0F172A",
    .window_text = "#0F172A",
    .strong = "#0F172A",
    .muted = "#64748B",
    .sidebar_bg = "#FFFFFF",
    .footer_bg = "#F8FAFC",
    .context_bg = "#FFFFFF",
    .context_rule = "#E2E8F0",
    .surface = "#FFFFFF",
    .border = "#E2E8F0",
    .input_border = "#CBD5E1",
    .input_bg = "#FFFFFF",
    .input_text = "#0F172A",
    .selection_bg = "#EFF6FF",
    .selection_text = "#1D4ED8",
    .table_selection_text = "#1E293B",
    .alternate_row = "#F8FAFC",
    .nav_text = "#475569",
    .nav_hover = "#F1F5F9",
    .nav_active_bg = "#EFF6FF",
    .nav_active_text = "#1D4ED8",
    .absent_top = "#94A3B8",
    .tooltip_bg = "#0F172A",
    .tooltip_text = "#FFFFFF",
    .scroll_handle = "#CBD5E1",
    .scroll_hover = "#94A3B8",
    .status_bg = "#FFFFFF",
    .status_text = "#475569",
};

// Pairs a template name with a pointer to member, so one table serves both palettes: the same row
// reads kDark.accent or kWhite.accent depending on the object it is applied to.
struct Role {
    const char* name;
    const char* ThemeColors::*colour;
};

// The order of rows does not matter because whole names are compared, and the array size is
// deduced. Each name must match the spelling after the @ in the sheet, and a field without a row
// cannot be reached from it.
constexpr std::array kRoles{
    Role{"accent", &ThemeColors::accent},
    Role{"on_accent", &ThemeColors::on_accent},
    Role{"window_bg", &ThemeColors::window_bg},
    Role{"text", &ThemeColors::text},
    Role{"window_text", &ThemeColors::window_text},
    Role{"strong", &ThemeColors::strong},
    Role{"muted", &ThemeColors::muted},
    Role{"sidebar_bg", &ThemeColors::sidebar_bg},
    Role{"footer_bg", &ThemeColors::footer_bg},
    Role{"context_bg", &ThemeColors::context_bg},
    Role{"context_rule", &ThemeColors::context_rule},
    Role{"surface", &ThemeColors::surface},
    Role{"border", &ThemeColors::border},
    Role{"input_border", &ThemeColors::input_border},
    Role{"input_bg", &ThemeColors::input_bg},
    Role{"input_text", &ThemeColors::input_text},
    Role{"selection_bg", &ThemeColors::selection_bg},
    Role{"selection_text", &ThemeColors::selection_text},
    Role{"table_selection_text", &ThemeColors::table_selection_text},
    Role{"alternate_row", &ThemeColors::alternate_row},
    Role{"nav_text", &ThemeColors::nav_text},
    Role{"nav_hover", &ThemeColors::nav_hover},
    Role{"nav_active_bg", &ThemeColors::nav_active_bg},
    Role{"nav_active_text", &ThemeColors::nav_active_text},
    Role{"absent_top", &ThemeColors::absent_top},
    Role{"tooltip_bg", &ThemeColors::tooltip_bg},
    Role{"tooltip_text", &ThemeColors::tooltip_text},
    Role{"scroll_handle", &ThemeColors::scroll_handle},
    Role{"scroll_hover", &ThemeColors::scroll_hover},
    Role{"status_bg", &ThemeColors::status_bg},
    Role{"status_text", &ThemeColors::status_text},
};

// No generic QLabel or QFrame rules: camera cards style their pills and
// banners inline, and a type rule here would add borders or padding to them.
// Cards are matched by object name only.
constexpr const char* kSheet = R"QSS(
QWidget {
    font-family: "Google Sans", "Google Sans Text", "Roboto", "Inter", -apple-system, BlinkMacSystemFont, "Segoe UI", Arial, sans-serif;
    font-size: 13px;
    color: @text;
}

QMainWindow, QDialog {
    background-color: @window_bg;
    color: @window_text;
}

QStatusBar {
    background-color: @status_bg;
    color: @status_text;
    border-top: 1px solid @border;
}
QStatusBar::item {
    border: none;
}

/* Scroll areas show whatever they sit on instead of the style's light base. */
QScrollArea {
    background-color: transparent;
    border: none;
}
QScrollArea > QWidget#qt_scrollarea_viewport,
QScrollArea > QWidget#qt_scrollarea_viewport > QWidget {
    background-color: transparent;
}

/* ---- Sidebar ---- */
#sidebar {
    background-color: @sidebar_bg;
    border: none;
    border-right: 1px solid @border;
}
#brandTitle {
    font-size: 15px;
    font-weight: 900;
}
#brandSub {
    font-size: 9px;
    font-weight: 700;
    color: @muted;
}
#modeCard {
    background-color: @surface;
    border: 1px solid @border;
    border-radius: 8px;
}
QPushButton#navBtn {
    background-color: transparent;
    border: none;
    border-radius: 8px;
    padding: 10px 14px;
    font-size: 13px;
    font-weight: 600;
    color: @nav_text;
    text-align: left;
}
QPushButton#navBtn:hover {
    background-color: @nav_hover;
}
/* After :hover so an active button keeps its tint under the mouse. The left
   padding gives back the bar's 3 px so the label does not move. */
QPushButton#navBtn[active="true"] {
    background-color: @nav_active_bg;
    color: @nav_active_text;
    font-weight: 700;
    border-left: 3px solid @accent;
    padding-left: 11px;
}
#sidebarFooter {
    background-color: @footer_bg;
    border: 1px solid @border;
    border-radius: 8px;
    padding: 10px;
}

/* ---- Top bar ---- */
#contextBar {
    background-color: @context_bg;
    border: none;
    border-bottom: 1px solid @context_rule;
}
#contextTitle {
    font-size: 16px;
    font-weight: 800;
}

/* ---- Cards ---- */
#card, #statCard, #cameraCard, #profileCard, #dialogFrame, #surfacePanel, #filterCard {
    background-color: @surface;
    border: 1px solid @border;
    border-radius: 10px;
    padding: 14px;
}
#settingsCard {
    background-color: @surface;
    border: 1px solid @border;
    border-radius: 10px;
}
#settingsDivider {
    background-color: @nav_hover;
    border: none;
}
#settingsCategoryBar {
    background-color: @nav_hover;
    border: 1px solid @input_border;
    border-radius: 8px;
}
QPushButton#settingsCategoryBtn {
    background-color: transparent;
    color: @muted;
    border: none;
    border-radius: 6px;
    padding: 4px 10px;
    font-size: 12px;
    font-weight: 600;
}
QPushButton#settingsCategoryBtn:hover {
    background-color: @context_rule;
    color: @strong;
}
QPushButton#settingsCategoryBtn[active="true"] {
    background-color: @accent;
    color: @on_accent;
    font-weight: 800;
}
#settingsSourcePanel {
    background-color: @window_bg;
    border: 1px solid @border;
    border-radius: 8px;
}
#employeeCard {
    background-color: @surface;
    border: 1px solid @border;
    border-top: 3px solid @accent;
    border-radius: 10px;
}
#employeeCard:hover {
    border-color: @accent;
}
/* After :hover so a card nobody has seen keeps its grey edge. */
#employeeCard[detected="false"] {
    background-color: @window_bg;
    border: 1px dashed @border;
    border-top: 3px solid @absent_top;
}
#statsBox {
    background-color: @window_bg;
    border: 1px solid @border;
    border-radius: 6px;
    padding: 6px 8px;
}

/* ---- Labels ---- */
#mutedTitle {
    color: @muted;
}
#statValue, #cardTitle, #contextTitle, #brandTitle {
    color: @strong;
}
#mutedBadge {
    color: @muted;
    background-color: @window_bg;
    border: 1px solid @border;
    border-radius: 8px;
    padding: 1px 6px;
    font-size: 9px;
    font-weight: 700;
}

/* ---- Buttons ---- */
QPushButton {
    background-color: @surface;
    color: @text;
    border: 1px solid @input_border;
    border-radius: 8px;
    padding: 7px 16px;
    font-weight: 600;
}
QPushButton:hover {
    border-color: @accent;
}
QPushButton:pressed {
    background-color: @selection_bg;
}
QPushButton:checked {
    background-color: @accent;
    border-color: @accent;
    color: @on_accent;
}
QPushButton:disabled {
    color: @muted;
    background-color: @window_bg;
}

/* ---- Inputs ---- */
QLineEdit, QSpinBox, QDoubleSpinBox, QDateEdit, QTimeEdit, QDateTimeEdit, QTextEdit, QPlainTextEdit {
    background-color: @input_bg;
    color: @input_text;
    border: 1px solid @input_border;
    border-radius: 6px;
    padding: 7px 10px;
    selection-background-color: @accent;
    selection-color: @on_accent;
}
QLineEdit:focus, QSpinBox:focus, QDoubleSpinBox:focus, QDateEdit:focus, QTimeEdit:focus,
QDateTimeEdit:focus, QTextEdit:focus, QPlainTextEdit:focus {
    border-color: @accent;
}
/* Width only: a step button or drop-down given a background or border is
   drawn from the sheet, and the sheet has no arrow images, so the arrows
   would vanish. Left undrawn, Qt paints them in the widget's text colour. */
QSpinBox::up-button, QSpinBox::down-button, QDoubleSpinBox::up-button, QDoubleSpinBox::down-button,
QDateTimeEdit::up-button, QDateTimeEdit::down-button {
    width: 18px;
}
QLineEdit:disabled, QSpinBox:disabled, QDoubleSpinBox:disabled, QDateEdit:disabled, QTimeEdit:disabled,
QDateTimeEdit:disabled, QTextEdit:disabled, QPlainTextEdit:disabled {
    color: @muted;
}

QComboBox {
    background-color: @surface;
    color: @text;
    border: 1px solid @input_border;
    border-radius: 6px;
    padding: 6px 10px;
}
QComboBox:hover, QComboBox:focus {
    border-color: @accent;
}
QComboBox::drop-down {
    width: 24px;
}
QComboBox QAbstractItemView {
    background-color: @surface;
    color: @text;
    border: 1px solid @input_border;
    selection-background-color: @selection_bg;
    selection-color: @selection_text;
    outline: 0;
}

/* ---- Lists and tables ---- */
QListView, QListWidget {
    background-color: @surface;
    color: @text;
    border: 1px solid @input_border;
    border-radius: 8px;
    selection-background-color: @selection_bg;
    selection-color: @selection_text;
    outline: 0;
}
QTableWidget, QTableView {
    background-color: @surface;
    alternate-background-color: @alternate_row;
    color: @text;
    border: 1px solid @input_border;
    border-radius: 8px;
    gridline-color: @border;
    selection-background-color: @selection_bg;
    selection-color: @table_selection_text;
    outline: 0;
}
QHeaderView {
    background-color: @window_bg;
    border: none;
}
QHeaderView::section {
    background-color: @window_bg;
    color: @muted;
    border: none;
    border-bottom: 2px solid @input_border;
    padding: 6px 8px;
    font-size: 11px;
    font-weight: 700;
}
QTableCornerButton::section {
    background-color: @window_bg;
    border: none;
}

/* ---- Group boxes and tabs ---- */
QGroupBox {
    background-color: @surface;
    border: 1px solid @border;
    border-radius: 10px;
    margin-top: 14px;
    padding: 14px 10px 10px 10px;
}
/* Weight on the title only: a group box's font would pass to its children. */
QGroupBox::title {
    subcontrol-origin: margin;
    subcontrol-position: top left;
    left: 12px;
    padding: 0px 4px;
    color: @accent;
    font-weight: 700;
}
QTabWidget::pane {
    background-color: @surface;
    border: 1px solid @border;
    border-radius: 10px;
    top: -1px;
}
QTabBar::tab {
    background-color: transparent;
    color: @muted;
    border: none;
    border-bottom: 2px solid transparent;
    padding: 8px 16px;
    margin-right: 2px;
    font-weight: 600;
}
QTabBar::tab:hover {
    color: @text;
}
QTabBar::tab:selected {
    color: @accent;
    border-bottom: 2px solid @accent;
}

/* ---- Scroll bars, progress, sliders ---- */
QScrollBar:vertical {
    background-color: transparent;
    border: none;
    width: 8px;
    margin: 0px;
}
QScrollBar:horizontal {
    background-color: transparent;
    border: none;
    height: 8px;
    margin: 0px;
}
QScrollBar::handle:vertical {
    background-color: @scroll_handle;
    border-radius: 4px;
    min-height: 24px;
}
QScrollBar::handle:horizontal {
    background-color: @scroll_handle;
    border-radius: 4px;
    min-width: 24px;
}
QScrollBar::handle:hover {
    background-color: @scroll_hover;
}
QScrollBar::add-line, QScrollBar::sub-line {
    width: 0px;
    height: 0px;
    border: none;
    background: none;
}
QScrollBar::add-page, QScrollBar::sub-page {
    background: none;
}

QProgressBar {
    background-color: @input_bg;
    color: @text;
    border: 1px solid @input_border;
    border-radius: 6px;
    text-align: center;
}
QProgressBar::chunk {
    background-color: @accent;
    border-radius: 5px;
}

QSlider::groove:horizontal {
    height: 6px;
    background-color: @border;
    border-radius: 3px;
}
QSlider::sub-page:horizontal {
    background-color: @accent;
    border-radius: 3px;
}
QSlider::add-page:horizontal {
    background-color: @border;
    border-radius: 3px;
}
/* 10 px plus a 2 px ring each side: a 14 px disc centred on the 6 px groove. */
QSlider::handle:horizontal {
    width: 10px;
    height: 10px;
    margin: -4px 0px;
    background-color: @surface;
    border: 2px solid @accent;
    border-radius: 7px;
}

/* ---- Popups ---- */
QToolTip {
    background-color: @tooltip_bg;
    color: @tooltip_text;
    border: 1px solid @accent;
    border-radius: 6px;
    padding: 5px 8px;
}
/* Menus inherit the text colour above, so they need the matching background. */
QMenu {
    background-color: @surface;
    color: @text;
    border: 1px solid @input_border;
    padding: 4px;
}
QMenu::item {
    padding: 6px 16px;
    border-radius: 4px;
}
QMenu::item:selected {
    background-color: @selection_bg;
    color: @selection_text;
}
)QSS";

// A linear search is enough, as it runs only while the two sheets are being built. Null means that
// the name has no row or that the palette left the field unset.
const char* colour_for(const ThemeColors& colours, QStringView role)
{
    for (const Role& r : kRoles)
        if (role == QLatin1String(r.name))
            return colours.*(r.colour);
    return nullptr;
}

// One pass, reading whole names, so a role never matches the start of a
// longer one (border / input_border). An unknown name stays in the text.
QString fill(const ThemeColors& colours)
{
    // Latin-1 maps each byte to one character, which suits the sheet as long as it stays plain
    // ASCII. A UTF-8 symbol added to it would come out as several wrong characters.
    const QString sheet = QString::fromLatin1(kSheet);
    QString out;
    // Only an estimate to avoid repeated growth: a colour is 7 characters, while @text takes 5 and
    // @table_selection_text takes 21.
    out.reserve(sheet.size());
    qsizetype i = 0;
    while (i < sheet.size()) {
        // Each @ starts a role, even inside the sheet's own comments, so a literal @ cannot be
        // written anywhere in the template.
        if (sheet[i] != u'@') {
            out += sheet[i++];
            continue;
        }
        // Ends up one past the name. For "@input_border;" it stops at the semicolon, so end - i is
        // 13 and the name passed on is the 12 characters after the @.
        qsizetype end = i + 1;
        while (end < sheet.size() && (sheet[end].isLetterOrNumber() || sheet[end] == u'_'))
            ++end;
        // The view avoids copying the name. It points into sheet, which outlives the call.
        const char* colour = colour_for(colours, QStringView(sheet).sliced(i + 1, end - i - 1));
        // Stops a debug build at a misspelt role. The check is compiled out of release builds,
        // where the next line has to cope with null.
        Q_ASSERT_X(colour, "fill", "unknown colour role in the theme sheet");
        // The fallback copies from i, not i + 1, so the @ is kept and the unknown role can be
        // found in the finished sheet.
        out += colour ? QString::fromLatin1(colour) : sheet.sliced(i, end - i);
        // Resumes after the name. The inserted colour is not scanned again, so the loop moves
        // forward at every step and must end.
        i = end;
    }
    return out;
}

} // namespace

// Ignores case and surrounding spaces, so " Dark " counts as dark. Any name not in the list,
// including an empty one, means the light theme.
bool is_dark_theme(const QString& theme_name)
{
    // Entries must be lower case, because the name is lowered before the comparison. The list is
    // built on the first call and reused.
    static const QStringList dark_keys{"one_dark_pro", "dark", "blue", "night", "black"};
    return dark_keys.contains(theme_name.trimmed().toLower());
}

// The first call fills both sheets, whichever theme is asked for; later calls just pick one.
// QString shares its data, so returning by value does not copy the text. As the sheets are static,
// a palette cannot be changed while the program runs.
QString get_theme_qss(const QString& theme_name)
{
    static const QString dark = fill(kDark);
    static const QString white = fill(kWhite);
    return is_dark_theme(theme_name) ? dark : white;
}

} // namespace qv
