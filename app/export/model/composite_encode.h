#pragma once

#include <QByteArray>
#include <QFuture>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>

#include "export/model/export_step_context.h"

namespace orvelle {

struct CompositeEncodeResult {
    // Time spent waiting for rendered overlay frames, and writing them to FFmpeg's input.
    int64_t overlayRenderMs = 0;
    int64_t pipeWriteMs = 0;
    int64_t segmentCount = 1;
};

// The label of the single-source encode in its failure texts.
inline constexpr const char* kCompositeEncodeLabel = "FFmpeg composite";

struct CompositeEncodeRequest {
    QStringList arguments;
    QString ffmpegPath;
    // The share of frames written, 0..1: every 10th frame and the last.
    std::function<void(double fraction)> onProgress;
    // The size of one overlay frame: region width x height x 4.
    int64_t frameBytes = 4;
    // Overlay frame `index` as raw RGBA bytes; at most framesAhead are requested ahead of the one
    // written. A frame the encode gives up on (a cancel, a failure) has its future cancelled.
    std::function<QFuture<QByteArray>(int64_t index)> renderFrame;
    // How many frames are asked of renderFrame ahead of the one written (at least 1): what the
    // frames' workers can draw at once, plus one waiting for each.
    int64_t framesAhead = 3;
    int64_t frameCount = 1;
    // The index of the first frame asked of renderFrame; frames startFrame .. startFrame +
    // frameCount - 1 are written.
    int64_t startFrame = 0;
    // Names the encode in its failure texts.
    QString label = QString::fromLatin1(kCompositeEncodeLabel);
    // When set, called after each frame written (with the count written so far) in place of
    // onProgress: for a caller that accounts progress over more than this one encode.
    std::function<void(int64_t written)> onFrameWritten;
    // When set, called once as the encode ends in any way, with the nanoseconds spent waiting for
    // frames and writing them, so a caller can add up several encodes without rounding.
    std::function<void(int64_t overlayRenderNs, int64_t pipeWriteNs)> onTimings;
};

// Runs one FFmpeg encode (through the export's registry) whose second input is the overlay frames
// on its standard input, written in order startFrame, startFrame + 1, ... while the next ones
// render. Fails with the export's cancel exception once a cancel is seen at a frame, a failed
// write or the exit; with "<label> failed (<code>): <stderr tail>" for a non-zero exit. When
// FFmpeg stops taking frames early it is not judged by the broken pipe: its input is closed and
// its exit code decides (0 is a finished encode); a failure then reads "<label> failed while
// writing overlay frames (...)". A frame that fails to render fails the encode with its own error.
QFuture<CompositeEncodeResult> encodeComposite(const ExportStepContext& context, const CompositeEncodeRequest& request);

}  // namespace orvelle
