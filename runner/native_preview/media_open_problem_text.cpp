/*
 * Turns the reason a video would not open into the error code and the sentence the user reads. The
 * export and the flat preview each have a table of their own over the same problems, and the codes
 * differ: a damaged file is "decode_failed" for an export but "decoder_unavailable" for the flat
 * preview. Neither function opens the file or keeps state, so either can run after the reader has
 * given up.
 */
#include "native_preview/media_open_problem_text.h"

namespace orvelle::runner {

namespace {

// Taken from the reader's own limit, so both messages follow when that limit changes.
const std::string kSideLimit = std::to_string(VideoSourceReader::kMaxPictureSide);

}  // namespace

MediaOpenError ExportOpenError(VideoOpenProblem problem, const std::string& source) {
    switch (problem) {
        case VideoOpenProblem::missing:
            return {"missing_source", "Native export source for " + source + " does not exist."};
        case VideoOpenProblem::notRegularFile:
            return {"missing_source", "Native export source for " + source + " is not a regular file."};
        case VideoOpenProblem::notVideo:
            return {"decode_unavailable", "No video stream for " + source + " was found in the file."};
        case VideoOpenProblem::damaged:
            return {"decode_failed", "The file of " + source + " is damaged and cannot be decoded."};
        case VideoOpenProblem::tooLarge:
            return {"decode_unavailable",
                    "The picture of " + source + " is larger than " + kSideLimit + " pixels a side."};
        // An export also refuses a reader that opened without the GPU, so `none` needs an answer
        // here as well.
        case VideoOpenProblem::none:
        case VideoOpenProblem::noDecoder:
            break;
    }
    return {"decode_unavailable", "This Linux system cannot hardware-decode " + source + "."};
}

MediaOpenError FlatPreviewOpenError(VideoOpenProblem problem) {
    switch (problem) {
        case VideoOpenProblem::missing:
            return {"missing_file", "Native flat preview source does not exist."};
        case VideoOpenProblem::notRegularFile:
            return {"missing_file", "Native flat preview source is not a regular file."};
        case VideoOpenProblem::notVideo:
            return {"decoder_unavailable", "No video stream was found in this file."};
        case VideoOpenProblem::damaged:
            return {"decoder_unavailable", "This video is damaged and cannot be decoded."};
        case VideoOpenProblem::tooLarge:
            return {"decoder_unavailable", "This video's picture is larger than " + kSideLimit + " pixels a side."};
        case VideoOpenProblem::none:
        case VideoOpenProblem::noDecoder:
            break;
    }
    return {"decoder_unavailable", "Linux could not decode this video through FFmpeg's decoders."};
}

}  // namespace orvelle::runner
