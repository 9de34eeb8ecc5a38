#pragma once

#include <string>

// Opens a media file the user picked, for the in-process decoders. The file is outside bytes: it is
// opened only as a local file (never as a URL, a playlist or a list of other files), and libav's
// own messages, which would reach stderr from decoder threads, are silenced.

struct AVFormatContext;

namespace orvelle::runner {

// Null when the path is empty, holds a NUL, or is not a readable media file of a known container.
AVFormatContext* OpenLocalMediaInput(const std::string& path);

}  // namespace orvelle::runner
