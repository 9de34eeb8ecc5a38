/*
 * Asks ffprobe about the media clips that other tests rely on and compares its answers with the
 * expected frame count, picture sizes, rotation and stream kinds. It needs ffprobe on the search
 * path.
 */
#include <gtest/gtest.h>

#include <QFileInfo>
#include <QProcess>

#include "support/test_paths.h"

namespace {

QString probe(const QString& file, const QStringList& entries) {
    QProcess ffprobe;
    // Logging is held to errors, and p=0 drops the section name from the CSV, so the output holds
    // bare values that compare directly.
    ffprobe.start(QStringLiteral("ffprobe"), QStringList{QStringLiteral("-v"), QStringLiteral("error")} + entries
                                                  + QStringList{QStringLiteral("-of"), QStringLiteral("csv=p=0"), file});
    // If ffprobe cannot be started the returned text is empty, and the caller's comparison fails.
    ffprobe.waitForFinished(20000);
    return QString::fromUtf8(ffprobe.readAllStandardOutput()).trimmed();
}

}  // namespace

TEST(MediaFixtures, GeneratedClipsHaveTheirPromisedShape) {
    using orvelle::testing::mediaFixture;
    const QStringList streams{QStringLiteral("-show_entries"), QStringLiteral("stream=codec_type,width,height")};
    // With -count_frames the stream is read through, so 60 is the number of frames found and not a
    // figure from the header.
    EXPECT_EQ(probe(mediaFixture(QStringLiteral("frame_index.mp4")),
                    {QStringLiteral("-count_frames"), QStringLiteral("-select_streams"), QStringLiteral("v"),
                     QStringLiteral("-show_entries"), QStringLiteral("stream=nb_read_frames")}),
              QStringLiteral("60"));
    // An audio stream has no width or height, so its row is the bare word.
    EXPECT_EQ(probe(mediaFixture(QStringLiteral("testsrc_sine.mp4")), streams),
              QStringLiteral("video,320,240\naudio"));
    EXPECT_EQ(probe(mediaFixture(QStringLiteral("equirect_2to1.mp4")), streams), QStringLiteral("video,1024,512"));
    // Looking for 90 within the text accepts the rotation with either sign.
    EXPECT_TRUE(probe(mediaFixture(QStringLiteral("rotated_90.mp4")),
                      {QStringLiteral("-show_entries"), QStringLiteral("stream_side_data=rotation")})
                    .contains(QStringLiteral("90")));
    for (const char* tone : {"tone_440.wav", "tone_440.m4a"}) {
        EXPECT_EQ(probe(mediaFixture(QString::fromLatin1(tone)), streams), QStringLiteral("audio")) << tone;
    }
}
