// The two themes: which key picks which, that they differ only in colours,
// that Qt reads them without complaint, and that widgets take them up.

#include "ui/shell/styles.h"

#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QDialog>
#include <QDoubleSpinBox>
#include <QFrame>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QSlider>
#include <QSpinBox>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTextEdit>
#include <QTimeEdit>
#include <QToolTip>
#include <QVBoxLayout>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <memory>

namespace qv::test {
namespace {

// Every widget test in the binary shares the application, so a test that
// sets its sheet puts the previous one back.
class AppSheet {
public:
    // The initialiser list reads the old sheet before the body replaces it. Both go through qApp,
    // so a QApplication must already exist.
    explicit AppSheet(const QString& sheet) : previous_(qApp->styleSheet()) { qApp->setStyleSheet(sheet); }
    ~AppSheet() { qApp->setStyleSheet(previous_); }
    AppSheet(const AppSheet&) = delete;
    AppSheet& operator=(const AppSheet&) = delete;

    // Leaves previous_ alone, so however many sheets a test sets in turn, the destructor still
    // goes back to the one from before the object was made.
    void set(const QString& sheet) { qApp->setStyleSheet(sheet); }

private:
    QString previous_;
};

// Collects warnings, criticals and fatals for as long as it lives; the
// offscreen platform's notices about window calls it cannot do are not ours.
class WarningCapture {
public:
    // Installing a handler returns the one it displaces, which is kept for the destructor. A
    // message that arrives before active_ is set finds it null and is dropped.
    WarningCapture() : previous_(qInstallMessageHandler(&WarningCapture::handle)) { active_ = this; }
    ~WarningCapture()
    {
        // The handler goes back before active_ is cleared, so later messages reach the earlier
        // handler again. There is a single active_ slot, so captures must not overlap: the inner
        // one would null it and leave the outer one deaf.
        qInstallMessageHandler(previous_);
        active_ = nullptr;
    }
    WarningCapture(const WarningCapture&) = delete;
    WarningCapture& operator=(const WarningCapture&) = delete;

    const QStringList& warnings() const { return warnings_; }

private:
    // Qt takes a plain function pointer, so the handler is static and finds its object through
    // active_. Nothing is passed on to previous_, so messages are silent while a capture lives.
    static void handle(QtMsgType type, const QMessageLogContext&, const QString& message)
    {
        if (active_ && type != QtDebugMsg && type != QtInfoMsg && !message.startsWith("This plugin does not support"))
            active_->warnings_ << message;
    }

    static inline WarningCapture* active_ = nullptr;
    QtMessageHandler previous_;
    QStringList warnings_;
};

// Qt matches property selectors such as [active="true"] when it polishes a widget, and changing a
// property alone does not restyle it. Call this after every setProperty on a widget that has
// already been polished.
void repolish(QWidget& widget)
{
    widget.style()->unpolish(&widget);
    widget.style()->polish(&widget);
}

// Renders the widget with its children into an image and reads one point in the widget's own
// coordinates. The point lands where expected at a device pixel ratio of 1, because the image is
// in device pixels.
QColor pixel(QWidget& widget, int x, int y)
{
    return widget.grab().toImage().pixelColor(x, y);
}

// ---- Keys ----

struct KeyCase {
    const char* key;
    bool dark;
};

class ThemeKey : public testing::TestWithParam<KeyCase> {};

TEST_P(ThemeKey, PicksTheDarkOrTheWhiteSheet)
{
    const auto [key, dark] = GetParam();
    EXPECT_EQ(is_dark_theme(key), dark);
    const QString sheet = get_theme_qss(key);
    // Two marker colours stand for each theme. The search is case-sensitive, so the sheets must
    // spell these hex values in capitals, and a sheet that mixes in either marker of the other
    // theme fails.
    const QStringList own = dark ? QStringList{"#21252B", "#61AFEF"} : QStringList{"#F8FAFC", "#2563EB"};
    const QStringList other = dark ? QStringList{"#F8FAFC", "#2563EB"} : QStringList{"#21252B", "#61AFEF"};
    for (const QString& colour : own)
        EXPECT_TRUE(sheet.contains(colour)) << colour.toStdString();
    for (const QString& colour : other)
        EXPECT_FALSE(sheet.contains(colour)) << colour.toStdString();
}

// The keys show that case and surrounding spaces do not matter ("  BLACK  " is dark), that "blue"
// counts as dark, and that an unknown key falls back to white.
INSTANTIATE_TEST_SUITE_P(Keys, ThemeKey,
                         testing::Values(KeyCase{"Dark", true}, KeyCase{"night", true}, KeyCase{"  BLACK  ", true},
                                         KeyCase{"one_dark_pro", true}, KeyCase{"blue", true},
                                         KeyCase{"white", false}, KeyCase{"one_white_pro", false},
                                         KeyCase{"", false}, KeyCase{"unknown", false}));

// ---- Sheet text ----

QString without_colours(QString sheet)
{
    // Exactly six hex digits are replaced, so "#282C34;" becomes "#colour;". The word boundary
    // leaves an eight-digit value whole, and three-digit ones do not match either, so a difference
    // in those still shows up in the comparison.
    static const QRegularExpression hex("#[0-9A-Fa-f]{6}\\b");
    return sheet.replace(hex, "#colour");
}

TEST(ThemeSheets, DifferOnlyInColours)
{
    const QString dark = get_theme_qss("dark");
    const QString white = get_theme_qss("white");
    // Without this check, two identical sheets would pass the comparison below.
    EXPECT_NE(dark, white);
    EXPECT_EQ(without_colours(dark), without_colours(white));
    // An @role left in means a role name the palette does not know.
    EXPECT_FALSE(dark.contains('@'));
    EXPECT_FALSE(white.contains('@'));
}

TEST(ThemeSheets, DefineEveryNamedLookAndTheFont)
{
    const QStringList names{"sidebar",      "brandTitle", "brandSub",     "modeCard",    "navBtn",
                            "card",         "statCard",   "cameraCard",   "profileCard", "dialogFrame",
                            "surfacePanel", "filterCard", "employeeCard", "statsBox",    "mutedTitle",
                            "statValue",    "cardTitle",  "mutedBadge",   "contextBar",  "contextTitle",
                            "sidebarFooter"};
    for (const char* key : {"dark", "white"}) {
        SCOPED_TRACE(key);
        const QString sheet = get_theme_qss(key);
        for (const QString& name : names) {
            // The lookahead refuses a longer name, so "#card" is not satisfied by "#cardTitle",
            // nor "#sidebar" by "#sidebarFooter".
            const QRegularExpression selector("#" + name + "(?![A-Za-z0-9_])");
            EXPECT_TRUE(sheet.contains(selector)) << name.toStdString();
        }
        // These are exact text matches: quotes and spacing count, so reformatting the sheet breaks
        // them even when Qt would read it the same way.
        EXPECT_TRUE(sheet.contains("QPushButton#navBtn[active=\"true\"]"));
        EXPECT_TRUE(sheet.contains("#employeeCard[detected=\"false\"]"));
        EXPECT_TRUE(sheet.contains("font-family: \"Google Sans\", \"Google Sans Text\", \"Roboto\", \"Inter\", "
                                   "-apple-system, BlinkMacSystemFont, \"Segoe UI\", Arial, sans-serif;"));
    }
}

// ---- Parsing ----

// A window holding one of every widget kind and object name the sheets style.
std::unique_ptr<QMainWindow> every_styled_kind()
{
    // The window owns the central widget, and the layout gives each widget it takes to the central
    // one, so destroying the returned window frees them all.
    auto window = std::make_unique<QMainWindow>();
    auto* central = new QWidget(window.get());
    window->setCentralWidget(central);
    auto* layout = new QVBoxLayout(central);
    // Hands the widget back so that a caller can set a property on it in the same statement. That
    // happens before the window is shown, so the first polish already sees the property and no
    // repolish is needed.
    const auto named = [&](QWidget* widget, const char* name) {
        widget->setObjectName(name);
        layout->addWidget(widget);
        return widget;
    };

    for (const char* name : {"sidebar", "modeCard", "card", "statCard", "cameraCard", "profileCard", "dialogFrame",
                             "surfacePanel", "filterCard", "employeeCard", "statsBox", "contextBar", "sidebarFooter"})
        named(new QFrame, name);
    named(new QFrame, "employeeCard")->setProperty("detected", "false");
    for (const char* name : {"brandTitle", "brandSub", "mutedTitle", "statValue", "cardTitle", "mutedBadge",
                             "contextTitle"})
        named(new QLabel("Label"), name);
    named(new QPushButton("Dashboard"), "navBtn");
    named(new QPushButton("Cameras"), "navBtn")->setProperty("active", "true");

    auto* checked = new QPushButton("Checked");
    checked->setCheckable(true);
    checked->setChecked(true);
    layout->addWidget(checked);
    layout->addWidget(new QPushButton("Plain"));
    for (QWidget* input : std::initializer_list<QWidget*>{new QLineEdit, new QSpinBox, new QDoubleSpinBox,
                                                          new QDateEdit, new QTimeEdit, new QTextEdit,
                                                          new QPlainTextEdit, new QProgressBar,
                                                          new QSlider(Qt::Horizontal), new QListWidget})
        layout->addWidget(input);
    auto* combo = new QComboBox;
    combo->addItems({"One", "Two"});
    layout->addWidget(combo);
    auto* table = new QTableWidget(3, 3);
    table->setHorizontalHeaderLabels({"Name", "Camera", "Time"});
    layout->addWidget(table);
    layout->addWidget(new QGroupBox("Group"));
    // The inner widget is far larger than the area normally gets, which brings out the scroll bars
    // so that their rules are used as well. setWidget takes ownership of it.
    auto* scroll = new QScrollArea;
    auto* tall = new QWidget;
    tall->setMinimumSize(600, 2000);
    scroll->setWidget(tall);
    layout->addWidget(scroll);
    auto* tabs = new QTabWidget;
    tabs->addTab(new QWidget, "First");
    tabs->addTab(new QWidget, "Second");
    layout->addWidget(tabs);
    window->statusBar()->showMessage("Ready");
    return window;
}

// Polishing and painting are what make Qt evaluate the rules, so each kind has to be really drawn.
// The menu and the tooltip are windows of their own and do not appear in the main window's grab.
void show_everything(QMainWindow& window)
{
    window.show();
    // As a child of the window, the menu also inherits a sheet set on the window alone. It is
    // never popped up, hence the explicit polish here and its own grab below.
    QMenu menu(&window);
    menu.addAction("Action");
    menu.ensurePolished();
    // Passing the window lets the tooltip take its sheet too, which matters when the application
    // has none.
    QToolTip::showText(window.mapToGlobal(QPoint(10, 10)), "Tip", &window);
    QCoreApplication::processEvents();
    window.grab();
    menu.grab();
    QToolTip::hideText();
    QCoreApplication::processEvents();
}

TEST(ThemeParsing, BothSheetsApplyWithoutWarnings)
{
    for (const char* key : {"dark", "white"}) {
        SCOPED_TRACE(key);
        // Declared before any sheet is set, so it hears complaints from parsing, from painting and
        // from the teardown at the end of each block.
        WarningCapture capture;
        {
            // First way in: the sheet is on the application before the widgets exist. The window
            // is destroyed before the sheet is put back.
            AppSheet sheet(get_theme_qss(key));
            auto window = every_styled_kind();
            show_everything(*window);
        }
        {
            // Second way in: the widgets exist first and the sheet is set on their window, so Qt
            // parses it as a widget sheet and restyles a finished tree.
            auto window = every_styled_kind();
            window->setStyleSheet(get_theme_qss(key));
            show_everything(*window);
        }
        EXPECT_TRUE(capture.warnings().isEmpty()) << capture.warnings().join('\n').toStdString();
    }
}

// Keeps the check above honest: the capture does see Qt's complaint.
TEST(ThemeParsing, TheWarningCheckCatchesABrokenSheet)
{
    WarningCapture capture;
    {
        // The rule is never closed with a brace, which Qt's parser rejects.
        AppSheet sheet("QPushButton { color: #FFFFFF ");
        show_everything(*every_styled_kind());
    }
    const QString warnings = capture.warnings().join('\n');
    EXPECT_TRUE(warnings.contains("Could not parse")) << warnings.toStdString();
}

// ---- Widgets taking the sheets up ----

struct FontCase {
    const char* object_name;
    int pixel_size;
    int weight;
};

class ThemeFont : public testing::TestWithParam<FontCase> {};

TEST_P(ThemeFont, LabelsGetTheirSizeAndWeight)
{
    const FontCase c = GetParam();
    AppSheet sheet(get_theme_qss("dark"));
    QLabel label("Quorvantel");
    label.setObjectName(c.object_name);
    // Applies the sheet without showing the label. Before this call font() would not yet reflect
    // it.
    label.ensurePolished();
    // pixelSize() is -1 for a font sized in points, so this also proves that the sheet sets sizes
    // in pixels.
    EXPECT_EQ(label.font().pixelSize(), c.pixel_size);
    EXPECT_EQ(label.font().weight(), c.weight);
    // These are the families asked for, not the one the system resolved, so the check does not
    // depend on installed fonts. Testing both ends shows that the list arrived in order with its
    // fallback last.
    const QStringList families = label.font().families();
    ASSERT_FALSE(families.isEmpty());
    EXPECT_EQ(families.first(), "Google Sans");
    EXPECT_EQ(families.last(), "sans-serif");
}

INSTANTIATE_TEST_SUITE_P(Labels, ThemeFont,
                         testing::Values(FontCase{"", 13, QFont::Normal}, FontCase{"brandTitle", 15, 900},
                                         FontCase{"brandSub", 9, 700}, FontCase{"contextTitle", 16, 800},
                                         FontCase{"mutedBadge", 9, 700}));

TEST(ThemeSwitch, RestylesShownWidgetsAndDialogsOpenedLater)
{
    AppSheet sheet(get_theme_qss("dark"));
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* title = new QLabel("Cameras");
    title->setObjectName("contextTitle");
    auto* button = new QPushButton("Save");
    // The fixed size makes the sample point below meaningful: x = 60 is the middle of 120, and y =
    // 4 lies inside the border but above the caption, so the pixel is pure background.
    button->setFixedSize(120, 40);
    layout->addWidget(title);
    layout->addWidget(button);
    window.show();

    EXPECT_EQ(title->palette().color(title->foregroundRole()), QColor("#FFFFFF"));
    EXPECT_EQ(pixel(*button, 60, 4), QColor("#282C34"));

    // No repolish here: setting the application's sheet must by itself restyle widgets that are
    // already on screen.
    sheet.set(get_theme_qss("white"));
    EXPECT_EQ(title->palette().color(title->foregroundRole()), QColor("#0F172A"));
    EXPECT_EQ(pixel(*button, 60, 4), QColor("#FFFFFF"));

    // Created after the switch, so it must start out white rather than with the sheet in force
    // when the test began.
    QDialog dialog;
    auto* ok = new QPushButton("OK", &dialog);
    ok->setGeometry(10, 10, 120, 40);
    dialog.show();
    EXPECT_EQ(dialog.palette().color(QPalette::Window), QColor("#F8FAFC"));
    EXPECT_EQ(pixel(*ok, 60, 4), QColor("#FFFFFF"));

    // Switching back while the dialog is open shows that a second change reaches it too.
    sheet.set(get_theme_qss("dark"));
    EXPECT_EQ(dialog.palette().color(QPalette::Window), QColor("#21252B"));
    EXPECT_EQ(pixel(*ok, 60, 4), QColor("#282C34"));
}

// The active text has its own field because it equals the accent in the dark theme only; in the
// white one the accent is #2563EB and the text #1D4ED8.
struct ThemeCase {
    const char* key;
    const char* accent;
    const char* surface;
    const char* nav_active_text;
};

class ThemeLook : public testing::TestWithParam<ThemeCase> {};

TEST_P(ThemeLook, ActiveNavButtonShowsTheBarAndKeepsTextLeft)
{
    const ThemeCase c = GetParam();
    AppSheet sheet(get_theme_qss(c.key));
    QFrame sidebar;
    sidebar.setObjectName("sidebar");
    sidebar.resize(280, 60);
    QPushButton nav("Cameras", &sidebar);
    nav.setObjectName("navBtn");
    nav.setGeometry(10, 10, 260, 40);
    sidebar.show();

    // The property is a bool, yet it matches the quoted "true" in the selector because Qt compares
    // the value's string form.
    nav.setProperty("active", false);
    repolish(nav);
    const QImage idle = nav.grab().toImage();
    nav.setProperty("active", true);
    repolish(nav);
    const QImage active = nav.grab().toImage();

    EXPECT_NE(idle, active);
    // The bar runs down the left edge: x = 1 is inside it, and y = 20 is half of the button's
    // height of 40, away from the corners.
    EXPECT_EQ(active.pixelColor(1, 20), QColor(c.accent));
    EXPECT_NE(idle.pixelColor(1, 20), QColor(c.accent));
    EXPECT_EQ(nav.palette().color(QPalette::ButtonText), QColor(c.nav_active_text));

    // The label sits at the left: nothing but background on the right half.
    for (const QImage* image : {&idle, &active}) {
        // The button is 260 wide, so the background is sampled at x = 256. The scan covers x from
        // 4 to 255, which skips the bar and the far edge, and keeps the rightmost pixel that
        // differs. It must fall below 130; if nothing was drawn it stays at -1 and the first check
        // fails.
        const QColor background = image->pixelColor(image->width() - 4, 20);
        int rightmost = -1;
        for (int y = 0; y < image->height(); ++y)
            for (int x = 4; x < image->width() - 4; ++x)
                if (image->pixelColor(x, y) != background)
                    rightmost = std::max(rightmost, x);
        EXPECT_GT(rightmost, 4) << "no label drawn";
        EXPECT_LT(rightmost, image->width() / 2);
    }
}

TEST_P(ThemeLook, InlineSheetsOnCardChildrenWin)
{
    const ThemeCase c = GetParam();
    AppSheet sheet(get_theme_qss(c.key));
    QFrame card;
    card.setObjectName("cameraCard");
    card.resize(200, 120);
    QLabel pill("LIVE", &card);
    pill.setStyleSheet("background-color: #10B981; color: #FFFFFF; padding: 2px 8px;");
    pill.setGeometry(20, 20, 80, 24);
    card.show();

    // x = 2 lies within the pill's 8 px side padding, so no letter can cover it.
    EXPECT_EQ(pixel(pill, 2, 12), QColor("#10B981"));
    EXPECT_EQ(pill.palette().color(pill.foregroundRole()), QColor("#FFFFFF"));
    // The pill ends at x = 100, y = 44, so this point well below it shows the card's own surface,
    // untouched by the child's sheet.
    EXPECT_EQ(pixel(card, 100, 100), QColor(c.surface));
}

INSTANTIATE_TEST_SUITE_P(Themes, ThemeLook,
                         testing::Values(ThemeCase{"dark", "#61AFEF", "#282C34", "#61AFEF"},
                                         ThemeCase{"white", "#2563EB", "#FFFFFF", "#1D4ED8"}));

} // namespace
} // namespace qv::test
