/*
 * Keys each line by the file's path alone, so a repeat with another component or reason stays
 * silent too.
 */
#include "storage/foreign_file_log.h"

#include "utils/log.h"

#include <string>

namespace qv {

bool log_foreign_file_once(std::string_view component, const std::filesystem::path& path, std::string_view reason)
{
    return log_line_once("foreign file " + path.string(), component,
                         "Leaving " + path.string() + " alone: " + std::string(reason));
}

} // namespace qv
