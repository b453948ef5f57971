/*
 * Translates camera type words to kinds and back by walking one table from the top, so both
 * directions and the word list follow its order.
 */
#include "database/camera_source_kind.h"

#include "utils/text.h"

#include <array>

namespace qv {
namespace {

struct KindWord {
    std::string_view word;
    CameraSourceKind kind;
};

// The first word of each kind is the one written.
constexpr std::array<KindWord, 6> kWords{{
    {"rtsp", CameraSourceKind::Network},
    {"ip_camera", CameraSourceKind::Network},
    {"ip", CameraSourceKind::Network},
    {"webcam", CameraSourceKind::Webcam},
    {"file", CameraSourceKind::File},
    {"synthetic", CameraSourceKind::Synthetic},
}};

} // namespace

std::string_view camera_source_kind_text(CameraSourceKind kind)
{
    for (const KindWord& entry : kWords)
        if (entry.kind == kind)
            return entry.word;
    return kWords.back().word; // not reached: every kind has a word
}

// " IP_Camera " is trimmed and lowered to "ip_camera" and reads as Network. The table's words must
// therefore stay in lower case.
std::optional<CameraSourceKind> camera_source_kind_from_text(std::string_view text)
{
    const std::string word = lower_case(trimmed_view(text));
    for (const KindWord& entry : kWords)
        if (entry.word == word)
            return entry.kind;
    return std::nullopt;
}

// The views point at string literals, so they stay valid after the vector is gone.
std::vector<std::string_view> camera_source_kind_words(CameraSourceKind kind)
{
    std::vector<std::string_view> words;
    for (const KindWord& entry : kWords)
        if (entry.kind == kind)
            words.push_back(entry.word);
    return words;
}

} // namespace qv
