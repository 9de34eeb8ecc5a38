/*
 * Classifies paths by their text alone, without opening a file. The audio test looks up everything
 * after the last dot in a list, while the video tests compare suffixes that include the dot; both
 * lower-case the text first. The lists overlap, so "clip.MP4" passes all three tests.
 */
#include "core/media_path_kinds.h"

#include <algorithm>
#include <array>
#include <string>

namespace orvelle {

namespace {

constexpr std::array<std::string_view, 13> kAudioExtensions{"wav", "aiff", "aif", "flac", "mp3",  "aac", "m4a",
                                                            "mp4", "mov",  "ogg", "oga",  "opus", "webm"};
constexpr std::array<std::string_view, 5> kVideoEndings{".mp4", ".mov", ".m4v", ".insv", ".360"};

std::string lowerAscii(std::string_view text) {
    std::string lower(text);
    // Changes A to Z only, whatever the locale, so the bytes of multi-byte UTF-8 characters pass
    // through unaltered.
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); });
    return lower;
}

bool endsWithAny(std::string_view path, const auto& endings) {
    const std::string lower = lowerAscii(path);
    return std::any_of(endings.begin(), endings.end(),
                       [&lower](std::string_view ending) { return lower.ends_with(ending); });
}

}  // namespace

bool isSupportedAudioPath(std::string_view path) {
    const std::size_t dot = path.rfind('.');
    if (dot == std::string_view::npos) {
        return false;
    }
    // A path that ends with the dot leaves an empty text, which equals no entry.
    const std::string extension = lowerAscii(path.substr(dot + 1));
    return std::find(kAudioExtensions.begin(), kAudioExtensions.end(), extension) != kAudioExtensions.end();
}

bool isSupportedVideoPath(std::string_view path) {
    return endsWithAny(path, kVideoEndings);
}

bool isMp4OrMovPath(std::string_view path) {
    return endsWithAny(path, std::array<std::string_view, 2>{".mp4", ".mov"});
}

}  // namespace orvelle
