/*
 * Tests VideoSourceReader on real files: opening, seeking, reading to the end, and refusing bad
 * input. Most tests open a clip from the shared VideoClips set, seek or read, and compare picture
 * times or bytes with fixed values or with ffmpeg's own decode. A read yields a picture, a gap,
 * the end of the stream or a failure, so the loops here step over gaps and stop on the rest. Times
 * are in microseconds.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "media/local_media_input.h"
#include "media/video_source_reader.h"
#include "support/bad_media_files.h"
#include "video_clips.h"

using namespace orvelle::runner;
using orvelle::testing::VideoClips;

namespace {

// A failed open is reported here and gives a null reader, so callers assert on it before use.
std::unique_ptr<VideoSourceReader> OpenForTest(const std::string& path, int32_t track = 0) {
    VideoOpenResult opened = VideoSourceReader::Open(path, track, 0);
    EXPECT_TRUE(opened.reader) << path;
    return std::move(opened.reader);
}

// Reads until a picture arrives; gaps are skipped, anything else fails the test.
Nv12Picture NextPictureOf(VideoSourceReader& reader) {
    // The limit of 200 ends the test if the reader returns gaps without end. On failure the
    // picture is empty, which callers can detect by its luma.
    for (int attempt = 0; attempt < 200; ++attempt) {
        VideoRead read = reader.Read();
        if (read.kind == VideoReadKind::picture) {
            return read.picture;
        }
        if (read.kind != VideoReadKind::gap) {
            ADD_FAILURE() << "no picture: " << static_cast<int>(read.kind);
            return {};
        }
    }
    ADD_FAILURE() << "only gaps";
    return {};
}

// Compares ours with the part of reference that starts at `at`, which must hold at least as many
// bytes. Callers check the sizes first. In the packed NV12 reference, chroma starts right after
// luma.
int LargestDifference(const std::vector<uint8_t>& ours, const std::vector<unsigned char>& reference, std::size_t at) {
    int largest = 0;
    for (std::size_t i = 0; i < ours.size(); ++i) {
        largest = std::max(largest, std::abs(int(ours[i]) - int(reference[at + i])));
    }
    return largest;
}

}  // namespace

TEST(VideoSourceReader, SeekMidGopGivesTheFrameFfmpegDecodes) {
    const VideoClips& clips = VideoClips::get();
    auto reader = OpenForTest(clips.counter30);
    ASSERT_TRUE(reader);
    EXPECT_EQ(reader->width(), 320);
    EXPECT_EQ(reader->height(), 240);
    // Frame 45 lies mid-way between the keyframes at 30 and 60: the seek lands on 30 and the
    // pictures before the target come out first.
    ASSERT_TRUE(reader->Seek(1'500'000));
    Nv12Picture picture = NextPictureOf(*reader);
    EXPECT_EQ(picture.ptsUs, 1'000'000);
    // Frames are 33,333 apart, so half of that accepts the nearest one: frame 44 at about
    // 1,466,667 is passed over and frame 45 ends the loop. The empty check ends it after a failed
    // read.
    while (picture.ptsUs < 1'500'000 - 16'666 && !picture.luma.empty()) {
        picture = NextPictureOf(*reader);
    }
    EXPECT_EQ(picture.ptsUs, 1'500'000);
    // 1.5 s at 30 fps is frame 45.
    const std::vector<unsigned char> reference = orvelle::testing::Nv12DecodedByFfmpeg(clips.counter30, 45);
    ASSERT_EQ(reference.size(), picture.luma.size() + picture.chroma.size());
    // H.264 decoding is exact, so no difference is tolerated.
    EXPECT_EQ(LargestDifference(picture.luma, reference, 0), 0);
    EXPECT_EQ(LargestDifference(picture.chroma, reference, picture.luma.size()), 0);

    // Back to the start: the first frame is source time 0.
    ASSERT_TRUE(reader->Seek(0));
    EXPECT_EQ(NextPictureOf(*reader).ptsUs, 0);
}

TEST(VideoSourceReader, ReadsEveryFrameThenEndsTheStream) {
    auto reader = OpenForTest(VideoClips::get().clip25);
    ASSERT_TRUE(reader);
    std::vector<int64_t> times;
    // Gaps pass through the loop uncounted, while a failure stops the test at once.
    for (VideoRead read = reader->Read(); read.kind != VideoReadKind::endOfStream; read = reader->Read()) {
        ASSERT_NE(read.kind, VideoReadKind::failed);
        if (read.kind == VideoReadKind::picture) {
            times.push_back(read.picture.ptsUs);
        }
    }
    ASSERT_EQ(times.size(), 25u);
    for (std::size_t i = 0; i < times.size(); ++i) {
        // At 25 fps a frame lasts 40,000, so the last of the 25 starts at 960,000.
        EXPECT_EQ(times[i], static_cast<int64_t>(i) * 40'000);
    }
    // Reading again after the end must repeat the end, not fail.
    EXPECT_EQ(reader->Read().kind, VideoReadKind::endOfStream);
    // A seek after the end reads again.
    ASSERT_TRUE(reader->Seek(500'000));
    EXPECT_EQ(reader->Read().kind, VideoReadKind::picture);
}

// The clip stores luma over the full 0..255 range, so the reader and ffmpeg each convert it. Their
// rounding may differ, hence the tolerance of two levels.
TEST(VideoSourceReader, ConvertsFullRangePicturesToNv12) {
    const VideoClips& clips = VideoClips::get();
    auto reader = OpenForTest(clips.fullRange);
    ASSERT_TRUE(reader);
    const Nv12Picture picture = NextPictureOf(*reader);
    const std::vector<unsigned char> reference = orvelle::testing::Nv12DecodedByFfmpeg(clips.fullRange, 0);
    ASSERT_EQ(reference.size(), picture.luma.size() + picture.chroma.size());
    // The same conversion up to rounding.
    EXPECT_LE(LargestDifference(picture.luma, reference, 0), 2);
    EXPECT_LE(LargestDifference(picture.chroma, reference, picture.luma.size()), 2);
}

TEST(VideoSourceReader, TheTrackCountsVideoStreamsOnly) {
    const VideoClips& clips = VideoClips::get();
    struct Case {
        std::string path;
        int32_t track;
        int32_t maxTextureSide;
        bool opens;
        VideoOpenFailure failure;
        int32_t videoStreams;
        int32_t width;
    };
    // In rows that open, the failure column is a filler that is not compared. The stream count is
    // expected even when the open fails: track 2 of a file with two video streams still reports 2.
    // A 160 wide clip is refused at a limit of 159 and accepted at 160, so the limit itself is
    // allowed.
    const Case cases[] = {
        {clips.twoTracks, 0, 0, true, VideoOpenFailure::openFailed, 2, 160},
        {clips.twoTracks, 1, 0, true, VideoOpenFailure::openFailed, 2, 96},
        {clips.twoTracks, 2, 0, false, VideoOpenFailure::noVideoTrack, 2, 0},
        {clips.twoTracks, -1, 0, false, VideoOpenFailure::noVideoTrack, 2, 0},
        {clips.soundOnly, 0, 0, false, VideoOpenFailure::noVideoTrack, 0, 0},
        {clips.clip25, 0, 159, false, VideoOpenFailure::nv12Rejected, 1, 0},
        {clips.clip25, 0, 160, true, VideoOpenFailure::openFailed, 1, 160},
        {clips.folder.stdPath(QStringLiteral("missing.mp4")), 0, 0, false, VideoOpenFailure::openFailed, 0, 0},
        {"", 0, 0, false, VideoOpenFailure::openFailed, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path + " track " + std::to_string(c.track));
        const VideoOpenResult opened = VideoSourceReader::Open(c.path, c.track, c.maxTextureSide);
        ASSERT_EQ(bool(opened.reader), c.opens);
        EXPECT_EQ(opened.videoStreams, c.videoStreams);
        if (c.opens) {
            EXPECT_EQ(opened.reader->width(), c.width);
            // The decoded picture is checked as well as the reader, so the chosen track is proved
            // by what it decodes: 160 wide for track 0, 96 for track 1.
            EXPECT_EQ(NextPictureOf(*opened.reader).width, c.width);
        } else {
            EXPECT_EQ(opened.failure, c.failure);
        }
    }
}

// Each kind of bad file is told apart, and none of them blocks: a FIFO is refused without waiting
// for a writer.
TEST(VideoSourceReader, BadFilesAreToldApartWithoutBlocking) {
    const orvelle::testing::BadMediaFiles& bad = orvelle::testing::BadMediaFiles::get();
    const VideoClips& clips = VideoClips::get();
    struct Case {
        const char* name;
        std::string path;
        VideoOpenProblem problem;
        int fileError;
    };
    // The last column is a negative errno for a path that is not a readable regular file, and 0
    // once the file itself is fine. Bad content therefore has 0 there and is told apart by the
    // problem alone. An empty path counts as missing although its error is -EINVAL.
    const Case cases[] = {
        {"missing", bad.missing, VideoOpenProblem::missing, -ENOENT},
        {"empty path", "", VideoOpenProblem::missing, -EINVAL},
        {"a folder", bad.directory, VideoOpenProblem::notRegularFile, -EISDIR},
        {"a FIFO", bad.fifo, VideoOpenProblem::notRegularFile, -ENODEV},
        {"zero bytes", bad.zeroBytes, VideoOpenProblem::notVideo, 0},
        {"text", bad.text, VideoOpenProblem::notVideo, 0},
        {"sound only", bad.soundOnly, VideoOpenProblem::notVideo, 0},
        {"cut before its index", bad.cutBeforeIndex, VideoOpenProblem::damaged, 0},
        {"too wide", bad.tooWide, VideoOpenProblem::tooLarge, 0},
        {"a good clip", clips.clip25, VideoOpenProblem::none, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The path check runs on its own before the open. If either one waited for a writer on the
        // FIFO, the test would hang here.
        EXPECT_EQ(LocalMediaFileError(c.path), c.fileError);
        const VideoOpenResult opened = VideoSourceReader::Open(c.path, 0, 0);
        EXPECT_EQ(opened.problem, c.problem);
        // A reader exists exactly when there is no problem.
        EXPECT_EQ(opened.reader != nullptr, c.problem == VideoOpenProblem::none);
    }
}

TEST(VideoSourceReader, ACutOffFileReadsWhatItHoldsThenEnds) {
    auto reader = OpenForTest(VideoClips::get().truncated);
    ASSERT_TRUE(reader);
    int pictures = 0;
    VideoRead read;
    // The whole clip has 120 pictures, so 1000 reads are ample, and the limit ends a reader that
    // would not stop.
    for (int i = 0; i < 1000; ++i) {
        read = reader->Read();
        if (read.kind == VideoReadKind::endOfStream || read.kind == VideoReadKind::failed) {
            break;
        }
        pictures += read.kind == VideoReadKind::picture ? 1 : 0;
    }
    EXPECT_EQ(read.kind, VideoReadKind::endOfStream);
    // A third of the bytes need not be a third of the pictures, so the bounds are wide: clearly
    // some, but fewer than the full 120.
    EXPECT_GT(pictures, 10);
    EXPECT_LT(pictures, 120);
}

// The decoder's thread count changes only at a seek, which empties the decoder anyway: the reads
// before it go on in order, and the pictures after it are the ones any other count decodes.
// The seek points listed are the key frames' picture times, where a seek lands, also when the
// packets are stored in another order than the pictures show.
TEST(VideoSourceReader, SeekPointsAreWhereASeekLands) {
    const VideoClips& clips = VideoClips::get();
    // The second clip has B-pictures, so a list built from packet order or decode times could
    // differ from the picture times expected here.
    for (const std::string& path : {clips.counter30, clips.reordered}) {
        SCOPED_TRACE(path);
        auto reader = OpenForTest(path);
        ASSERT_TRUE(reader);
        const std::vector<int64_t> points = reader->SeekPointsUs();
        // 120 frames with a key frame every 30 gives key frames 0, 30, 60 and 90, one second
        // apart.
        EXPECT_EQ(points, (std::vector<int64_t>{0, 1'000'000, 2'000'000, 3'000'000}));
        for (const int64_t point : points) {
            // Half a second past a key frame lies before the next one, so the seek has to land
            // back on the point itself.
            ASSERT_TRUE(reader->Seek(point + 500'000));
            VideoRead read = reader->Read();
            while (read.kind == VideoReadKind::gap) {
                read = reader->Read();
            }
            EXPECT_EQ(read.picture.ptsUs, point);
            // SeekPointUs must predict the landing place that the read above has just shown.
            EXPECT_EQ(reader->SeekPointUs(point + 500'000), point);
        }
    }
}

TEST(VideoSourceReader, ADecoderMadeAgainAtASeekGivesTheSamePictures) {
    const VideoClips& clips = VideoClips::get();
    // Seeks, then collects count pictures from where the seek lands. From 1,500,000 that is frame
    // 30, so 40 pictures run to frame 69 and cross the key frame at 60.
    const auto picturesFrom = [](VideoSourceReader& reader, int64_t fromUs, int count) {
        EXPECT_TRUE(reader.Seek(fromUs));
        std::vector<Nv12Picture> pictures;
        for (int i = 0; i < count; ++i) {
            pictures.push_back(NextPictureOf(reader));
        }
        return pictures;
    };
    auto steady = OpenForTest(clips.counter30);
    ASSERT_TRUE(steady);
    EXPECT_EQ(steady->decoderThreads(), VideoSourceReader::SteadyDecoderThreads());
    // Decoded with the steady thread count, this run is what the other counts are compared with.
    const std::vector<Nv12Picture> expected = picturesFrom(*steady, 1'500'000, 40);

    // 99 is above the maximum and must be cut down to it, which the min below expects.
    for (const int threads : {1, 3, VideoSourceReader::kMostDecoderThreads, 99}) {
        SCOPED_TRACE(threads);
        auto reader = OpenForTest(clips.counter30);
        ASSERT_TRUE(reader);
        const Nv12Picture first = NextPictureOf(*reader);
        reader->DecodeWithThreadsFromNextSeek(threads);
        // The request is only stored for now; the count changes at the next seek.
        EXPECT_EQ(reader->decoderThreads(), VideoSourceReader::SteadyDecoderThreads());
        // Until the seek the decoder it had reads on: the next picture follows the first.
        const Nv12Picture second = NextPictureOf(*reader);
        EXPECT_EQ(first.ptsUs, 0);
        // Frame 1 at 30 fps starts at 33,333. Any other time would mean the request had disturbed
        // the running decoder.
        EXPECT_EQ(second.ptsUs, 33'333);
        const std::vector<Nv12Picture> pictures = picturesFrom(*reader, 1'500'000, 40);
        EXPECT_EQ(reader->decoderThreads(), std::min(threads, VideoSourceReader::kMostDecoderThreads));
        ASSERT_EQ(pictures.size(), expected.size());
        for (std::size_t i = 0; i < pictures.size(); ++i) {
            EXPECT_EQ(pictures[i].ptsUs, expected[i].ptsUs) << i;
            // Both planes must match byte for byte, since the thread count may change the speed
            // but not the pictures.
            EXPECT_TRUE(pictures[i].luma == expected[i].luma && pictures[i].chroma == expected[i].chroma) << i;
        }
    }
}
