// The one parser for stored true/false and numbers, and typed reads of the
// registry's keys over a settings store.

#include "settings/setting_values.h"
#include "utils/settings_source.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <stdexcept>
#include <string>

namespace qv {
namespace {

// A store held in memory. A test fills values directly, and a key without an entry stands for a
// setting with no row.
class MapSettings : public SettingsSource {
public:
    std::string get_setting(const std::string& key, const std::string& default_value) override
    {
        // Checked before the lookup, so with failing set even a key that has no value throws
        // instead of giving its default.
        if (failing)
            throw std::runtime_error("database is locked");
        const auto found = values.find(key);
        return found == values.end() ? default_value : found->second;
    }
    std::map<std::string, std::string> values;
    bool failing = false;
};

TEST(SettingValues, OnlyTrueInAnyLetterCaseIsTrue)
{
    const struct {
        const char* text;
        bool expected;
    } cases[] = {{"true", true}, {"TRUE", true}, {"True", true}, {"false", false}, {"1", false},
                 {"yes", false}, {"", false},    {" true", false}, {"truex", false}};
    for (const auto& c : cases)
        EXPECT_EQ(parse_flag(c.text), c.expected) << '"' << c.text << '"';
}

TEST(SettingValues, NumbersFillTheWholeText)
{
    // The two parsers differ on purpose: 4.0 is a number but not a whole one, because parse_whole
    // refuses a decimal point even when the fraction is zero. Twenty nines fit a double, rounded
    // to 1e20, but exceed the long long limit of about 9.2e18, so only parse_number accepts them.
    const struct {
        const char* text;
        std::optional<double> number;
        std::optional<long long> whole;
    } cases[] = {
        {"42", 42.0, 42},           {" 50 ", 50.0, 50},       {"+7", 7.0, 7},       {"-3", -3.0, -3},
        {"0.56", 0.56, std::nullopt}, {"4.0", 4.0, std::nullopt}, {"80.5", 80.5, std::nullopt},
        {"", std::nullopt, std::nullopt}, {"loud", std::nullopt, std::nullopt}, {"120ms", std::nullopt, std::nullopt},
        {"nan", std::nullopt, std::nullopt}, {"inf", std::nullopt, std::nullopt},
        {"99999999999999999999", 1e20, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parse_number(c.text), c.number);
        EXPECT_EQ(parse_whole(c.text), c.whole);
    }
}

TEST(SettingValues, TypedReadsGiveTheDefaultForMissingUnreadableOrOutOfRangeValues)
{
    MapSettings settings;
    EXPECT_EQ(read_whole(settings, setting::kBeepVolume), 100); // no row
    EXPECT_DOUBLE_EQ(read_number(settings, setting::kCosineThreshold), 0.5);
    EXPECT_TRUE(read_flag(settings, setting::kBeepEnabled));
    EXPECT_EQ(read_text(settings, setting::kBeepPitchPreset), "crisp");

    // Both ends of the range, 0.2 and 0.9, are accepted. A value beyond them is not pulled to the
    // nearest end: 0.95 reads as the default 0.5, just as unreadable text does.
    const struct {
        const char* stored;
        double expected;
    } thresholds[] = {{"0.56", 0.56}, {" 0.2 ", 0.2}, {"0.9", 0.9}, {"0.95", 0.5}, {"0.1", 0.5}, {"high", 0.5}};
    for (const auto& c : thresholds) {
        SCOPED_TRACE(c.stored);
        settings.values["cosine_threshold"] = c.stored;
        EXPECT_DOUBLE_EQ(read_number(settings, setting::kCosineThreshold), c.expected);
    }
    // The text 5 is a good whole number, so it is the key's range that refuses it. valid_whole
    // reports that as no value, where read_whole puts the default 100 in its place.
    settings.values["beep_volume"] = "5";
    EXPECT_EQ(valid_whole(settings, setting::kBeepVolume), std::nullopt);
    EXPECT_EQ(read_whole(settings, setting::kBeepVolume), 100);
    settings.values["beep_volume"] = " 50 ";
    EXPECT_EQ(read_whole(settings, setting::kBeepVolume), 50);

    settings.failing = true; // the store's own failure is the caller's to handle
    EXPECT_THROW(read_whole(settings, setting::kBeepVolume), std::runtime_error);
}

TEST(SettingValues, WrittenNumbersAreClampedIntoTheKeysRange)
{
    // Writing clamps where reading falls back to the default: 150 becomes 100 here. A whole key
    // also rounds, so 49.6 is written as 50.
    EXPECT_EQ(number_text(setting::kBeepVolume, 150), "100");
    EXPECT_EQ(number_text(setting::kBeepVolume, 49.6), "50");
    EXPECT_EQ(number_text(setting::kCosineThreshold, 0.56), "0.56");
    EXPECT_EQ(number_text(setting::kCosineThreshold, 0.05), "0.2");
    // The text of this key keeps one decimal place, so the lower end is written as 1.0 and not as
    // 1.
    EXPECT_EQ(number_text(setting::kShiftHalfDayHours, 0.5), "1.0");
    EXPECT_EQ(number_text(setting::kShiftGracePeriodMins, -5), "0");
    // NaN compares false with both ends of a range, so a plain comparison would let it through to
    // the store.
    EXPECT_EQ(number_text(setting::kStorageMaxQuotaPct, std::numeric_limits<double>::quiet_NaN()), "95.0");
    EXPECT_EQ(flag_text(true), "true");
    EXPECT_EQ(flag_text(false), "false");
}

} // namespace
} // namespace qv
