#pragma once
// Reads the fields of one JSON object and keeps the first reason to refuse it.

#include "protocol/payloads.h"

#include <string>

namespace qv::protocol {

class FieldReader {
public:
    explicit FieldReader(const Json& object);

    // A whole number within [low, high].
    void integer(const char* name, std::int64_t& out, std::int64_t low, std::int64_t high, bool required = true);
    // Text of at most max_chars characters, without U+0000.
    void text(const char* name, std::string& out, std::size_t max_chars, bool required = true);
    void day(const char* name, std::string& out);           // "YYYY-MM-DD"
    void time_of_day(const char* name, std::string& out);   // "HH:MM:SS"
    void instant(const char* name, std::string& out);       // format_instant's form, optional
    void time_zone(const char* name, std::string& out);     // optional

    bool ok() const { return reason_.empty(); }
    const std::string& reason() const { return reason_; }
    void refuse(const std::string& reason);

private:
    const Json* find(const char* name, bool required);

    const Json& object_;
    std::string reason_;
};

} // namespace qv::protocol
