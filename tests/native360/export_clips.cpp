/*
 * Builds a fixed set of synthetic videos by running ffmpeg, and reads videos back as average
 * brightness. The clips are made together on first use, in a temporary folder owned by the same
 * object, so their paths stay valid for as long as that object lives. Brightness carries the
 * information: one group encodes the frame number in its luma, the other holds four known levels
 * in limited or full range. The luma reader turns a video into one number per frame, which can be
 * mapped back to a frame number.
 */
#include "export_clips.h"

#include <gtest/gtest.h>

#include <QFile>

#include "support/ffmpeg_clip.h"
#include "support/media_probe.h"

namespace orvelle::testing {

namespace {

// The format step comes first so that geq writes stored limited-range values directly. At 30 fps
// for 3.6 s, N runs from 0 to 107, so luma ends at 16 + 2 * 107 = 230, still below limited-range
// white at 235.
constexpr const char* kGreyIndexFilter = "format=yuv420p,geq=lum='16+2*N':cb=128:cr=128";

}  // namespace

const ExportClips& ExportClips::get() {
    static const ExportClips clips;
    return clips;
}

ExportClips::ExportClips() {
    const std::string equirectSource = std::string("color=c=black:s=128x64:r=30:d=3.6,") + kGreyIndexFilter;
    const std::string lensSource = std::string("color=c=black:s=96x96:r=30:d=3.6,") + kGreyIndexFilter;
    const std::vector<const char*> lossless = {"-g", "30", "-c:v", "libx264", "-preset", "ultrafast", "-qp", "0"};
    // Appended last because ffmpeg applies options to the next file named, here the output. The
    // vector holds bare pointers, so the source strings must outlive the ffmpeg call.
    auto withLossless = [&](std::vector<const char*> arguments) {
        arguments.insert(arguments.end(), lossless.begin(), lossless.end());
        return arguments;
    };
    equirect = makeFfmpegClip(folder, "grey_equirect.mp4", withLossless({"-f", "lavfi", "-i", equirectSource.c_str()}));
    oneLens = makeFfmpegClip(folder, "grey_front.mp4", withLossless({"-f", "lavfi", "-i", lensSource.c_str()}));
    otherLens = makeFfmpegClip(folder, "grey_back.mp4", withLossless({"-f", "lavfi", "-i", lensSource.c_str()}));
    // Without the two -map options ffmpeg would keep only one video stream.
    twoLenses = makeFfmpegClip(folder, "grey_two.mp4",
                               withLossless({"-f", "lavfi", "-i", lensSource.c_str(), "-f", "lavfi", "-i",
                                             lensSource.c_str(), "-map", "0", "-map", "1"}));
    // Faststart moves the index ahead of the picture data, so it can survive the cut made below.
    const std::string indexFirst =
        makeFfmpegClip(folder, "grey_faststart.mp4",
                       withLossless({"-f", "lavfi", "-i", equirectSource.c_str(), "-movflags", "+faststart"}));
    // Full range comes out of the decoders in two forms: as a full-range pixel format (H.264 here),
    // and as plain 4:2:0 tagged full range (VP9 here), which only the tag tells apart.
    enum class Levels { limited, fullRangeFormat, fullRangeTag };
    auto levelsClip = [&](const char* name, const char* size, Levels levels, int streams) {
        const bool full = levels != Levels::limited;
        const std::string source = std::string("color=c=black:s=") + size + ":r=30:d=0.5," +
                                   (levels == Levels::fullRangeFormat ? "format=yuvj420p" : "format=yuv420p") +
                                   (full ? ",geq=lum='if(lt(X,W/2),if(lt(Y,H/2),0,40),if(lt(Y,H/2),255,215))'"
                                         : ",geq=lum='if(lt(X,W/2),if(lt(Y,H/2),16,50),if(lt(Y,H/2),235,200))'") +
                                   ":cb=128:cr=128";
        std::vector<const char*> arguments{"-f", "lavfi", "-i", source.c_str()};
        if (streams == 2) {
            arguments.insert(arguments.end(), {"-f", "lavfi", "-i", source.c_str(), "-map", "0", "-map", "1"});
        }
        arguments.insert(arguments.end(), {"-color_range", full ? "pc" : "tv"});
        // VP9 has its own lossless switch, so this branch returns before the x264 options are
        // added.
        if (levels == Levels::fullRangeTag) {
            arguments.insert(arguments.end(), {"-c:v", "libvpx-vp9", "-lossless", "1"});
            return makeFfmpegClip(folder, name, arguments);
        }
        return makeFfmpegClip(folder, name, withLossless(arguments));
    };
    levelsEquirect = levelsClip("levels_equirect.mp4", "128x64", Levels::limited, 1);
    levelsEquirectFullRange = levelsClip("levels_equirect_full.mp4", "128x64", Levels::fullRangeFormat, 1);
    levelsTwoLenses = levelsClip("levels_two.mp4", "96x96", Levels::limited, 2);
    levelsTwoLensesFullRange = levelsClip("levels_two_full.mp4", "96x96", Levels::fullRangeTag, 2);

    QFile whole(QString::fromStdString(indexFirst));
    EXPECT_TRUE(whole.open(QIODevice::ReadOnly));
    const QByteArray bytes = whole.readAll();
    truncated = folder.stdPath(QStringLiteral("grey_truncated.mp4"));
    QFile cut(QString::fromStdString(truncated));
    EXPECT_TRUE(cut.open(QIODevice::WriteOnly));
    cut.write(bytes.left(bytes.size() / 3));
}

std::vector<double> MeanLumaPerFrame(const QString& path, int width, int height) {
    const QByteArray frames = allFrameBytes(path, QStringLiteral("yuv420p"));
    const qsizetype frameBytes = static_cast<qsizetype>(width) * height * 3 / 2;
    std::vector<double> means;
    // A trailing partial frame is dropped, and empty input gives an empty result.
    for (qsizetype start = 0; start + frameBytes <= frames.size(); start += frameBytes) {
        double sum = 0.0;
        for (qsizetype i = 0; i < static_cast<qsizetype>(width) * height; ++i) {
            // Char may be signed: without the cast a luma of 200 could count as -56.
            sum += static_cast<uint8_t>(frames[start + i]);
        }
        means.push_back(sum / (static_cast<double>(width) * height));
    }
    return means;
}

}  // namespace orvelle::testing
