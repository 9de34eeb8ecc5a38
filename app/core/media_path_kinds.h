#pragma once

#include <string_view>

namespace orvelle {

// The text after the last '.' of the whole path, lower-cased, is an audio extension (wav, aiff,
// aif, flac, mp3, aac, m4a, mp4, mov, ogg, oga, opus, webm). A dot that only a folder name holds
// leaves a separator in that text, so such a path is not audio.
bool isSupportedAudioPath(std::string_view path);

// The lower-cased path ends with ".mp4", ".mov", ".m4v", ".insv" or ".360".
bool isSupportedVideoPath(std::string_view path);

// The lower-cased path ends with ".mp4" or ".mov": the containers that may hold sound alone.
bool isMp4OrMovPath(std::string_view path);

}  // namespace orvelle
