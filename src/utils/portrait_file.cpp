/*
 * Builds portrait file names from a person's code and stores pictures under them, either from
 * bytes in memory or by copying a file. Both ways try numbered candidate names in turn and let the
 * creating call itself refuse a taken one, so no separate check can go stale in between. Failures
 * come back as an empty optional.
 */
#include "utils/portrait_file.h"

#include <QDateTime>
#include <QFileInfo>
#include <QString>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <system_error>

namespace qv {

namespace fs = std::filesystem;

namespace {

// Limits the code's part only. The longest portrait name is 100 + 1 + 20 digits and sign + 11 for
// the extension, 132 bytes, which leaves room for "_1000" under the usual 255.
constexpr std::size_t kMaxStemCharacters = 100;
constexpr int kMaxNameAttempts = 1000;

bool is_plain(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// Works byte by byte, so a two-byte UTF-8 letter becomes two underscores: "Zoë-7" lowered gives
// "zo___7". The result is pure ASCII and can be cut at any length. Different codes may collapse
// into one name; the numbered candidates keep their files apart.
std::string sanitised(const std::string& text, bool lower)
{
    std::string out;
    out.reserve(text.size());
    for (const unsigned char c : text) {
        if (is_plain(c))
            out += lower && c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : static_cast<char>(c);
        else
            out += '_';
    }
    return out;
}

std::string extension_of(const fs::path& source)
{
    const std::string raw = source.extension().string();
    // Covers both no extension and a lone dot, as in "photo.".
    if (raw.size() <= 1)
        return ".jpg";
    std::string clean = sanitised(raw.substr(1), false);
    if (clean.size() > 10)
        clean.resize(10);
    return "." + clean;
}

std::string sanitised_stem(const std::string& code)
{
    std::string stem = sanitised(code, true);
    if (stem.size() > kMaxStemCharacters)
        stem.resize(kMaxStemCharacters);
    return stem;
}

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

// The n-th candidate name: "stem.ext", then "stem_2.ext", "stem_3.ext", ...
fs::path candidate(const fs::path& folder, const fs::path& first, int attempt)
{
    if (attempt == 1)
        return folder / first;
    return folder / (first.stem().string() + "_" + std::to_string(attempt) + first.extension().string());
}

} // namespace

std::string calibrated_portrait_name(const std::string& code, long long seconds)
{
    return sanitised_stem(code) + "_calibrated_" + std::to_string(seconds) + ".jpg";
}

std::optional<fs::path> write_new_file_into(const fs::path& folder, const std::string& name,
                                            const std::vector<unsigned char>& bytes)
{
    // The error is not examined: if the folder is still missing, the fopen below fails and ends
    // the attempt.
    std::error_code ec;
    fs::create_directories(folder, ec);
    for (int attempt = 1; attempt <= kMaxNameAttempts; ++attempt) {
        const fs::path target = candidate(folder, name, attempt);
        // "x": exclusive creation, so an existing file (someone's portrait) is never replaced.
        std::unique_ptr<std::FILE, FileCloser> file(std::fopen(target.c_str(), "wbx"));
        if (!file) {
            // Only a taken name is worth another try; other errors, such as a full disk, would
            // recur under the next name.
            if (errno == EEXIST)
                continue;
            return std::nullopt;
        }
        const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file.get()) == bytes.size();
        // release() gives up ownership first, otherwise the deleter would close the same file a
        // second time.
        const bool closed = std::fclose(file.release()) == 0; // a failed close may mean lost data
        if (written && closed)
            return target;
        // Removes the incomplete picture; exclusive creation guarantees that it is this call's own
        // file.
        fs::remove(target, ec);
        return std::nullopt;
    }
    return std::nullopt;
}

std::string portrait_file_name(const std::string& code, const fs::path& source, long long modified_seconds)
{
    return sanitised_stem(code) + "_" + std::to_string(modified_seconds) + extension_of(source);
}

// Resolves links and ".." in both paths before comparing, and accepts only the immediate parent,
// so a file in a subfolder gives false. The file itself need not exist; a path that cannot be
// resolved gives false.
bool is_inside_folder(const fs::path& path, const fs::path& folder)
{
    std::error_code ec;
    const fs::path file = fs::weakly_canonical(path, ec);
    if (ec)
        return false;
    const fs::path dir = fs::weakly_canonical(folder, ec);
    if (ec)
        return false;
    return file.parent_path() == dir;
}

std::optional<fs::path> copy_portrait_into(const fs::path& source, const fs::path& folder, const std::string& code)
{
    std::error_code ec;
    fs::create_directories(folder, ec);
    const QFileInfo info(QString::fromStdString(source.string()));
    if (!info.isFile())
        return std::nullopt;
    const std::string name = portrait_file_name(code, source, info.lastModified().toSecsSinceEpoch());
    for (int attempt = 1; attempt <= kMaxNameAttempts; ++attempt) {
        const fs::path target = candidate(folder, name, attempt);
        // copy_options::none refuses an existing target: nobody's file is overwritten.
        if (fs::copy_file(source, target, fs::copy_options::none, ec))
            return target;
        if (ec != std::errc::file_exists && !fs::exists(target))
            return std::nullopt;
    }
    return std::nullopt;
}

} // namespace qv
