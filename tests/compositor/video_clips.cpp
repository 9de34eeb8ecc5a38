/*
 * Makes the test clips by running ffmpeg, and decodes single frames with ffmpeg for comparison.
 * The first call to VideoClips::get() builds the whole set in a temporary folder, and later calls
 * share it. Some clips are derived from counter30, by remuxing it and then cutting or overwriting
 * bytes, so counter30 has to be made first.
 */
#include "video_clips.h"

#include <gtest/gtest.h>

#include <QFile>

#include <stdio.h>

#include <cstdlib>

#include "support/ffmpeg_clip.h"

namespace orvelle::testing {

// A function-local static is built once, even when several threads call, and lives until the
// program exits.
const VideoClips& VideoClips::get() {
    static const VideoClips clips;
    return clips;
}

VideoClips::VideoClips() {
    counter30 = make("counter30.mp4", {"-f", "lavfi", "-i", "testsrc2=s=320x240:r=30:d=4", "-vf",
                                       "drawtext=text='%{n}':fontsize=60:x=10:y=10:fontcolor=white", "-c:v", "libx264",
                                       "-preset", "ultrafast", "-g", "30", "-pix_fmt", "yuv420p"});
    // The veryfast preset uses B-pictures, which ultrafast turns off, so these packets are stored
    // out of display order.
    reordered = make("reordered30.mp4", {"-f", "lavfi", "-i", "testsrc2=s=320x240:r=30:d=4", "-c:v", "libx264",
                                         "-preset", "veryfast", "-g", "30", "-pix_fmt", "yuv420p"});
    clip25 = make("clip25.mp4", {"-f", "lavfi", "-i", "testsrc2=s=160x120:r=25:d=1", "-c:v", "libx264", "-preset",
                                 "ultrafast", "-pix_fmt", "yuv420p"});
    fullRange = make("full_range.mp4", {"-f", "lavfi", "-i", "testsrc2=s=160x120:r=30:d=1", "-c:v", "libx264",
                                        "-preset", "ultrafast", "-pix_fmt", "yuvj420p"});
    twoTracks = make("two_tracks.mkv", {"-f", "lavfi", "-i", "testsrc2=s=160x120:r=30:d=1", "-f", "lavfi", "-i",
                                        "testsrc2=s=96x64:r=30:d=1", "-map", "0", "-map", "1", "-c:v", "libx264",
                                        "-preset", "ultrafast", "-pix_fmt", "yuv420p"});
    // Copying the stream changes the container without encoding again. MPEG-TS has no index at its
    // end, so a file cut short can still be read from the start.
    const std::string whole = make("counter30.ts", {"-i", counter30.c_str(), "-c", "copy"});
    truncated = folder.stdPath(QStringLiteral("truncated.ts"));
    QFile source(QString::fromStdString(whole));
    // Both files close when the constructor returns, which writes out what is still buffered in
    // cut.
    QFile cut(QString::fromStdString(truncated));
    EXPECT_TRUE(source.open(QIODevice::ReadOnly) && cut.open(QIODevice::WriteOnly));
    cut.write(source.read(source.size() / 3));
    // The faststart flag moves the index to the front, so zeroing the second half spares it and
    // destroys picture data.
    zeroedHalf = make("zeroed_half.mp4", {"-i", counter30.c_str(), "-c", "copy", "-movflags", "+faststart"});
    QFile zeroed(QString::fromStdString(zeroedHalf));
    // ReadWrite keeps the existing bytes, where WriteOnly would empty the file first.
    EXPECT_TRUE(zeroed.open(QIODevice::ReadWrite));
    const qint64 half = zeroed.size() / 2;
    EXPECT_TRUE(zeroed.seek(half));
    zeroed.write(QByteArray(zeroed.size() - half, '\0'));
    zeroed.close();
    soundOnly = make("sound.wav", {"-f", "lavfi", "-i", "sine=f=440:d=1"});
    tooWide = make("too_wide.mp4", {"-f", "lavfi", "-i", "testsrc2=s=9000x64:r=30:d=1", "-c:v", "libx264", "-preset",
                                    "ultrafast", "-pix_fmt", "yuv420p"});
}

std::string VideoClips::make(const char* name, const std::vector<const char*>& arguments) {
    return makeFfmpegClip(folder, name, arguments);
}

// Returns an empty vector if the pipe cannot be opened. A 320x240 frame is 320 * 240 * 3 / 2 =
// 115200 bytes. The comma in the filter is escaped because a bare one would start another filter.
std::vector<unsigned char> Nv12DecodedByFfmpeg(const std::string& path, int index) {
    // The shell's spawn, not QProcess: the thread checker follows a process that spawns that way.
    const std::string command = "ffmpeg -v error -i '" + path + "' -vf 'select=eq(n\\," + std::to_string(index) +
                                ")' -frames:v 1 -f rawvideo -pix_fmt nv12 -";
    FILE* pipe = ::popen(command.c_str(), "r");
    std::vector<unsigned char> bytes;
    if (!pipe) {
        ADD_FAILURE() << "ffmpeg did not start";
        return bytes;
    }
    unsigned char block[65536];
    // A frame can be larger than one block, so blocks are appended until fread returns zero.
    for (std::size_t read = 0; (read = std::fread(block, 1, sizeof block, pipe)) > 0;) {
        bytes.insert(bytes.end(), block, block + read);
    }
    // pclose waits for ffmpeg and gives its exit status, so a failed decode is reported here.
    EXPECT_EQ(::pclose(pipe), 0);
    return bytes;
}

}  // namespace orvelle::testing
