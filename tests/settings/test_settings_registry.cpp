// The registry is the one list of keys: names are unique, every default reads
// as its kind and lies in its range, and retired keys point at current ones.

#include "settings/setting_values.h"
#include "settings/settings_registry.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace qv {
namespace {

TEST(SettingsRegistry, KeysAreUniqueAndFoundByName)
{
    std::set<std::string> names;
    // insert() reports false in second when the name is already in the set, which is how a
    // duplicate shows. The lookup is compared by address: it must return the registry's own
    // object, not an equal one.
    for (const SettingKey* key : all_settings()) {
        EXPECT_TRUE(names.insert(key->name).second) << key->name;
        EXPECT_EQ(find_setting(key->name), key);
    }
    EXPECT_EQ(find_setting("no_such_key"), nullptr);
    // A retired name must not be found as a current key, while its successor must be. The address
    // comparison holds only if successor refers to the registered key itself.
    for (const RetiredSetting& retired : retired_settings()) {
        EXPECT_EQ(find_setting(retired.name), nullptr) << retired.name << " is retired";
        EXPECT_EQ(find_setting(retired.successor.name), &retired.successor);
    }
}

TEST(SettingsRegistry, EveryDefaultReadsAsItsKindWithinItsRange)
{
    for (const SettingKey* key : all_settings()) {
        SCOPED_TRACE(key->name);
        // Held as a std::string so that the comparisons below look at the characters and not at
        // pointers.
        const std::string text = key->default_text;
        switch (key->kind) {
        case SettingKind::Flag:
            EXPECT_TRUE(text == "true" || text == "false");
            break;
        case SettingKind::Whole: {
            const auto value = parse_whole(text);
            // Stops before the value is dereferenced. An ASSERT leaves the whole test, so the keys
            // after a failing one are not looked at.
            ASSERT_TRUE(value.has_value());
            EXPECT_GE(*value, key->min);
            EXPECT_LE(*value, key->max);
            break;
        }
        case SettingKind::Decimal: {
            const auto value = parse_number(text);
            ASSERT_TRUE(value.has_value());
            EXPECT_GE(*value, key->min);
            EXPECT_LE(*value, key->max);
            break;
        }
        // Checks the shape: five characters with a colon in the middle, as in 08:30.
        case SettingKind::TimeOfDay:
            EXPECT_EQ(text.size(), 5u);
            EXPECT_EQ(text[2], ':');
            break;
        case SettingKind::Text:
            break;
        }
    }
}

TEST(SettingsRegistry, TheSettledDefaultsAreThoseThePagesShow)
{
    // STREQ compares the characters of the C strings, where EQ would compare their addresses.
    EXPECT_STREQ(setting::kBeepPitchPreset.default_text, "crisp");
    EXPECT_STREQ(setting::kBeepVolume.default_text, "100");
    EXPECT_STREQ(setting::kBeepDurationMs.default_text, "120");
    EXPECT_STREQ(setting::kGazeCheckoutSeconds.default_text, "4");
    EXPECT_STREQ(setting::kGeminiModel.default_text, "gemini-3.5-flash-lite");
    EXPECT_EQ(setting::kAdminPin.at_rest, SettingAtRest::Hashed);
    for (const SettingKey* sealed : {&setting::kGeminiApiKey, &setting::kCloudApiKey, &setting::kPtzFallbackPassword})
        EXPECT_EQ(sealed->at_rest, SettingAtRest::Sealed) << sealed->name;
}

} // namespace
} // namespace qv
