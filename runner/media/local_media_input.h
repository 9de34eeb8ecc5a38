#pragma once

#include <string>

// Opens a media file the user picked, for the in-process decoders. The file is outside bytes: it is
// opened only as a local file (never as a URL, a playlist or a list of other files), and libav's
// own messages, which would reach stderr from decoder threads, are silenced.

#include <cstdint>

struct AVFormatContext;
struct AVCodecContext;
struct AVIOInterruptCB;

namespace orvelle::runner {

// Silences libav's own messages for the whole process (decoders and encoders log from their own
// threads, and the user never reads stderr); the first call does it.
void QuietLibavMessages();

// 0 when `path` names a regular file that can be opened for reading; else libav's code of why not
// (AVERROR(ENOENT) missing, AVERROR(EISDIR) a folder, AVERROR(ENODEV) a FIFO, socket or device,
// AVERROR(EINVAL) an empty path or one holding a NUL). Never blocks: a FIFO is not waited on.
int LocalMediaFileError(const std::string& path);

// Null when the path is empty, holds a NUL, is not a regular file (checked first, without waiting
// on a FIFO), or is not a readable media file of a known container; then `errorCode`, when given,
// holds libav's code of the refusal (AVERROR(EINVAL) for a bad path, as LocalMediaFileError).
AVFormatContext* OpenLocalMediaInput(const std::string& path, int* errorCode = nullptr);

// Bounds on how much of a file is read to recognise it, and a way to give up, for readers that only
// want the header (zero: libav's own defaults; no interrupt: never gives up).
struct LocalMediaInputLimits {
    int64_t probeSizeBytes = 0;
    int64_t analyzeDurationUs = 0;
    const AVIOInterruptCB* interrupt = nullptr;
};
AVFormatContext* OpenLocalMediaInput(const std::string& path, const LocalMediaInputLimits& limits,
                                     int* errorCode = nullptr);

// True when the head of the regular file `path` is recognised as one of the containers media comes
// in: a file that then fails to open is damaged media rather than something else.
bool LooksLikeLocalMedia(const std::string& path);

// Moves stream `streamIndex` to its last seek point at or before source time `sourceUs` (negative
// counts as 0; `originTimestamp` is source time 0 in the stream's timestamps) and empties `codec`.
// False when the file cannot seek there.
bool SeekLocalMediaStream(AVFormatContext* format, AVCodecContext* codec, int streamIndex, int64_t sourceUs,
                          int64_t originTimestamp);

}  // namespace orvelle::runner
