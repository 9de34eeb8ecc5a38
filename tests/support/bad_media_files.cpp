/*
 * Builds the whole set of unplayable files in one temporary folder the first time it is asked for,
 * then hands out the same set. Some are written byte by byte, others encoded by ffmpeg, and one is
 * half of a good clip.
 */
#include "support/bad_media_files.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <sys/stat.h>

#include "support/ffmpeg_clip.h"

namespace orvelle::testing {

namespace {

void WriteBadMediaBytes(const std::string& path, const QByteArray& bytes) {
    QFile file(QString::fromStdString(path));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path;
    file.write(bytes);
}

}  // namespace

const BadMediaFiles& BadMediaFiles::get() {
    // Built on the first call and kept until the program exits, so the folder outlives every test
    // that reads its paths.
    static const BadMediaFiles files;
    return files;
}

BadMediaFiles::BadMediaFiles() {
    // Only the path is composed; nothing may be created there.
    missing = folder.stdPath(QStringLiteral("missing.mp4"));
    directory = folder.stdPath(QStringLiteral("folder.mp4"));
    EXPECT_TRUE(QDir().mkpath(QString::fromStdString(directory)));
    fifo = folder.stdPath(QStringLiteral("fifo.mp4"));
    EXPECT_EQ(::mkfifo(fifo.c_str(), 0600), 0) << fifo;
    zeroBytes = folder.stdPath(QStringLiteral("zero.mp4"));
    WriteBadMediaBytes(zeroBytes, {});
    text = folder.stdPath(QStringLiteral("text.mp4"));
    // 38 bytes repeated 40 times gives 1520 bytes, so the file is refused for its content, not for
    // being empty.
    WriteBadMediaBytes(text, QByteArray("This is a shopping list, not a video.\n").repeated(40));
    const std::string whole = makeFfmpegClip(folder, "whole.mp4",
                                             {"-f", "lavfi", "-i", "testsrc2=s=320x180:r=30:d=2", "-c:v", "libx264",
                                              "-preset", "ultrafast", "-pix_fmt", "yuv420p"});
    QFile wholeFile(QString::fromStdString(whole));
    EXPECT_TRUE(wholeFile.open(QIODevice::ReadOnly));
    const QByteArray bytes = wholeFile.readAll();
    cutBeforeIndex = folder.stdPath(QStringLiteral("cut.mp4"));
    // The index stands at the end of the file, so the first half holds none.
    WriteBadMediaBytes(cutBeforeIndex, bytes.left(bytes.size() / 2));
    soundOnly = makeFfmpegClip(folder, "sound.mp4", {"-f", "lavfi", "-i", "sine=f=440:d=1", "-c:a", "aac"});
    tooWide = makeFfmpegClip(folder, "wide.mp4",
                             {"-f", "lavfi", "-i", "color=c=gray:s=16384x16:r=30:d=1", "-c:v", "libx264", "-preset",
                              "ultrafast", "-pix_fmt", "yuv420p"});
}

}  // namespace orvelle::testing
