/*
 * Renders a generated one-second pattern through the ffmpeg program twice for each motion: once
 * whole, with a sendcmd script driving one v360 filter, and once as a few single frames, each
 * through a static filter built for that frame's time. The raw RGB output of both runs lands in a
 * temporary folder and is compared by signal-to-noise ratio. The pattern, the script and the still
 * graph have to use the same frame rate, because the frame number alone ties the two outputs
 * together.
 */
#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QProcess>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "insta360/model/reframe_export.h"
#include "timeline/model/viewport_evaluation.h"
#include "support/test_folders.h"

// The script against the real FFmpeg: an animated export must show, frame by frame, what the static
// filter of the evaluated view shows. FFmpeg's v360 turns each rotation command on top of its
// current rotation, which the script's undo commands rely on; a build that behaves otherwise fails
// here instead of exporting a wrong view.

using namespace orvelle;
using orvelle::testing::TempFolder;

namespace {

// Has to agree with the `d=1` of the pattern source, since the expected frame count is derived
// from it.
constexpr double kDurationMs = 1000.0;
constexpr int kWidth = 256;
constexpr int kHeight = 144;

QString patternSource(int fps) {
    return QStringLiteral("testsrc2=s=1024x512:r=%1:d=1").arg(fps);
}

SphericalViewport reframeFfmpegView(double yawDeg, double pitchDeg, double rollDeg, double fovDeg) {
    SphericalViewport viewport;
    viewport.yawDeg = yawDeg;
    viewport.pitchDeg = pitchDeg;
    viewport.rollDeg = rollDeg;
    viewport.fovDeg = fovDeg;
    return viewport;
}

ReframeKeyframe::Ptr reframeFfmpegKeyframe(double timeMs, const SphericalViewport& viewport, std::string interpolation = "smooth") {
    return std::make_shared<const ReframeKeyframe>(ReframeKeyframe{timeMs, viewport, std::move(interpolation), false});
}

// Both graphs take these options, so size and projection are equal and a difference between the
// pictures points at the view.
V360ReframeFilterOptions outputOptions() {
    return {.inputProjection = "equirect", .outputProjection = "flat", .width = kWidth, .height = kHeight};
}

// Raw RGB frames of the pattern through the filter graph, or the FFmpeg error text in `error`.
QByteArray renderFrames(int fps, const QString& graph, const QString& output, QString& error) {
    QProcess ffmpeg;
    // `-y` lets a later motion overwrite the files of the one before. With `passthrough` a frame
    // leaves once, as the graph delivers it, so the gaps that `trim` leaves in the timestamps are
    // not filled with duplicates and the file size gives the frame count.
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("error"),
                  QStringLiteral("-y"), QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                  patternSource(fps), QStringLiteral("-filter_complex"), graph, QStringLiteral("-fps_mode"),
                  QStringLiteral("passthrough"), QStringLiteral("-f"), QStringLiteral("rawvideo"),
                  QStringLiteral("-pix_fmt"), QStringLiteral("rgb24"), output});
    // Also taken when ffmpeg cannot be started or runs past two minutes; the error text may then
    // be empty. The empty result fails the caller's size check, which prints the text.
    if (!ffmpeg.waitForFinished(120000) || ffmpeg.exitCode() != 0) {
        error = QString::fromUtf8(ffmpeg.readAllStandardError());
        return {};
    }
    QFile file(output);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// One run for all references: each sampled frame alone through the static filter of its time.
QString stillFramesGraph(const Insta360ClipSettings& settings, int fps, const std::vector<int>& frames) {
    // For frames {0, 6} the graph begins `[0]split=2[in0][in1]`, followed by one trimmed and
    // filtered branch per frame and a `concat` that joins the branches in list order.
    QString graph = QStringLiteral("[0]split=%1").arg(frames.size());
    for (std::size_t index = 0; index < frames.size(); ++index) {
        graph += QStringLiteral("[in%1]").arg(index);
    }
    QString outputs;
    for (std::size_t index = 0; index < frames.size(); ++index) {
        // The 1000.0 keeps the fraction: frame 2 at 30 fps is at 66.667 ms, not 66. `end_frame` is
        // exclusive, so frame 2 is cut out with 2 and 3.
        const double timeMs = frames[index] * 1000.0 / fps;
        graph += QStringLiteral(";[in%1]trim=start_frame=%2:end_frame=%3,%4[out%1]")
                     .arg(index)
                     .arg(frames[index])
                     .arg(frames[index] + 1)
                     .arg(QString::fromStdString(
                         buildV360ReframeFilter(exportViewportAt(settings, timeMs), outputOptions())));
        outputs += QStringLiteral("[out%1]").arg(index);
    }
    return graph + QStringLiteral(";") + outputs + QStringLiteral("concat=n=%1").arg(frames.size());
}

// Peak signal-to-noise ratio in dB over the bytes of two pictures. Both must have the same size
// and not be empty, as the loop runs over `a` and the sum is divided by its size.
double psnr(const QByteArray& a, const QByteArray& b) {
    double squares = 0.0;
    for (qsizetype index = 0; index < a.size(); ++index) {
        // A plain char may be signed, which would turn the brightness 255 into -1; the cast keeps
        // the range 0 to 255.
        const double difference = static_cast<unsigned char>(a[index]) - static_cast<unsigned char>(b[index]);
        squares += difference * difference;
    }
    const double mse = squares / static_cast<double>(a.size());
    // Identical pictures have no error to divide by; infinity passes any threshold.
    return mse == 0.0 ? std::numeric_limits<double>::infinity() : 10.0 * std::log10(255.0 * 255.0 / mse);
}

}  // namespace

TEST(ReframeFfmpeg, AnimatedFramesMatchTheStaticFilterOfTheirTime) {
    struct Motion {
        const char* name;
        std::vector<ReframeKeyframe::Ptr> keyframes;
        int fps;
        // Frame numbers in the animated output, so they must stay below the frame count: up to 24
        // of 25, or 29 of 30. At 25 fps a frame lasts 40 ms, which puts frame 15 exactly on the
        // first motion's keyframe at 600 ms and frame 16 just behind it.
        std::vector<int> sampledFrames;
    };
    // At 30 fps a frame's time is a third of a millisecond off the script's three decimals; the
    // frames sampled there are those whose time is just below the next whole millisecond.
    const Motion motions[] = {
        {"yaw across 180",
         {reframeFfmpegKeyframe(0, reframeFfmpegView(150, 0, 0, 90)), reframeFfmpegKeyframe(600, reframeFfmpegView(-150, 0, 0, 90), "linear"),
          reframeFfmpegKeyframe(1000, reframeFfmpegView(-120, 0, 0, 90))},
         25,
         {0, 6, 12, 15, 16, 20, 24}},
        {"pitch with roll",
         {reframeFfmpegKeyframe(0, reframeFfmpegView(20, -30, 15, 90)), reframeFfmpegKeyframe(1000, reframeFfmpegView(70, 40, -35, 90))},
         30,
         {0, 2, 5, 8, 14, 17, 29}},
        {"field of view",
         {reframeFfmpegKeyframe(0, reframeFfmpegView(10, 5, 0, 70)), reframeFfmpegKeyframe(1000, reframeFfmpegView(40, 5, 0, 120), "linear")},
         25,
         {0, 6, 12, 15, 16, 20, 24}},
    };
    const int frameBytes = kWidth * kHeight * 3;
    TempFolder folder;
    for (const auto& motion : motions) {
        SCOPED_TRACE(motion.name);
        const int fps = motion.fps;
        const int frameCount = static_cast<int>(kDurationMs) * fps / 1000;
        Insta360ClipSettings settings;
        settings.keyframes = makeSharedList(motion.keyframes);
        const auto script =
            buildV360ReframeSendCmd(settings, kDurationMs, 0.0, fps, static_cast<double>(kWidth) / kHeight);
        ASSERT_TRUE(script.has_value());
        const QString scriptPath = folder.file(QStringLiteral("reframe.cmd"));
        {
            // The inner scope closes the file, which flushes the script to disk before ffmpeg
            // opens it.
            QFile file(scriptPath);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(QByteArray::fromStdString(*script));
        }
        // The one filter of this graph is built from the view at time 0; the views of later frames
        // have to come from the script.
        const SphericalViewport base = viewportAt(settings, 0.0);
        const QString animated =
            QStringLiteral("[0]sendcmd=f='%1',%2")
                .arg(scriptPath, QString::fromStdString(buildV360ReframeFilter(base.centered(), outputOptions())));
        QString error;
        const QByteArray frames = renderFrames(fps, animated, folder.file(QStringLiteral("animated.rgb")), error);
        ASSERT_EQ(frames.size(), frameBytes * frameCount) << error.toStdString();

        const std::vector<int>& sampled = motion.sampledFrames;
        const QByteArray stills = renderFrames(fps, stillFramesGraph(settings, fps, sampled),
                                               folder.file(QStringLiteral("stills.rgb")), error);
        ASSERT_EQ(stills.size(), frameBytes * static_cast<int>(sampled.size())) << error.toStdString();
        // The two files are indexed differently: the animated one by frame number, the stills by
        // position in the sampled list. Frame 12 of {0, 6, 12, ...} is the third still.
        for (std::size_t index = 0; index < sampled.size(); ++index) {
            const int frame = sampled[index];
            // 40 dB allows a mean squared error of about 6.5, or some 2.5 levels out of 255, so
            // rounding in the filters passes.
            EXPECT_GE(psnr(frames.mid(frame * frameBytes, frameBytes),
                           stills.mid(static_cast<int>(index) * frameBytes, frameBytes)),
                      40.0)
                << "frame " << frame;
        }
    }
}
