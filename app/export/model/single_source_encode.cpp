/*
 * Builds the filter graph and the FFmpeg arguments for an encode that lays piped overlay frames
 * over one video, and works through encoder candidates until one delivers. The graph pieces join
 * by label: a base chain has to end in [base], the overlay step consumes that and yields [out],
 * and the argument list maps [out]. The ladder keeps its state in one shared object held by the
 * continuation of the running attempt, so it lives until its promise is settled.
 */
#include "export/model/single_source_encode.h"

#include <exception>
#include <memory>
#include <stdexcept>
#include <utility>

#include "export/model/export_failures.h"
#include "export/model/native_base_video.h"
#include "export/model/overlay_frame_pixels.h"
#include "util/model/future_outcome.h"
#include "util/model/ffmpeg_input_path.h"
#include "util/model/started_promise.h"
#include "util/model/subprocess_registry.h"

namespace orvelle {

namespace {

// An exception_ptr cannot be read directly, so it is rethrown and caught by type. Whatever is not
// a std::exception gets a fixed text, so beforeRetry has a message in either case.
QString textOf(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& caught) {
        return QString::fromUtf8(caught.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

struct LadderRun {
    ExportStepContext context;
    std::vector<CompositeCodecPlan> plans;
    std::function<QFuture<CompositeEncodeResult>(const CompositeCodecPlan&)> encode;
    std::function<void(const CompositeCodecPlan&, const QString&)> beforeRetry;
    // Index of the candidate being tried. It stays put while an attempt runs, which is why the
    // continuation can look its plan up again.
    size_t next = 0;
    std::shared_ptr<QPromise<EncoderLadderResult>> promise = startedPromise<EncoderLadderResult>();
};

// A failure that no other encoder can mend: the source cannot be read as the export needs, or
// the disk is full.
bool isSourceFailure(const std::exception_ptr& failure) {
    return failureIs<NativeBaseVideoUnavailable>(failure) || failureIs<FfmpegFailure>(failure);
}

// Makes one attempt and, from its continuation, either settles the promise or moves on and calls
// itself.
void tryNext(const std::shared_ptr<LadderRun>& run) {
    // Reached at once with an empty list, or after the last candidate was a hardware one that
    // failed.
    if (run->next >= run->plans.size()) {
        finishWithFailure(*run->promise,
                          std::make_exception_ptr(std::runtime_error("Could not start a compatible H.264 encoder.")));
        return;
    }
    const CompositeCodecPlan& plan = run->plans[run->next];
    QFuture<CompositeEncodeResult> attempt;
    // An encode that throws instead of returning a future becomes a failed future, so both kinds
    // of failure go through the same retry decision below.
    try {
        attempt = run->encode(plan);
    } catch (...) {
        attempt = QtFuture::makeExceptionalFuture<CompositeEncodeResult>(std::current_exception());
    }
    whenFutureEnds<CompositeEncodeResult>(attempt, run->context.registry, [run](QFuture<CompositeEncodeResult> ended) {
        const CompositeCodecPlan& plan = run->plans[run->next];
        try {
            finishWith(*run->promise, EncoderLadderResult{takeFutureValue(std::move(ended)), plan});
            return;
        } catch (...) {
            const std::exception_ptr failure = std::current_exception();
            // The exception thrown for a cancel serves only as a yes or no here; the promise gets
            // the attempt's own failure.
            bool canceled = false;
            try {
                run->context.throwIfCanceled();
            } catch (...) {
                canceled = true;
            }
            // A failing software plan ends the ladder even when more plans stand behind it.
            if (canceled || !plan.hardware || isSourceFailure(failure)) {
                finishWithFailure(*run->promise, failure);
                return;
            }
            // If the clean-up itself throws, no further candidate is tried and its error becomes
            // the answer.
            try {
                run->beforeRetry(plan, textOf(failure));
            } catch (...) {
                finishWithFailure(*run->promise, std::current_exception());
                return;
            }
        }
        ++run->next;
        tryNext(run);
    });
}

}  // namespace

// Matches exact values only: -90 or 450 would give no filter, so callers pass a normalized angle.
// The trailing comma lets the result stand directly before the next filter.
std::string singleSourceRotationFilter(int64_t rotationDegrees) {
    switch (rotationDegrees) {
        case 90:
            return "transpose=1,";
        case 180:
            return "hflip,vflip,";
        case 270:
            return "transpose=2,";
        default:
            return {};
    }
}

// The turn comes before the scale, so width and height are those of the upright picture: 90, 1080,
// 1920 gives "[0:v]setpts=PTS-STARTPTS,transpose=1,scale=1080:1920[base];".
std::string singleSourcePlainBaseChain(int64_t rotationDegrees, int64_t width, int64_t height) {
    return "[0:v]setpts=PTS-STARTPTS," + singleSourceRotationFilter(rotationDegrees) +
           "scale=" + std::to_string(width) + ":" + std::to_string(height) + "[base];";
}

std::string buildSingleSourceFilterGraph(const std::string& baseChain, int64_t regionX, int64_t regionY) {
    // Every framing scales to even output sizes and FFmpeg's scale keeps the picture's shape by
    // setting a pixel aspect off square by its rounding (a 720-line source at 480 lines: 1280:1281).
    // The output is the canvas, whose pixels are square, so players must not stretch it.
    return baseChain + "[1:v]format=yuva420p[ovl];[base][ovl]overlay=x=" + std::to_string(regionX) +
           ":y=" + std::to_string(regionY) + ":format=yuv420,setsar=1[out]";
}

// FFmpeg applies options to the file that follows them, so the raw format, rate and size must stay
// between the two inputs. The input order is fixed too: the graph calls the video 0 and the pipe
// 1.
QStringList buildSingleSourceArgs(const SingleSourceEncodeArguments& arguments) {
    QStringList args{QStringLiteral("-y"),
                     QStringLiteral("-noautorotate"),
                     QStringLiteral("-i"),
                     ffmpegInputPath(arguments.videoPath),
                     QStringLiteral("-f"),
                     QStringLiteral("rawvideo"),
                     QStringLiteral("-pix_fmt"),
                     QString::fromLatin1(kOverlayFramePixelFormat),
                     QStringLiteral("-framerate"),
                     QString::number(arguments.fps),
                     QStringLiteral("-video_size"),
                     QStringLiteral("%1x%2").arg(arguments.regionWidth).arg(arguments.regionHeight),
                     QStringLiteral("-i"),
                     QStringLiteral("pipe:0"),
                     QStringLiteral("-filter_complex"),
                     QString::fromStdString(arguments.filterGraph),
                     QStringLiteral("-map"),
                     QStringLiteral("[out]")};
    if (arguments.audioMixedLater) {
        args << QStringLiteral("-an");
    } else {
        // The question mark makes the mapping optional, so a source without sound still encodes.
        args << QStringLiteral("-map") << QStringLiteral("0:a:0?") << QStringLiteral("-c:a") << QStringLiteral("copy");
    }
    for (const std::string& token : arguments.videoArgs) {
        args << QString::fromStdString(token);
    }
    // The output path stays last, since the options before it apply to it.
    args << QStringLiteral("-pix_fmt") << QStringLiteral("yuv420p") << QStringLiteral("-map_metadata")
         << QStringLiteral("-1") << QStringLiteral("-map_chapters") << QStringLiteral("-1")
         << QStringLiteral("-movflags") << QStringLiteral("+faststart") << ffmpegInputPath(arguments.workVideoPath);
    return args;
}

QFuture<EncoderLadderResult> runEncoderLadder(
    const ExportStepContext& context, std::vector<CompositeCodecPlan> plans,
    std::function<QFuture<CompositeEncodeResult>(const CompositeCodecPlan& plan)> encode,
    std::function<void(const CompositeCodecPlan& failed, const QString& error)> beforeRetry) {
    auto run = std::make_shared<LadderRun>();
    run->context = context;
    run->plans = std::move(plans);
    run->encode = std::move(encode);
    run->beforeRetry = std::move(beforeRetry);
    // An empty list settles the promise inside tryNext, so the future may already be finished when
    // it is returned.
    QFuture<EncoderLadderResult> answer = run->promise->future();
    tryNext(run);
    return answer;
}

}  // namespace orvelle
