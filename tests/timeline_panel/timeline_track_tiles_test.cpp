/*
 * Checks the thumbnails and headers drawn for video tracks, and the dialog that shows a clip's GPS
 * source. Thumbnails load in the background: a test sets a source, waits until loading() turns
 * false and only then reads image(), where a null picture stands for the placeholder. Painted
 * results are judged against a stored golden image or by sampling pixels. The pictures are written
 * to a temporary folder that belongs to the test.
 */
#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTest>

#include <algorithm>
#include <vector>

#include <gtest/gtest.h>

#include "state/model/project_state.h"
#include "support/event_loop.h"
#include "support/golden_image.h"
#include "support/test_folders.h"
#include "support/test_paths.h"
#include "support/timeline_builders.h"
#include "timeline_panel/paint/track_header_painter.h"
#include "timeline_panel/paint/video_track_preview_painter.h"
#include "timeline_panel/view/gps_source_dialog.h"
#include "timeline_panel/view/timeline_video_image.h"

namespace orvelle {
namespace {

using namespace testing;

// A 320 × 180 picture: left half red, right half blue.
QString writeTilePicture(const TempFolder& folder, const QString& name) {
    QImage picture(320, 180, QImage::Format_RGB32);
    picture.fill(Qt::blue);
    // The temporary painter is destroyed at the end of this statement, so painting has ended
    // before the picture is saved.
    QPainter(&picture).fillRect(0, 0, 160, 180, Qt::red);
    const QString path = folder.file(name);
    // ASSERT_TRUE returns without a value and would not compile in a function that returns a path.
    EXPECT_TRUE(picture.save(path));
    return path;
}

TEST(TimelineVideoImage, ReadsSmallThumbnailsAndShowsThePlaceholderForAnythingElse) {
    TempFolder folder;
    const QString good = writeTilePicture(folder, "good.png");
    const QString garbage = folder.file("garbage.png");
    {
        // The inner scope closes the file, which flushes it, before the loader opens it.
        QFile file(garbage);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("not a picture at all");
    }
    const QString huge = folder.file("huge.png");
    {
        // A real picture, padded past 8 MiB: refused by its size alone.
        QFile::copy(good, huge);
        // Appending keeps the picture's bytes in front. The padding alone is 8 MiB, so the file
        // exceeds that by the size of the picture.
        QFile file(huge);
        ASSERT_TRUE(file.open(QIODevice::Append));
        file.write(QByteArray(8 * 1024 * 1024, '\0'));
    }
    struct Case {
        QString path;
        bool picture;
    };
    for (const Case& c : {Case{good, true}, Case{garbage, false}, Case{huge, false},
                          Case{folder.file("deleted.png"), false}, Case{QString(), false}}) {
        // A new object for each case, so a picture kept from the case before cannot pass for this
        // one's.
        TimelineVideoImage image;
        image.setSource(QStringLiteral("GX010042.MP4"), c.path, 60);
        // Loading ends for a refused, missing or empty path too, so its end says nothing about
        // success; the null check below does.
        ASSERT_TRUE(waitUntil([&] { return !image.loading(); })) << c.path.toStdString();
        EXPECT_EQ(!image.image().isNull(), c.picture) << c.path.toStdString();
        if (c.picture) {
            // The file is 180 px high, so a height of 60 shows that it was scaled down.
            EXPECT_EQ(image.image().height(), 60) << "decoded at the tile's device height";
        }
    }
}

TEST(TimelineVideoImage, KeepsThePreviousPictureWhileANewOneLoads) {
    TempFolder folder;
    const QString first = writeTilePicture(folder, "first.png");
    const QString second = writeTilePicture(folder, "second.png");
    TimelineVideoImage image;
    image.setSource(QStringLiteral("a"), first, 34);
    ASSERT_TRUE(waitUntil([&] { return !image.loading(); }));
    // Both files hold the same pixels, so comparing the pictures could not tell them apart. The
    // cache key can, because it belongs to one particular QImage.
    const qint64 firstKey = image.image().cacheKey();
    // What each repaint would draw from here on: never the placeholder in between.
    std::vector<bool> placeholderShown;
    // Connected after the first load has finished, so only changes caused by the second source are
    // recorded.
    QObject::connect(&image, &TimelineVideoImage::changed, [&] { placeholderShown.push_back(image.image().isNull()); });
    image.setSource(QStringLiteral("a"), second, 34);
    ASSERT_TRUE(waitUntil([&] { return !image.loading(); }));
    EXPECT_NE(image.image().cacheKey(), firstKey);
    // Without this the loop below would pass even if changed was never emitted.
    EXPECT_FALSE(placeholderShown.empty());
    for (const bool shown : placeholderShown) EXPECT_FALSE(shown);
}

TEST(VideoTrackPreview, TilesLookRight) {
    TempFolder folder;
    TimelineVideoImage image;
    image.setSource(QStringLiteral("GX010042.MP4"), writeTilePicture(folder, "tile.png"), 68);
    ASSERT_TRUE(waitUntil([&] { return !image.loading(); }));
    // Three tiles at twice the size: a picture, the placeholder of a deleted file, a new row.
    QImage sheet(3 * 64 * 2, 42 * 2, QImage::Format_ARGB32_Premultiplied);
    // The painter now works in logical units on a sheet of 192 × 42, while pixel() further down
    // takes device pixels; hence the factor 2 in its arguments.
    sheet.setDevicePixelRatio(2.0);
    sheet.fill(QColor(0xFF0B1220));
    {
        // The painter has to end before the sheet is read, hence the scope.
        QPainter painter(&sheet);
        const QRectF tile(4, 4, kVideoTrackPreviewWidthPx, kVideoTrackPreviewHeightPx);
        VideoTrackPreview(image.label(), image.image()).paint(painter, tile);
        VideoTrackPreview(QStringLiteral("GX010042.MP4"), QImage()).paint(painter, tile.translated(64, 0));
        NewVideoTrackPreview().paint(painter, tile.translated(128, 0));
    }
    EXPECT_TRUE(matchesGolden(sheet, QStringLiteral("timeline_video_track_previews"), 8, 0.02));
    // The picture covers the tile: red on its left, blue on its right.
    EXPECT_GT(qRed(sheet.pixel(2 * 12, 2 * 12)), 150);
    // The samples lie 8 and 46 px into the tile that begins at x 4, one in the red half and one in
    // the blue.
    EXPECT_GT(qBlue(sheet.pixel(2 * 50, 2 * 12)), 150);
}

TEST(VideoRowHeader, TheCreateRowShowsItsWholeLabel) {
    const QRectF header(0, 0, 116, 72);
    const QFont font = trackHeaderLabelFont(QApplication::font());
    for (const int64_t track : {1, 2, 8}) {
        const QString label = videoRowHeaderLabel(track, true);
        // Labels count from 1 and track indexes from 0: index 8 reads "Create V9".
        EXPECT_EQ(label, QStringLiteral("Create V%1").arg(track + 1));
        const QRectF area = videoRowHeaderLabelArea(header, true);
        // Measures the text in the label font itself; if it were wider than its area, the label
        // would not fit whole.
        EXPECT_LE(QFontMetricsF(font).horizontalAdvance(label), area.width()) << label.toStdString();
    }
    // Painted: the label's ink runs on well past the plus tile, where "Cre" alone would stop.
    QImage shot(116, 72, QImage::Format_ARGB32_Premultiplied);
    shot.fill(Qt::black);
    {
        QPainter painter(&shot);
        painter.setFont(QApplication::font());
        paintVideoRowHeader(painter, header, {.trackIndex = 2, .createRow = true});
    }
    int rightmostInk = 0;
    for (int y = 0; y < shot.height(); ++y) {
        for (int x = 0; x < shot.width() - 10; ++x) {
            // Ink is brighter than gray 110 with blue below 200. That skips the black ground, and
            // also pure white and strong blues. The last ten columns are not scanned, so the
            // result is at most 105.
            if (qGray(shot.pixel(x, y)) > 110 && qBlue(shot.pixel(x, y)) < 200) rightmostInk = std::max(rightmostInk, x);
        }
    }
    shot.save(testOutputFolder(QStringLiteral("timeline_panel")) + QStringLiteral("/create_row_header.png"));
    EXPECT_GT(rightmostInk, 80) << "the label reaches past x 80";
}

TEST(GpsSourceDialog, ShowsTheClipsGpsAndDoneClosesIt) {
    ProjectState project(nullptr);
    Project loaded;
    loaded.assets = makeSharedList<MediaAsset::Ptr>({mediaAsset("asset-1", 1920, 1080)});
    loaded.timeline = timelineOf({videoClip("v", 0, 10000)});
    project.loadProject(loaded);
    QWidget host;
    host.show();
    // The call returns while the dialog is still open; the future stands for its closing.
    QFuture<void> closed = showGpsSourceDialog(project, *project.videoClipById("v"), &host);
    // The search covers the host's children, so the dialog is found only if it was created under
    // the host.
    auto* dialog = host.findChild<QDialog*>(QStringLiteral("gpsSourceDialog"));
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isModal());
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("GPS source"));
    bool saysNone = false;
    for (QLabel* label : dialog->findChildren<QLabel*>()) {
        saysNone = saysNone || label->text() == QStringLiteral("No external GPS is attached to this clip.");
    }
    EXPECT_TRUE(saysNone);
    // Shows that the click below is what finishes the future, and not the opening of the dialog.
    EXPECT_FALSE(closed.isFinished());
    QPushButton* done = nullptr;
    for (QPushButton* button : dialog->findChildren<QPushButton*>()) {
        if (button->text() == QStringLiteral("Done")) done = button;
    }
    ASSERT_NE(done, nullptr);
    QTest::mouseClick(done, Qt::LeftButton);
    // The future may finish only after further events have run, so the test waits instead of
    // checking at once.
    EXPECT_TRUE(waitUntil([&] { return closed.isFinished(); }));
}

}  // namespace
}  // namespace orvelle
