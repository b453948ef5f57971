/*
 * Checks a JSON object field by field and copies out only values that pass. Every check goes
 * through find, which yields nothing once a reason is recorded, so a caller can ask for its fields
 * in a row and test ok() once at the end; the reason kept is that of the first failure. The reader
 * refers to the object without copying it, so the object must outlive the reader. After a refusal
 * the outputs may be partly filled.
 */
#include "protocol/field_reader.h"

#include "protocol/instant.h"

#include <chrono>

namespace qv::protocol {

namespace {

// Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx): "é" is the two bytes C3 A9
// and counts once.
std::size_t utf8_characters(const std::string& text)
{
    std::size_t count = 0;
    for (const char c : text)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80)
            ++count;
    return count;
}

// Does no bounds check: callers test the text's size first and rely on && to stop before this
// call.
bool all_digits(const std::string& text, std::size_t from, std::size_t count)
{
    for (std::size_t i = from; i < from + count; ++i)
        if (text[i] < '0' || text[i] > '9')
            return false;
    return true;
}

} // namespace

FieldReader::FieldReader(const Json& object) : object_(object)
{
    if (!object.is_object())
        reason_ = "the payload is not a JSON object";
}

void FieldReader::refuse(const std::string& reason)
{
    if (reason_.empty())
        reason_ = reason;
}

const Json* FieldReader::find(const char* name, bool required)
{
    if (!ok())
        return nullptr;
    const auto found = object_.find(name);
    // An explicit null counts as absent: refused when required, otherwise skipped, with the output
    // keeping its earlier value.
    if (found == object_.end() || found->is_null()) {
        if (required)
            refuse(std::string(name) + " is missing");
        return nullptr;
    }
    return &*found;
}

void FieldReader::integer(const char* name, std::int64_t& out, std::int64_t low, std::int64_t high, bool required)
{
    const Json* value = find(name, required);
    if (!value)
        return;
    // The unsigned test comes before the signed reads because get<std::int64_t> would wrap
    // 18446744073709551615 to -1. It converts high to unsigned, so high must not be negative. A
    // number written as 5.0 is a float and is refused.
    const bool in_range = value->is_number_integer() &&
                          !(value->is_number_unsigned() && value->get<std::uint64_t>() > std::uint64_t(high)) &&
                          value->get<std::int64_t>() >= low && value->get<std::int64_t>() <= high;
    if (!in_range) {
        refuse(std::string(name) + " must be a whole number from " + std::to_string(low) + " to " +
               std::to_string(high));
        return;
    }
    out = value->get<std::int64_t>();
}

void FieldReader::text(const char* name, std::string& out, std::size_t max_chars, bool required)
{
    const Json* value = find(name, required);
    if (!value)
        return;
    if (!value->is_string()) {
        refuse(std::string(name) + " must be a text");
        return;
    }
    const auto& text = value->get_ref<const std::string&>();
    if (text.find('\0') != std::string::npos) {
        refuse(std::string(name) + " holds the character U+0000");
        return;
    }
    if (utf8_characters(text) > max_chars) {
        refuse(std::string(name) + " is longer than " + std::to_string(max_chars) + " characters");
        return;
    }
    out = text;
}

void FieldReader::day(const char* name, std::string& out)
{
    std::string text_value;
    text(name, text_value, 10);
    if (!ok())
        return;
    // The size is tested in bytes although text() capped the length: a shorter text passes that
    // cap, and ten characters can take more than ten bytes. Only a text of the right shape reaches
    // stoi. 2026-02-30 has the shape but fails ok().
    const bool shaped = text_value.size() == 10 && text_value[4] == '-' && text_value[7] == '-' &&
                        all_digits(text_value, 0, 4) && all_digits(text_value, 5, 2) && all_digits(text_value, 8, 2);
    if (!shaped || !std::chrono::year_month_day{std::chrono::year(std::stoi(text_value.substr(0, 4))),
                                                std::chrono::month(unsigned(std::stoi(text_value.substr(5, 2)))),
                                                std::chrono::day(unsigned(std::stoi(text_value.substr(8, 2))))}
                        .ok()) {
        refuse(std::string(name) + " must be a day such as 2026-01-31");
        return;
    }
    out = text_value;
}

void FieldReader::time_of_day(const char* name, std::string& out)
{
    std::string text_value;
    text(name, text_value, 8);
    if (!ok())
        return;
    const bool shaped = text_value.size() == 8 && text_value[2] == ':' && text_value[5] == ':' &&
                        all_digits(text_value, 0, 2) && all_digits(text_value, 3, 2) && all_digits(text_value, 6, 2);
    // The shape test must come first, as it guarantees digits for stoi. 24:00:00 and the leap
    // second 23:59:60 are refused.
    if (!shaped || std::stoi(text_value.substr(0, 2)) > 23 || std::stoi(text_value.substr(3, 2)) > 59 ||
        std::stoi(text_value.substr(6, 2)) > 59) {
        refuse(std::string(name) + " must be a time of day such as 08:15:00");
        return;
    }
    out = text_value;
}

void FieldReader::instant(const char* name, std::string& out)
{
    std::string text_value;
    text(name, text_value, 40, false);
    // Missing, null and empty all leave out unchanged without a refusal; to_json writes an unset
    // moment as an empty text, so that form must read back. A moment that parses is kept as it was
    // sent, not reformatted.
    if (!ok() || text_value.empty())
        return;
    if (!parse_instant(text_value)) {
        refuse(std::string(name) + " must be a moment such as 2026-01-31T08:15:00.000+01:00");
        return;
    }
    out = text_value;
}

void FieldReader::time_zone(const char* name, std::string& out)
{
    std::string text_value;
    text(name, text_value, 64, false);
    if (!ok() || text_value.empty())
        return;
    if (!plausible_time_zone(text_value)) {
        refuse(std::string(name) + " must be a time zone name such as Europe/Berlin");
        return;
    }
    out = text_value;
}

} // namespace qv::protocol
