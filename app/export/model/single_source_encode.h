#pragma once

#include <QFuture>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "export/model/composite_encode.h"
#include "export/model/encoder_plans.h"
#include "export/model/export_step_context.h"

// The FFmpeg side of the single-source export: the overlay graph over the base picture, the
// argument list of its one encode, and the ladder that tries the encoder candidates in order.

namespace orvelle {

// The filter that turns the picture upright for a rotation of 90, 180 or 270 degrees, ending in a
// comma; empty for any other rotation.
std::string singleSourceRotationFilter(int64_t rotationDegrees);

// The loaded video without a project clip: input 0 from its first frame, turned upright, scaled
// to width x height, then the overlay graph.
std::string singleSourcePlainBaseChain(int64_t rotationDegrees, int64_t width, int64_t height);

// `baseChain` (ending in "[base];") followed by the overlay frames (input 1) laid over it at
// (regionX, regionY) into "[out]", with square pixels. Every export encode builds its graph here.
std::string buildSingleSourceFilterGraph(const std::string& baseChain, int64_t regionX, int64_t regionY);

struct SingleSourceEncodeArguments {
    QString videoPath;
    int64_t fps = 30;
    int64_t regionWidth = 1;
    int64_t regionHeight = 1;
    std::string filterGraph;
    // The sound is mixed afterwards: the encode drops the source's audio. Otherwise it copies the
    // source's first audio stream when there is one.
    bool audioMixedLater = false;
    std::vector<std::string> videoArgs;
    QString workVideoPath;
};

// The argument list of the single-source encode: the video (never auto-rotated: the graph turns
// it), the raw RGBA overlay frames on stdin, the graph, the sound, the encoder, yuv420p, no
// metadata or chapters, index at the front.
QStringList buildSingleSourceArgs(const SingleSourceEncodeArguments& arguments);

struct EncoderLadderResult {
    CompositeEncodeResult result;
    CompositeCodecPlan plan;
};

// Tries `plans` in order with `encode` until one succeeds. A failing hardware candidate is
// followed by the next one after `beforeRetry` (which deletes the partial video, says so and
// resets the progress); a failing software candidate, or any failure once a cancel was requested,
// ends the ladder with that failure. No candidate left: "Could not start a compatible H.264
// encoder.".
QFuture<EncoderLadderResult> runEncoderLadder(
    const ExportStepContext& context, std::vector<CompositeCodecPlan> plans,
    std::function<QFuture<CompositeEncodeResult>(const CompositeCodecPlan& plan)> encode,
    std::function<void(const CompositeCodecPlan& failed, const QString& error)> beforeRetry);

}  // namespace orvelle
