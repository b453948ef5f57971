#include "utils/time_format.h"

#include <gtest/gtest.h>

#include <ostream>

namespace {

TEST(FormatSeconds, ShowsOnlyTheLargestNonZeroUnitAndBelow)
{
    const struct {
        std::int64_t seconds;
        const char* expected;
    } cases[] = {
        {0, "0s"},
        {9, "9s"},
        {59, "59s"},
        {60, "1m 00s"},
        {61, "1m 01s"},
        {309, "5m 09s"},
        {3599, "59m 59s"},
        {3600, "1h 00m 00s"},
        {7509, "2h 05m 09s"},
        {360000, "100h 00m 00s"}, // hours are not wrapped into days
        {-5, "0s"},               // clock skew never shows a negative duration
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seconds);
        EXPECT_EQ(qv::format_seconds(c.seconds), c.expected);
    }
}

struct DisplayCase {
    const char* value;
    const char* format;
    bool seconds;
    const char* expected;
};

void PrintTo(const DisplayCase& c, std::ostream* os)
{
    *os << '"' << c.value << "\" as " << c.format << (c.seconds ? " with seconds" : "");
}

class FormatTimeDisplay : public testing::TestWithParam<DisplayCase> {};

TEST_P(FormatTimeDisplay, MatchesExpectedText)
{
    const DisplayCase& c = GetParam();
    EXPECT_EQ(qv::format_time_display(c.value, c.format, c.seconds), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Placeholders, FormatTimeDisplay,
                         testing::Values(DisplayCase{"", "12h", false, "—"}, DisplayCase{"   ", "24h", false, "—"},
                                         DisplayCase{"—", "12h", false, "—"}, DisplayCase{"-", "24h", true, "—"},
                                         DisplayCase{"Offline", "12h", false, "—"},
                                         DisplayCase{"Not Sighted", "24h", false, "—"}));

INSTANTIATE_TEST_SUITE_P(
    TwelveHourClock, FormatTimeDisplay,
    testing::Values(
        DisplayCase{"14:30:25", "12h", false, "02:30 PM"}, DisplayCase{"14:30:25", "12h", true, "02:30:25 PM"},
        DisplayCase{"00:05", "12h", false, "12:05 AM"}, DisplayCase{"12:00:00", "12h", false, "12:00 PM"},
        DisplayCase{"11:59:59", "12", true, "11:59:59 AM"}, DisplayCase{"23:01", "12-hour", false, "11:01 PM"},
        DisplayCase{"23:01", "12-HOUR", false, "11:01 PM"}, // format compared in lower case
        DisplayCase{"9:5", "12h", false, "09:05 AM"},       // single digits are padded
        DisplayCase{"14", "12h", false, "02:00 PM"},        // missing minutes and seconds are 0
        DisplayCase{"2026-11-07 14:30:00", "12h", false, "02:30 PM"},
        DisplayCase{"2026-11-07T06:07:08", "12h", true, "06:07:08 AM"},
        // An AM/PM text is already in the requested clock: returned as is (trimmed).
        DisplayCase{"  2:30 pm ", "12h", false, "2:30 pm"}, DisplayCase{"02:30:25 PM", "12h", false, "02:30:25 PM"}));

INSTANTIATE_TEST_SUITE_P(
    TwentyFourHourClock, FormatTimeDisplay,
    testing::Values(DisplayCase{"14:30:25", "24h", false, "14:30"}, DisplayCase{"14:30:25", "24h", true, "14:30:25"},
                    DisplayCase{"2026-11-07 14:30:00", "24h", false, "14:30"},
                    DisplayCase{"2026-11-07T14:30:05", "24h", true, "14:30:05"},
                    DisplayCase{"02:30 PM", "24h", false, "14:30"}, DisplayCase{"2:30:15 pm", "24h", true, "14:30:15"},
                    DisplayCase{"12:05 AM", "24h", false, "00:05"}, DisplayCase{"12:05 PM", "24h", false, "12:05"},
                    // Any format other than the 12-hour ones means the 24-hour clock.
                    DisplayCase{"07:08:09", "", true, "07:08:09"}, DisplayCase{"07:08:09", "HH:mm", false, "07:08"}));

INSTANTIATE_TEST_SUITE_P(
    TextThatIsNoTime, FormatTimeDisplay,
    testing::Values(DisplayCase{"Checkout Point", "12h", false, "Checkout Point"},
                    DisplayCase{"Tomorrow", "24h", false, "Tomorrow"}, // a "T" but no time after it
                    DisplayCase{"2026-11-07", "24h", false, "2026-11-07"}, DisplayCase{"25:00", "24h", false, "25:00"},
                    DisplayCase{"10:75", "12h", false, "10:75"}, DisplayCase{"1:2:3:4", "24h", false, "1:2:3:4"},
                    DisplayCase{"14:", "24h", false, "14:"},
                    DisplayCase{"13:30 PM", "24h", false, "13:30 PM"},             // no 13 o'clock in the afternoon
                    DisplayCase{"Spam", "24h", false, "Spam"},                     // "AM" inside a word is no period
                    DisplayCase{" Lunch break ", "24h", false, " Lunch break "})); // untouched, blanks kept

TEST(FormatTimeDisplayValues, DateTimeAndTimeUseTheirClockFields)
{
    const QTime afternoon(14, 30, 25);
    const QDateTime evening(QDate(2026, 11, 7), QTime(0, 5, 9));
    EXPECT_EQ(qv::format_time_display(afternoon, "12h"), "02:30 PM");
    EXPECT_EQ(qv::format_time_display(afternoon, "24h", true), "14:30:25");
    EXPECT_EQ(qv::format_time_display(evening, "12h", true), "12:05:09 AM");
    EXPECT_EQ(qv::format_time_display(evening, "24h"), "00:05");
}

TEST(FormatTimeDisplayValues, InvalidDateTimeAndTimeCountAsAbsent)
{
    EXPECT_EQ(qv::format_time_display(QTime()), "—");
    EXPECT_EQ(qv::format_time_display(QDateTime()), "—");
}

TEST(ParseTimeOfDay, ReadsOneToThreeWholeNumbersWithinClockRanges)
{
    EXPECT_EQ(qv::parse_time_of_day("09:00:00"), QTime(9, 0, 0));
    EXPECT_EQ(qv::parse_time_of_day(" 17:05 "), QTime(17, 5, 0));
    EXPECT_EQ(qv::parse_time_of_day("23:59:59"), QTime(23, 59, 59));
    for (const char* text : {"", "24:00:00", "12:60", "12:00:60", "-1:00", "+9:00", "9.5:00", "ab:cd", "12::00"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(qv::parse_time_of_day(text).has_value());
    }
}

} // namespace
