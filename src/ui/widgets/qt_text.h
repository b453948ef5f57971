#pragma once
// Display text from the sector-mode table (string views of UTF-8 literals).

#include <QString>

#include <string_view>

namespace qv {

inline QString to_qstring(std::string_view value)
{
    return QString::fromUtf8(value.data(), static_cast<qsizetype>(value.size()));
}

} // namespace qv
