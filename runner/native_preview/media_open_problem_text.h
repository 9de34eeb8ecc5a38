#pragma once

#include <string>

#include "media/video_source_reader.h"

// The error a failed open of a user's video answers with, told apart by what is wrong with the
// file (missing, not a regular file, not a video, damaged, too large, no decoder), so the user is
// never told to mend the wrong thing.

namespace orvelle::runner {

struct MediaOpenError {
    std::string code;
    std::string message;
};

// An export source: `source` names the stream in the message ("the Insta360 front lens", ...).
MediaOpenError ExportOpenError(VideoOpenProblem problem, const std::string& source);

// The flat preview's source.
MediaOpenError FlatPreviewOpenError(VideoOpenProblem problem);

}  // namespace orvelle::runner
