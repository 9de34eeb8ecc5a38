/*
 * Builds the clips by running ffmpeg into one temporary folder, then derives the damaged ones by
 * writing or editing bytes directly. The constructor does all the work on the first call of get(),
 * and later callers share the same const object, so a test must not alter the files. Order matters
 * within the constructor: the truncated clip is cut from a remux of the finished H.264 one.
 */
#include "lens_clips.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>

#include <cstdlib>
#include <random>

#include "support/ffmpeg_clip.h"

namespace orvelle::testing {

namespace {

// A failed open is recorded without stopping, and the caller then gets an empty array.
QByteArray ReadLensClip(const std::string& path) {
    QFile file(QString::fromStdString(path));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path;
    return file.readAll();
}

// The file is closed as it goes out of scope, so its bytes are written out before the path is
// used.
void WriteLensClip(const std::string& path, const QByteArray& bytes) {
    QFile file(QString::fromStdString(path));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path;
    file.write(bytes);
}

}  // namespace

const LensClips& LensClips::get() {
    static const LensClips clips;
    return clips;
}

LensClips::LensClips() {
    const std::vector<const char*> h264Options = {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"};
    std::vector<const char*> arguments = {"-f", "lavfi", "-i", "testsrc2=s=320x240:r=30:d=4", "-g", "30"};
    arguments.insert(arguments.end(), h264Options.begin(), h264Options.end());
    h264 = make("h264.mp4", arguments);
    // Four seconds at 30 fps are 120 pictures, fewer than the 300 of the key frame interval, and a
    // scene threshold of 0 keeps x264 from adding key frames at cuts.
    std::vector<const char*> longGopArguments = {"-f",  "lavfi", "-i", "testsrc2=s=320x240:r=30:d=4",
                                                 "-g",  "300",   "-sc_threshold", "0"};
    longGopArguments.insert(longGopArguments.end(), h264Options.begin(), h264Options.end());
    longGop = make("long_gop.mp4", longGopArguments);
    bFrames = make("b_frames.mp4", {"-f", "lavfi", "-i", "testsrc2=s=320x240:r=30:d=4", "-g", "30", "-c:v", "libx264",
                                    "-preset", "veryfast", "-bf", "3", "-pix_fmt", "yuv420p"});
    // Without the two maps ffmpeg would pick just one video stream; their order sets the stream
    // order.
    twoStreams = make("two_streams.mkv", {"-f", "lavfi", "-i", "testsrc2=s=160x120:r=30:d=1", "-f", "lavfi", "-i",
                                          "testsrc2=s=96x64:r=30:d=1", "-map", "0", "-map", "1", "-c:v", "libx264",
                                          "-preset", "ultrafast", "-pix_fmt", "yuv420p"});
    hevc = make("hevc.mp4", {"-f", "lavfi", "-i", "testsrc2=s=192x108:r=30:d=1", "-c:v", "libx265", "-preset",
                             "ultrafast", "-x265-params", "log-level=error", "-pix_fmt", "yuv420p"});
    yuv422 = make("yuv422.mp4", {"-f", "lavfi", "-i", "testsrc2=s=160x120:r=30:d=1", "-c:v", "libx264", "-preset",
                                 "ultrafast", "-pix_fmt", "yuv422p"});
    equirect = make("equirect.mp4", {"-f", "lavfi", "-i", "testsrc2=s=1024x512:r=30:d=1", "-c:v", "libx264", "-preset",
                                     "ultrafast", "-pix_fmt", "yuv420p"});
    // Each lens sees 204 degrees, 12 past its half of the sphere on every side, so the two
    // pictures overlap around the seam.
    dualLens = make("dual_lens.mp4", {"-f", "lavfi", "-i", "testsrc2=s=1024x512:r=30:d=1", "-filter_complex",
                                      "[0:v]split=2[a][b];"
                                      "[a]v360=input=e:output=fisheye:h_fov=204:v_fov=204:w=384:h=384[front];"
                                      "[b]v360=input=e:output=fisheye:h_fov=204:v_fov=204:w=384:h=384:yaw=180[back]",
                                      "-map", "[front]", "-map", "[back]", "-c:v", "libx264", "-preset", "ultrafast",
                                      "-pix_fmt", "yuv420p"});
    soundOnly = make("sound.wav", {"-f", "lavfi", "-i", "sine=f=440:d=1"});

    zeroBytes = folder.stdPath(QStringLiteral("zero.mp4"));
    WriteLensClip(zeroBytes, QByteArray());
    garbage = folder.stdPath(QStringLiteral("garbage.mp4"));
    // The fixed seed gives the same bytes on every run.
    std::mt19937 random(83);
    QByteArray noise(65536, '\0');
    for (char& byte : noise) {
        byte = static_cast<char>(random() & 0xff);
    }
    WriteLensClip(garbage, noise);
    // MPEG-TS needs no index at its end, so the first third still holds readable packets.
    const std::string whole = make("h264.ts", {"-i", h264.c_str(), "-c", "copy"});
    truncated = folder.stdPath(QStringLiteral("truncated.ts"));
    const QByteArray stream = ReadLensClip(whole);
    WriteLensClip(truncated, stream.left(stream.size() / 3));

    // Raw pictures carry no size of their own, so the container's claim stands: the 256 x 256
    // element values (two bytes each) are rewritten to 65535.
    const std::string small = make("small.mkv", {"-f", "lavfi", "-i", "color=c=gray:s=256x256:r=30:d=0.2", "-c:v",
                                                 "rawvideo", "-pix_fmt", "yuv420p"});
    QByteArray bytes = ReadLensClip(small);
    // The length is passed because the pattern ends in a zero byte, where a plain C string would
    // stop. 0x82 announces two bytes of value, and 0x0100 is 256.
    const QByteArray width("\xB0\x82\x01\x00", 4);
    const QByteArray height("\xBA\x82\x01\x00", 4);
    // Replacing a missing pattern changes nothing, so without these checks the clip could silently
    // keep its true size.
    EXPECT_GE(bytes.indexOf(width), 0);
    EXPECT_GE(bytes.indexOf(height), 0);
    // The new values are as long as the old, so the container's element sizes and offsets still
    // hold.
    bytes.replace(width, QByteArray("\xB0\x82\xFF\xFF", 4));
    bytes.replace(height, QByteArray("\xBA\x82\xFF\xFF", 4));
    hugeClaim = folder.stdPath(QStringLiteral("huge.mkv"));
    WriteLensClip(hugeClaim, bytes);
}

std::string LensClips::make(const char* name, const std::vector<const char*>& arguments) {
    return makeFfmpegClip(folder, name, arguments);
}

}  // namespace orvelle::testing
