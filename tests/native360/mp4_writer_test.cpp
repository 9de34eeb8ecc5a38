/*
 * Checks an MP4 writer from opening to finished file, using a small two-coloured picture built in
 * memory. The picture is made once as bottom-first BGRA and once as NV12, from the same
 * row-to-colour rule, so both feeds can be held to the same expected pixels. WriteFrames passes it
 * to an open writer under rising indices, and a test must finalise before it probes or decodes the
 * output. Several tests also list the folder, because a file should appear at the output path only
 * once it is complete.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "media/mp4_writer.h"
#include "media/video_source_reader.h"
#include "support/media_probe.h"
#include "support/test_folders.h"

namespace orvelle::runner {
namespace {

using ::orvelle::testing::TempFolder;

struct Rgb {
    int r;
    int g;
    int b;
};

// The writer's pictures: the top half one colour, the bottom half another, so a picture written
// upside down shows at once.
constexpr int32_t kPictureWidth = 64;
// Half of this, 16, is even, so the colour edge falls between two chroma rows and no 4:2:0 sample
// in HalvesAsNv12 has to mix the halves.
constexpr int32_t kPictureHeight = 32;
// Swapping red and blue here gives 40, 80, 200, which is nearly the bottom colour. Only green, 80
// against 90, tells a picture both swapped and flipped from a right one, so keep that gap wider
// than the pixel tolerance used below.
constexpr Rgb kTopColour{200, 80, 40};
constexpr Rgb kBottomColour{40, 90, 200};

// Rows count from the top of the picture as seen: 0 to 15 are the top colour, 16 to 31 the bottom
// one.
Rgb HalfColourAt(int32_t row) {
    return row < kPictureHeight / 2 ? kTopColour : kBottomColour;
}

// The CPU-fed frame: B, G, R, X, the bottom row first.
std::vector<uint8_t> HalvesAsBottomFirstBgra() {
    std::vector<uint8_t> bytes;
    for (int32_t stored = 0; stored < kPictureHeight; ++stored) {
        // Turns storage order into picture order: stored row 0 is picture row 31, so the buffer
        // begins with the bottom colour.
        const Rgb colour = HalfColourAt(kPictureHeight - 1 - stored);
        for (int32_t x = 0; x < kPictureWidth; ++x) {
            // The fourth byte is padding, which makes a whole frame 64 * 32 * 4 = 8192 bytes.
            bytes.insert(bytes.end(), {static_cast<uint8_t>(colour.b), static_cast<uint8_t>(colour.g),
                                       static_cast<uint8_t>(colour.r), 0});
        }
    }
    return bytes;
}

// The NV12-fed frame as the GPU pass makes it: BT.709, limited range, top row first.
Nv12Picture HalvesAsNv12() {
    // Works on the 0 to 255 colour values directly; the top colour gives 102.6 and the bottom one
    // 87.3.
    auto luma = [](Rgb c) { return 0.2126 * c.r + 0.7152 * c.g + 0.0722 * c.b; };
    Nv12Picture picture;
    picture.width = kPictureWidth;
    picture.height = kPictureHeight;
    for (int32_t y = 0; y < kPictureHeight; ++y) {
        for (int32_t x = 0; x < kPictureWidth; ++x) {
            // Limited range puts black at 16 and white at 235. The top colour becomes 16 + 219 *
            // 102.6 / 255, rounded to 104, and the bottom one 91.
            picture.luma.push_back(static_cast<uint8_t>(std::lround(16.0 + 219.0 * luma(HalfColourAt(y)) / 255.0)));
        }
    }
    for (int32_t y = 0; y < picture.chromaHeight(); ++y) {
        // One chroma row covers two luma rows, so chroma row 7 takes its colour from row 14 and
        // row 8 from row 16.
        const Rgb c = HalfColourAt(y * 2);
        for (int32_t x = 0; x < picture.chromaWidth(); ++x) {
            // NV12 interleaves chroma with the blue difference first. The divisor 1.8556 is 2 * (1
            // - 0.0722), and 1.5748 below is 2 * (1 - 0.2126), which scale each difference to the
            // same span. The top colour gives the pair 98, 182.
            picture.chroma.push_back(
                static_cast<uint8_t>(std::lround(128.0 + 224.0 * (c.b - luma(c)) / (1.8556 * 255.0))));
            picture.chroma.push_back(
                static_cast<uint8_t>(std::lround(128.0 + 224.0 * (c.r - luma(c)) / (1.5748 * 255.0))));
        }
    }
    return picture;
}

// Frames are numbered from 0, so call it once per opened file. It stops at the first refused
// frame, which leaves that frame's lastError for the caller to print.
bool WriteFrames(Mp4Writer& writer, Mp4WriterFeed feed, int count) {
    const std::vector<uint8_t> bgra = HalvesAsBottomFirstBgra();
    const Nv12Picture nv12 = HalvesAsNv12();
    for (int index = 0; index < count; ++index) {
        const bool written = feed == Mp4WriterFeed::nv12Frames ? writer.WriteTextureFrame(nv12, index)
                                                               : writer.WriteBgraFrame(bgra.data(), bgra.size(), index);
        if (!written) {
            return false;
        }
    }
    return true;
}

// What the folder holds besides nothing: a failed or abandoned writer must leave no file at all.
QStringList FolderEntries(const TempFolder& folder) {
    // Hidden and system files are listed too, so a temporary file with a dot name cannot escape
    // the check.
    return QDir(folder.path()).entryList(QDir::Files | QDir::Hidden | QDir::System);
}

// The expected rate is width * height * fps / 2, held within the limits: 1920x1080 at 30 gives
// 31,104,000, while 1280x720 at 30 gives 13,824,000 and is raised to 20,000,000. The 8192x8192
// case at 240 has a product above 16 thousand million, so it also catches 32-bit arithmetic.
TEST(Mp4Writer, AverageBitrateIsHalfTheSampleRateBetween20And80Megabits) {
    struct Case {
        int32_t width, height, fps;
        int64_t expected;
    };
    const Case cases[] = {{1280, 720, 30, 20'000'000},  {1920, 1080, 30, 31'104'000}, {1920, 1080, 60, 62'208'000},
                          {3840, 2160, 30, 80'000'000}, {2, 2, 1, 20'000'000},        {8192, 8192, 240, 80'000'000}};
    for (const Case& c : cases) {
        EXPECT_EQ(Mp4Writer::AverageBitrate(c.width, c.height, c.fps), c.expected) << c.width << "x" << c.height;
    }
}

TEST(Mp4Writer, FramesAreStampedByIndexAtEveryRateAndTaggedBt709) {
    for (const int32_t fps : {30, 24, 1}) {
        SCOPED_TRACE(fps);
        TempFolder folder;
        const QString output = folder.file(QStringLiteral("base.mp4"));
        Mp4Writer writer;
        ASSERT_TRUE(
            writer.OpenMp4Writer(output.toStdString(), kPictureWidth, kPictureHeight, fps, Mp4WriterFeed::nv12Frames))
            << writer.lastError();
        // Nothing at the output until the file is whole.
        EXPECT_FALSE(QFile::exists(output));
        ASSERT_TRUE(WriteFrames(writer, Mp4WriterFeed::nv12Frames, 4)) << writer.lastError();
        ASSERT_TRUE(writer.FinalizeMp4Writer()) << writer.lastError();
        EXPECT_EQ(FolderEntries(folder), QStringList{QStringLiteral("base.mp4")});

        EXPECT_EQ(
            ::orvelle::testing::probeStream(output, QStringLiteral("stream=codec_name,width,height,nb_read_frames")),
            QStringLiteral("h264,64,32,4"));
        EXPECT_EQ(::orvelle::testing::probeStream(
                      output, QStringLiteral("stream=color_range,color_space,color_transfer,color_primaries")),
                  QStringLiteral("tv,bt709,bt709,bt709"));
        // The last frame must have a length of its own: four frames at 1 fps last 4 s, not the 3 s
        // between the first and last stamps.
        EXPECT_NEAR(::orvelle::testing::probeStream(output, QStringLiteral("stream=duration")).toDouble(), 4.0 / fps,
                    1e-3);
        const QStringList times = ::orvelle::testing::framePresentationTimes(output);
        ASSERT_EQ(times.size(), 4);
        for (int index = 0; index < 4; ++index) {
            // Frame 3 at 24 fps belongs at 0.125 s. Rates whose frame time is not a whole number
            // of milliseconds show up rounding that a 1 fps file would hide.
            EXPECT_NEAR(times[index].toDouble(), static_cast<double>(index) / fps, 1e-4) << index;
        }
    }
}

TEST(Mp4Writer, BothFeedsWriteTheSamePictureTheRightWayUp) {
    std::vector<QByteArray> decoded;
    for (const Mp4WriterFeed feed : {Mp4WriterFeed::nv12Frames, Mp4WriterFeed::bgraFrames}) {
        TempFolder folder;
        const QString output = folder.file(QStringLiteral("feed.mp4"));
        Mp4Writer writer;
        ASSERT_TRUE(writer.OpenMp4Writer(output.toStdString(), kPictureWidth, kPictureHeight, 30, feed));
        EXPECT_EQ(writer.gpuInput(), feed == Mp4WriterFeed::nv12Frames);
        ASSERT_TRUE(WriteFrames(writer, feed, 2)) << writer.lastError();
        ASSERT_TRUE(writer.FinalizeMp4Writer()) << writer.lastError();
        decoded.push_back(::orvelle::testing::firstFrameBytes(output, QStringLiteral("rgb24")));
        // Fatal on purpose: the loops below index straight into these bytes, 64 * 32 * 3 = 6144
        // for each feed.
        ASSERT_EQ(decoded.back().size(), kPictureWidth * kPictureHeight * 3);
    }
    // Away from the edge between the halves, where 4:2:0 chroma blurs, each half keeps its colour.
    for (const int32_t row : {2, 12, 20, 29}) {
        const Rgb expected = HalfColourAt(row);
        for (size_t feed = 0; feed < decoded.size(); ++feed) {
            // Column 20 of the row, three bytes a pixel: row 2 starts its pixel at (2 * 64 + 20) *
            // 3 = 444.
            const auto* pixel = reinterpret_cast<const uint8_t*>(decoded[feed].constData()) +
                                (static_cast<size_t>(row) * kPictureWidth + 20) * 3;
            SCOPED_TRACE(::testing::Message() << "feed " << feed << " row " << row);
            // The margin of 6 allows for rounding and lossy encoding, yet stays under the 10 that
            // separates the two greens.
            EXPECT_NEAR(pixel[0], expected.r, 6);
            EXPECT_NEAR(pixel[1], expected.g, 6);
            EXPECT_NEAR(pixel[2], expected.b, 6);
        }
    }
    // The two feeds agree everywhere but at that edge (where each subsamples chroma its own way).
    int largest = 0;
    for (int32_t row = 0; row < kPictureHeight; ++row) {
        // Leaves out rows 14 to 18.
        if (std::abs(row - kPictureHeight / 2) < 3) {
            continue;
        }
        for (int32_t i = row * kPictureWidth * 3; i < (row + 1) * kPictureWidth * 3; ++i) {
            // The casts matter where char is signed: a byte of 200 would otherwise count as -56
            // and distort the difference.
            largest =
                std::max(largest, std::abs(static_cast<uint8_t>(decoded[0][i]) - static_cast<uint8_t>(decoded[1][i])));
        }
    }
    EXPECT_LE(largest, 8);
}

// One writer goes through every refusal in turn, so this also checks that it can be opened again
// after a failed open and after Reset. The HRESULT texts are negative codes printed as unsigned
// 32-bit values: 0xffffffea is -22 and 0xfffffffb is -5.
TEST(Mp4Writer, RefusedFramesAndOpensSayWhichStepFailed) {
    TempFolder folder;
    const std::string output = folder.stdPath(QStringLiteral("refused.mp4"));
    Mp4Writer writer;
    // Odd sides fail at the stream; nothing stays behind.
    EXPECT_FALSE(writer.OpenMp4Writer(output, 63, 32, 30, Mp4WriterFeed::bgraFrames));
    EXPECT_EQ(writer.lastError(), "Could not add H.264 stream: HRESULT 0xffffffea");
    EXPECT_EQ(writer.width(), 63);
    EXPECT_TRUE(FolderEntries(folder).isEmpty());
    // A folder that does not exist: the file cannot be made.
    EXPECT_FALSE(
        writer.OpenMp4Writer(folder.stdPath(QStringLiteral("missing/out.mp4")), 64, 32, 30, Mp4WriterFeed::bgraFrames));
    EXPECT_EQ(writer.lastError(), "Could not create MP4 writer: HRESULT 0xfffffffe");

    ASSERT_TRUE(writer.OpenMp4Writer(output, kPictureWidth, kPictureHeight, 30, Mp4WriterFeed::bgraFrames));
    // One byte short of a whole frame, and an NV12 picture to a writer fed from memory.
    const std::vector<uint8_t> bgra = HalvesAsBottomFirstBgra();
    EXPECT_FALSE(writer.WriteBgraFrame(bgra.data(), bgra.size() - 1, 0));
    EXPECT_EQ(writer.lastError(), "Rendered frame was empty.");
    EXPECT_FALSE(writer.WriteTextureFrame(HalvesAsNv12(), 0));
    EXPECT_EQ(writer.lastError(), "OpenGL ES NV12 writer is not configured.");
    // The fault a test can inject arrives with the write step's text.
    writer.frameFault = [](int64_t index) { return index == 1 ? -5 : 0; };
    // Index 0 is still free here, since neither refused frame above used it up.
    EXPECT_TRUE(writer.WriteBgraFrame(bgra.data(), bgra.size(), 0));
    EXPECT_FALSE(writer.WriteBgraFrame(bgra.data(), bgra.size(), 1));
    EXPECT_EQ(writer.lastError(), "Could not write encoded frame: HRESULT 0xfffffffb");
    EXPECT_EQ(FolderEntries(folder).size(), 1);  // the temporary file only
    // Reset drops the unfinished file, which is why the folder is empty before the next open.
    writer.Reset();
    EXPECT_TRUE(FolderEntries(folder).isEmpty());

    // A picture of another size is refused by an NV12-fed writer.
    ASSERT_TRUE(writer.OpenMp4Writer(output, 32, 32, 30, Mp4WriterFeed::nv12Frames));
    // The picture is 64 wide and the writer 32, with equal heights, so a wrong width alone is
    // enough for refusal.
    EXPECT_FALSE(writer.WriteTextureFrame(HalvesAsNv12(), 0));
    EXPECT_EQ(writer.lastError(), "Could not size OpenGL ES NV12 export frame buffer: HRESULT 0xffffffea");
}

TEST(Mp4Writer, FinalisingTwiceOrWithoutAnOpenWriterTouchesNothing) {
    TempFolder folder;
    const QString output = folder.file(QStringLiteral("twice.mp4"));
    Mp4Writer writer;
    EXPECT_TRUE(writer.FinalizeMp4Writer());
    ASSERT_TRUE(
        writer.OpenMp4Writer(output.toStdString(), kPictureWidth, kPictureHeight, 30, Mp4WriterFeed::bgraFrames));
    ASSERT_TRUE(WriteFrames(writer, Mp4WriterFeed::bgraFrames, 3));
    ASSERT_TRUE(writer.FinalizeMp4Writer());
    // Taken before the repeated calls, as the measure for all later checks that the finished file
    // stayed untouched.
    const qint64 size = QFileInfo(output).size();
    EXPECT_GT(size, 0);
    EXPECT_TRUE(writer.FinalizeMp4Writer());
    writer.Reset();
    EXPECT_EQ(QFileInfo(output).size(), size);
    EXPECT_EQ(::orvelle::testing::probeStream(output, QStringLiteral("stream=nb_read_frames")), QStringLiteral("3"));

    // A writer abandoned mid-file leaves the earlier file as it was, and no temporary file.
    {
        // The inner block matters: the writer is destroyed at its end without being finalised, and
        // the folder is checked only after that. It aims at the finished file's own path with one
        // frame instead of three, so an overwrite would change the size.
        Mp4Writer abandoned;
        ASSERT_TRUE(abandoned.OpenMp4Writer(output.toStdString(), kPictureWidth, kPictureHeight, 30,
                                            Mp4WriterFeed::bgraFrames));
        ASSERT_TRUE(WriteFrames(abandoned, Mp4WriterFeed::bgraFrames, 1));
    }
    EXPECT_EQ(FolderEntries(folder), QStringList{QStringLiteral("twice.mp4")});
    EXPECT_EQ(QFileInfo(output).size(), size);
}

}  // namespace
}  // namespace orvelle::runner
