#include "utils/text.h"

#include <gtest/gtest.h>

namespace {

TEST(Text, TrimsAndChangesCaseOfAsciiLettersOnly)
{
    const struct {
        const char* text;
        const char* trimmed;
        const char* lower;
        const char* upper;
    } cases[] = {
        {"", "", "", ""},
        {" \t\r\n\f\v", "", " \t\r\n\f\v", " \t\r\n\f\v"},
        {"  IP_Camera \n", "IP_Camera", "  ip_camera \n", "  IP_CAMERA \n"},
        {"Break Room", "Break Room", "break room", "BREAK ROOM"},
        // UTF-8 bytes (here "Zoné ° Ü") pass through unchanged.
        {"Zon\xC3\xA9 \xC2\xB0 \xC3\x9C", "Zon\xC3\xA9 \xC2\xB0 \xC3\x9C", "zon\xC3\xA9 \xC2\xB0 \xC3\x9C",
         "ZON\xC3\xA9 \xC2\xB0 \xC3\x9C"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(qv::trimmed(c.text), c.trimmed) << c.text;
        EXPECT_EQ(qv::trimmed_view(c.text), c.trimmed) << c.text;
        EXPECT_EQ(qv::lower_case(c.text), c.lower) << c.text;
        EXPECT_EQ(qv::upper_case(c.text), c.upper) << c.text;
    }
}

TEST(Text, PercentEncodingKeepsOnlyUnreservedBytesAndDecodesBack)
{
    const struct {
        const char* plain;
        const char* encoded;
    } cases[] = {
        {"", ""},
        {"Az09-._~", "Az09-._~"},
        {"p@ss:w/rd?#&=+ %", "p%40ss%3Aw%2Frd%3F%23%26%3D%2B%20%25"},
        {"pä", "p%C3%A4"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(qv::percent_encoded(c.plain), c.encoded) << c.plain;
        EXPECT_EQ(qv::percent_decoded(c.encoded), c.plain) << c.encoded;
    }
    // What is not a valid escape stays as it is.
    EXPECT_EQ(qv::percent_decoded("100%"), "100%");
    EXPECT_EQ(qv::percent_decoded("%zz%4"), "%zz%4");
    EXPECT_EQ(qv::percent_decoded("%4a%4A"), "JJ");
}

} // namespace
