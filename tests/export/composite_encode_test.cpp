/*
 * Runs the composite encoder against the installed FFmpeg, with small RGBA overlay frames sent
 * through stdin onto a generated picture, and checks the results with ffprobe. The fixture turns
 * an argument list into a request, records which frames were drawn and what progress was reported,
 * and supplies the context through which an encode is registered and canceled. The tests wait for
 * the returned future, where failures arrive as exceptions. That wait is required: the context and
 * the callbacks point into the fixture, so no encode may outlive its test. Full disks, an early
 * exit, a cancel and a frame that cannot be drawn are provoked for real instead of being
 * simulated.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>

#include <functional>

#include <stdexcept>
#include <string>
#include <vector>

#include "export/model/composite_encode.h"
#include "export/model/export_failures.h"
#include "export/model/export_process.h"
#include "export/model/ffmpeg_frame_feeder.h"
#include "export/model/ffmpeg_stderr.h"
#include "support/event_loop.h"
#include "support/process_support.h"
#include "support/test_folders.h"
#include "util/model/ffmpeg_input_path.h"
#include "util/model/subprocess_registry.h"

using namespace orvelle;
using orvelle::testing::awaitFuture;
using orvelle::testing::RecordingCrashReporting;
using orvelle::testing::TempFolder;

namespace {

// A type of its own lets a test tell a cancel from an FFmpeg failure, which would also be a
// std::runtime_error.
class CompositeEncodeTestCanceled : public std::runtime_error {
public:
    CompositeEncodeTestCanceled() : std::runtime_error("canceled") {}
};

// Looks along PATH and gives an empty string if there is no such program.
QString ffmpeg() {
    return QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
}

// With -count_frames ffprobe decodes the stream and counts what it gets, instead of relying on a
// number in the file header. If it cannot start, fails or prints no number, toInt gives 0, so an
// unreadable file counts as having no frames.
int frameCountOf(const QString& path) {
    QProcess probe;
    probe.start(QStandardPaths::findExecutable(QStringLiteral("ffprobe")),
                {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-count_frames"),
                 QStringLiteral("-select_streams"), QStringLiteral("v:0"), QStringLiteral("-show_entries"),
                 QStringLiteral("stream=nb_read_frames"), QStringLiteral("-of"), QStringLiteral("csv=p=0"), path});
    probe.waitForFinished(30000);
    return QString::fromUtf8(probe.readAllStandardOutput()).trimmed().toInt();
}

class CompositeEncode : public ::testing::Test {
protected:
    // The registry is built from reporting, so reporting has to be declared before it: members are
    // initialized in the order of their declaration, whatever the initializer list says.
    CompositeEncode() : registry(reporting) {
        context.registry = &registry;
        // Cancel is a question the encode asks, not a signal it is sent: setting the flag has no
        // effect until this is called again, and then the exception ends the encode.
        context.throwIfCanceled = [this] {
            if (canceled) {
                throw CompositeEncodeTestCanceled();
            }
        };
    }

    // The single-source argument list over a lavfi picture, overlay frames of w x h on stdin.
    QStringList arguments(int w, int h, const QString& output, const QStringList& extra = {},
                          const QString& graph = QString()) const {
        // Input 0 is 10 s at 30 frames a second, so 300 frames. Raw video has no header, so
        // format, pixel layout, rate and size must stand before the pipe's -i, or FFmpeg could not
        // tell where a frame ends. shortest=1 in the default graph ends the output with the
        // overlay frames: 30 of them give a 30-frame file. The extra options come after the inputs
        // and before the output path, which makes them output options.
        return QStringList{QStringLiteral("-y"),
                           QStringLiteral("-f"),
                           QStringLiteral("lavfi"),
                           QStringLiteral("-i"),
                           QStringLiteral("testsrc2=s=160x90:r=30:d=10"),
                           QStringLiteral("-f"),
                           QStringLiteral("rawvideo"),
                           QStringLiteral("-pix_fmt"),
                           QStringLiteral("rgba"),
                           QStringLiteral("-framerate"),
                           QStringLiteral("30"),
                           QStringLiteral("-video_size"),
                           QStringLiteral("%1x%2").arg(w).arg(h),
                           QStringLiteral("-i"),
                           QStringLiteral("pipe:0"),
                           QStringLiteral("-filter_complex"),
                           graph.isEmpty() ? QStringLiteral("[0:v]setpts=PTS-STARTPTS,scale=160:90[base];[1:v]format="
                                                            "yuva420p[ovl];[base][ovl]overlay=x=8:y=8:format=yuv420:"
                                                            "shortest=1[out]")
                                           : graph,
                           QStringLiteral("-map"),
                           QStringLiteral("[out]"),
                           QStringLiteral("-an"),
                           QStringLiteral("-c:v"),
                           QStringLiteral("libx264"),
                           QStringLiteral("-preset"),
                           QStringLiteral("ultrafast")} +
               extra + QStringList{QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"), ffmpegInputPath(output)};
    }

    // w and h must be the ones given to arguments(), since FFmpeg cuts stdin into frames by that
    // size. Tests change single fields of the result to provoke a failure.
    CompositeEncodeRequest request(const QStringList& args, int w, int h, int64_t frames) {
        CompositeEncodeRequest made;
        made.arguments = args;
        made.ffmpegPath = ffmpeg();
        // Four bytes per RGBA pixel, so 16 x 8 makes 512. Widening w first has the product
        // computed in 64 bits.
        made.frameBytes = int64_t{w} * h * 4;
        made.frameCount = frames;
        made.onProgress = [this](double fraction) { progress.push_back(fraction); };
        // Answers with a future that is already finished, so drawing takes no time of its own and
        // a test measures only how the frames are fed. The index is noted before the frame is
        // handed over.
        made.renderFrame = [this, w, h](int64_t index) {
            rendered.push_back(index);
            // Every byte is 0x80, alpha included, which gives a half-transparent grey.
            return QtFuture::makeReadyFuture(QByteArray(qsizetype{w} * h * 4, static_cast<char>(0x80)));
        };
        return made;
    }

    TempFolder folder;
    RecordingCrashReporting reporting;
    // Holds the running FFmpeg processes under a tag; the cancel test kills them through it.
    SubprocessRegistry registry;
    ExportStepContext context;
    // Read by context.throwIfCanceled. Set it before killing a process, so that the exit is taken
    // for a cancel.
    bool canceled = false;
    std::vector<double> progress;
    std::vector<int64_t> rendered;
};

}  // namespace

// The threshold is twice the frame size, held between 8 MiB and 64 MiB. A 4-byte frame gets the
// lower limit, 4 MiB + 1 is the first size above it with 8 MiB + 2, a 1920x1080 frame gets exactly
// two frames, and 40 MiB would need 80 and is cut to 64. INT64_MAX / 2 is the largest size that
// can be doubled without overflow.
TEST(FrameFeeder, FlushThresholdAndTail) {
    const std::vector<std::pair<int64_t, int64_t>> cases{{4, 8LL << 20},
                                                         {(8LL << 20) / 2 + 1, (8LL << 20) + 2},
                                                         {1920LL * 1080 * 4, 1920LL * 1080 * 8},
                                                         {40LL << 20, 64LL << 20},
                                                         {INT64_MAX / 2, 64LL << 20}};
    for (const auto& [frame, threshold] : cases) {
        EXPECT_EQ(stdinFlushThreshold(frame), threshold) << frame;
    }
    // 600 characters of two kinds: only the last 500 may remain, so a single "a" in the result
    // would show a wrong cut.
    const QString long600 = QString(100, QLatin1Char('a')) + QString(500, QLatin1Char('b'));
    EXPECT_EQ(stderrTail(long600), QString(500, QLatin1Char('b')));
    EXPECT_EQ(stderrTail(QStringLiteral("short")), QStringLiteral("short"));
    try {
        // The empty optional stands for an exit code that never came, which puts the remark about
        // closing stdin into the message. The write error follows, then the tail of the error
        // output on a line of its own.
        failWhileWritingFrames(QStringLiteral("FFmpeg composite"), QStringLiteral("Broken pipe"), std::nullopt,
                               long600);
    } catch (const std::runtime_error& error) {
        EXPECT_EQ(QString::fromUtf8(error.what()),
                  QStringLiteral("FFmpeg composite failed while writing overlay frames (FFmpeg did not exit after "
                                 "closing stdin): Broken pipe\n") +
                      QString(500, QLatin1Char('b')));
    }
}

TEST_F(CompositeEncode, WritesEveryFrameInOrderAndReportsProgress) {
    const QString output = folder.file(QStringLiteral("video.mp4"));
    const CompositeEncodeResult result =
        awaitFuture(encodeComposite(context, request(arguments(16, 8, output), 16, 8, 30)), 60000);
    EXPECT_EQ(result.segmentCount, 1);
    EXPECT_GE(result.overlayRenderMs, 0);
    // The generated picture would go on for 300 frames, so 30 shows that closing stdin after the
    // last overlay frame ended the output.
    EXPECT_EQ(frameCountOf(output), 30);
    EXPECT_EQ(rendered.size(), 30u);
    // Reports come after frames 1, 11 and 21, that is every tenth from the first, and once more at
    // the end, so the last value is exactly 1.0 although 30 is not in that series.
    EXPECT_EQ(progress, (std::vector<double>{1.0 / 30, 11.0 / 30, 21.0 / 30, 1.0}));
    EXPECT_TRUE(reporting.reports.empty());
}

TEST_F(CompositeEncode, AnFfmpegThatStopsTakingFramesIsJudgedByItsExit) {
    // It stops after 5 frames and exits 0: a finished encode, not a broken pipe.
    const QString output = folder.file(QStringLiteral("short.mp4"));
    // 300 frames are offered and FFmpeg leaves after 5, so the feeder is still writing when the
    // pipe closes. The write error alone must not fail the encode; awaitFuture would throw here if
    // it did.
    awaitFuture(
        encodeComposite(
            context, request(arguments(16, 8, output, {QStringLiteral("-frames:v"), QStringLiteral("5")}), 16, 8, 300)),
        60000);
    EXPECT_EQ(frameCountOf(output), 5);

    // It fails at once: the message carries the end of its error output.
    const QString broken = folder.file(QStringLiteral("broken.mp4"));
    // The failure can be noticed while writing frames or at the exit, depending on timing. Both
    // messages begin alike, so only that beginning and the filter's name are checked.
    try {
        awaitFuture(
            encodeComposite(context,
                            request(arguments(16, 8, broken, {}, QStringLiteral("[0:v]nosuchfilter[out]")), 16, 8, 30)),
            60000);
        ADD_FAILURE() << "an invalid graph encoded";
    } catch (const std::runtime_error& error) {
        const std::string text = error.what();
        EXPECT_TRUE(text.starts_with("FFmpeg composite failed")) << text;
        EXPECT_NE(text.find("nosuchfilter"), std::string::npos) << text;
    }
}

namespace {

// FFmpeg held to files of 8 KiB (512-byte blocks of the shell's `ulimit -f`), as on a nearly full
// volume with a size quota: past it the kernel ends FFmpeg with SIGXFSZ, which leaves no word in
// its output, or, where that signal is ignored, refuses the write with EFBIG ("File too large").
QString sizeLimitedFfmpeg(const TempFolder& folder, bool signalIgnored) {
    // One name for each kind, so that both scripts can stand in the same folder.
    const QString path = folder.file(signalIgnored ? QStringLiteral("ffmpeg-efbig") : QStringLiteral("ffmpeg-xfsz"));
    QFile script(path);
    EXPECT_TRUE(script.open(QIODevice::WriteOnly));
    // 16 blocks of 512 bytes are the 8 KiB. A signal ignored by the shell stays ignored across
    // exec, which is how the trap reaches FFmpeg. exec also replaces the shell, so the process
    // that was started is FFmpeg itself and its death by signal is seen directly, not as a shell's
    // exit code. "$@" passes the arguments on unchanged.
    script.write(QStringLiteral("#!/bin/sh\n%1ulimit -f 16\nexec '%2' \"$@\"\n")
                     .arg(signalIgnored ? QStringLiteral("trap '' XFSZ\n") : QString(), ffmpeg())
                     .toUtf8());
    script.close();
    // The script is started like a program, which needs the execute bit; a newly written file does
    // not normally have it.
    script.setPermissions(script.permissions() | QFileDevice::ExeOwner);
    return path;
}

}  // namespace

// A full disk ends a video run with the taxonomy's sentence, not a log cut short, also where FFmpeg
// still exits 0 (an MPEG-TS output whose close failed). /dev/full answers every write with ENOSPC.
TEST_F(CompositeEncode, AFullDiskFailsEveryVideoRunPlainly) {
    const QString full = folder.file(QStringLiteral("full"));
    // The link gives the device an ordinary path in the test folder, so the encoder treats it like
    // any other output file.
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/full"), full));
    // The link's name has no extension to infer a container from, so the format has to be given.
    const QStringList toMpegTs{QStringLiteral("-f"), QStringLiteral("mpegts")};
    // A run without overlay frames on stdin, as used for joining segments. The output path must
    // stay last, because the size-limited case replaces the last element.
    const QStringList lavfiToMpegTs{QStringLiteral("-y"),
                                    QStringLiteral("-f"),
                                    QStringLiteral("lavfi"),
                                    QStringLiteral("-i"),
                                    QStringLiteral("testsrc2=s=160x90:r=30:d=1"),
                                    QStringLiteral("-c:v"),
                                    QStringLiteral("libx264"),
                                    QStringLiteral("-f"),
                                    QStringLiteral("mpegts"),
                                    full};
    // 300 frames are asked for so that the encoded file grows past 8 KiB; a very short one might
    // fit and succeed.
    const auto limitedSegment = [&](bool signalIgnored) {
        CompositeEncodeRequest limited =
            request(arguments(16, 8, folder.file(QStringLiteral("limited.ts")), toMpegTs), 16, 8, 300);
        limited.ffmpegPath = sizeLimitedFfmpeg(folder, signalIgnored);
        // Drops the encode's result so that each case has the same type, QFuture<void>. A failure
        // still reaches the loop as an exception.
        return encodeComposite(context, limited).then([](auto) {});
    };
    struct Case {
        const char* what;
        std::function<QFuture<void>()> run;
    };
    const std::vector<Case> cases{
        {"segment encode to MPEG-TS (FFmpeg exits 0)",
         [&] {
             return encodeComposite(context, request(arguments(16, 8, full, toMpegTs), 16, 8, 30)).then([](auto) {});
         }},
        {"encode to MP4 (FFmpeg exits 1)",
         [&] {
             return encodeComposite(
                        context,
                        request(arguments(16, 8, full, {QStringLiteral("-f"), QStringLiteral("mp4")}), 16, 8, 30))
                 .then([](auto) {});
         }},
        {"crossfade or concatenation run (FFmpeg exits 0)",
         [&] {
             // The callback gets the exit code and the error text and decides whether the run
             // failed. It has to look at the text even for exit code 0, since that is how this run
             // ends on a full disk.
             return runExportFfmpegStep(context, ffmpeg(), lavfiToMpegTs, [](int exitCode, const QString& errors) {
                 throwVideoFfmpegFailure(QStringLiteral("FFmpeg concat"), exitCode, errors);
             });
         }},
        {"segment encode past the file-size limit (ended by SIGXFSZ)", [&] { return limitedSegment(false); }},
        {"segment encode past the file-size limit (write refused with EFBIG)", [&] { return limitedSegment(true); }},
        {"crossfade or concatenation run past the file-size limit",
         [&] {
             // Works on a copy of the shared list, with a new output path and a 10 s source in
             // place of the 1 s one, so that the file reaches the limit.
             QStringList toLimited = lavfiToMpegTs;
             toLimited.back() = folder.file(QStringLiteral("concat.ts"));
             toLimited.replace(toLimited.indexOf(QStringLiteral("testsrc2=s=160x90:r=30:d=1")),
                               QStringLiteral("testsrc2=s=160x90:r=30:d=10"));
             return runExportFfmpegStep(context, sizeLimitedFfmpeg(folder, false), toLimited,
                                        [](int exitCode, const QString& errors) {
                                            throwVideoFfmpegFailure(QStringLiteral("FFmpeg concat"), exitCode, errors);
                                        });
         }},
    };
    // Every way of running out of space must end in the same reason and the same sentence. A run
    // that succeeds or throws another kind of exception is noted as a failure with the name of its
    // case, and the loop goes on to the next.
    for (const Case& c : cases) {
        try {
            awaitFuture(c.run(), 60000);
            ADD_FAILURE() << c.what << ": succeeded";
        } catch (const FfmpegFailure& failure) {
            EXPECT_EQ(failure.reason(), FailureReason::diskFull) << c.what;
            EXPECT_EQ(QString::fromUtf8(failure.what()),
                      QStringLiteral("Export video encoding failed. Insufficient disk space."))
                << c.what;
        } catch (const std::exception& other) {
            ADD_FAILURE() << c.what << ": " << other.what();
        }
    }
}

TEST_F(CompositeEncode, ACancelMidEncodeEndsItAsCanceled) {
    // 3000 frames keep the feeder busy long enough for the cancel to fall in the middle of the
    // work.
    CompositeEncodeRequest slow = request(arguments(16, 8, folder.file(QStringLiteral("canceled.mp4"))), 16, 8, 3000);
    slow.onProgress = [this](double fraction) {
        // True once more than 30 of the 3000 frames are reported, so FFmpeg is already taking
        // frames. The check of the flag makes the kill happen once, even if further progress
        // arrives.
        if (fraction > 0.01 && !canceled) {
            // Set before the kill: the death of FFmpeg makes the encode look at the flag, and it
            // must find the cancel there instead of reporting a broken process.
            canceled = true;
            registry.killAll(SubprocessTag::export_);
        }
    };
    EXPECT_THROW(awaitFuture(encodeComposite(context, slow), 60000), CompositeEncodeTestCanceled);
    EXPECT_LT(rendered.size(), 3000u);
}

TEST_F(CompositeEncode, AFrameThatFailsToDrawStopsFfmpeg) {
    // Left alone, the overlay would go on encoding the rest of the 10 s source under its last frame
    // (read in real time here, so that takes seconds).
    const QString graph = QStringLiteral(
        "[0:v]setpts=PTS-STARTPTS,scale=160:90,realtime[base];[1:v]format=yuva420p[ovl];"
        "[base][ovl]overlay=x=8:y=8:format=yuv420,setsar=1[out]");
    CompositeEncodeRequest failing =
        request(arguments(16, 8, folder.file(QStringLiteral("failed.mp4")), {}, graph), 16, 8, 300);
    // Frames 0-4 are delivered and the sixth returns a failed future, so the error comes when
    // FFmpeg is already running with open input.
    failing.renderFrame = [](int64_t index) {
        if (index == 5) {
            return QtFuture::makeExceptionalFuture<QByteArray>(
                std::make_exception_ptr(std::runtime_error("Failed to read composite overlay RGBA bytes.")));
        }
        return QtFuture::makeReadyFuture(QByteArray(16 * 8 * 4, static_cast<char>(0x80)));
    };
    EXPECT_THROW(awaitFuture(encodeComposite(context, failing), 60000), std::runtime_error);
    // Five frames are a sixth of a second, so an FFmpeg left alone would have nearly 10 s of
    // source to go. Finding no live child within 3 s therefore shows that it was stopped and did
    // not just finish.
    EXPECT_TRUE(
        orvelle::testing::waitUntil([] { return orvelle::testing::liveChildProcesses("ffmpeg").empty(); }, 3000));
    // A frame that cannot be drawn fails the export but does not count as a crash, so nothing may
    // have been reported.
    EXPECT_TRUE(reporting.reports.empty());
}
