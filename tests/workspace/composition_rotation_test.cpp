// A clip turned by the canvas shape bar's rotate, as the composition preview shows it: the real
// compositor (GLES through EGL) renders the plan into the registrar, and the preview's texture
// view shows that texture with the turns the preview area gives it. The picture must be the
// source frame turned once, by QImage's own rotation, for each quarter turn.
#include <gtest/gtest.h>

#include <QColor>
#include <QDir>
#include <QImage>
#include <QTransform>

#include <memory>
#include <string>

#include "channels/texture_registrar.h"
#include "compositor/composition_preview.h"
#include "core/shared_list.h"
#include "preview/model/preview_composition_controller.h"
#include "preview/view/texture_view.h"
#include "state/model/project_state.h"
#include "support/event_loop.h"
#include "support/ffmpeg_clip.h"
#include "support/process_support.h"
#include "support/scripted_native_channel.h"
#include "support/test_folders.h"
#include "support/test_paths.h"
#include "support/timeline_builders.h"
#include "workspace/model/preview_surface_choice.h"

using namespace orvelle;
using namespace orvelle::testing;

namespace {

// The size equals the generated clip's two by two tiles of 160 x 90, so the drawn frame and the
// decoded one share their colour borders. The preview view takes the same size, which makes the
// upright picture fill it without bars.
constexpr int kSourceWidth = 320;
constexpr int kSourceHeight = 180;

// The clip's picture: four quadrants, red, green / blue, white.
QImage quadrantFrame() {
    QImage image(kSourceWidth, kSourceHeight, QImage::Format_RGB32);
    for (int y = 0; y < kSourceHeight; ++y) {
        for (int x = 0; x < kSourceWidth; ++x) {
            const bool right = x >= kSourceWidth / 2;
            const bool bottom = y >= kSourceHeight / 2;
            image.setPixelColor(x, y,
                                bottom ? (right ? QColor(Qt::white) : QColor(Qt::blue))
                                       : (right ? QColor(Qt::green) : QColor(Qt::red)));
        }
    }
    return image;
}

// What the picture should be: `frame` turned by `degrees` and contained in a 16:9 box on black.
QImage expectedPicture(const QImage& frame, int degrees, QSize box) {
    // The turn comes before the fit, because a quarter turn swaps the sides: 320 x 180 becomes 180
    // x 320, and contained in a 320 x 180 box that is 101 x 180 at x = 109, with black bars left
    // and right. Fitting first would leave a turned picture taller than the box.
    const QImage turned = frame.transformed(QTransform().rotate(degrees));
    QImage picture(box, QImage::Format_RGB32);
    picture.fill(Qt::black);
    const QSize fitted = turned.size().scaled(box, Qt::KeepAspectRatio);
    // Fast scaling picks existing pixels and blends none, so the expected picture holds pure
    // colours only and agrees() may test for uniform surroundings with an exact comparison.
    const QImage scaled = turned.scaled(fitted, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    const QPoint at((box.width() - fitted.width()) / 2, (box.height() - fitted.height()) / 2);
    for (int y = 0; y < scaled.height(); ++y) {
        for (int x = 0; x < scaled.width(); ++x) {
            picture.setPixel(at.x() + x, at.y() + y, scaled.pixel(x, y));
        }
    }
    return picture;
}

bool near(QColor a, QColor b) {
    // The tolerance of 48 per channel absorbs what the lossy YUV encoding and the drawing shift.
    // The test's colours differ from each other by 255 in at least one channel, so no wrong
    // quadrant can pass as the right one.
    return std::abs(a.red() - b.red()) <= 48 && std::abs(a.green() - b.green()) <= 48 &&
           std::abs(a.blue() - b.blue()) <= 48;
}

// The shown picture agrees with the expected one on a grid of points kept clear of the edges
// between colours (where scaling and chroma blend them).
::testing::AssertionResult agrees(const QImage& shown, const QImage& expected) {
    if (shown.size() != expected.size()) {
        return ::testing::AssertionFailure() << "size " << shown.width() << "x" << shown.height();
    }
    int compared = 0;
    // The grid starts 6 pixels in and stops short of the far edge by as much, so the probes 6
    // pixels around a point stay inside the image. For 320 x 180 that is 26 columns by 14 rows,
    // 364 points.
    for (int y = 6; y < expected.height() - 6; y += 12) {
        for (int x = 6; x < expected.width() - 6; x += 12) {
            const QColor want = expected.pixelColor(x, y);
            bool uniform = true;
            for (int dy = -6; dy <= 6 && uniform; dy += 3) {
                for (int dx = -6; dx <= 6 && uniform; dx += 3) {
                    uniform = expected.pixelColor(x + dx, y + dy) == want;
                }
            }
            if (!uniform) {
                continue;
            }
            ++compared;
            if (!near(shown.pixelColor(x, y), want)) {
                return ::testing::AssertionFailure()
                       << "at " << x << "," << y << " shows " << shown.pixelColor(x, y).name().toStdString()
                       << ", wanted " << want.name().toStdString();
            }
        }
    }
    // Skipped points must not turn into a silent pass, so at least 101 have to be compared.
    // Upright, the column at x = 162 and the row at y = 90 straddle the colour borders and drop
    // out, which leaves 25 x 13 = 325.
    return compared > 100 ? ::testing::AssertionSuccess()
                          : ::testing::AssertionFailure() << "only " << compared << " points compared";
}

}  // namespace

TEST(CompositionRotation, TheRotatedClipShowsAsItsFrameTurnedOnce) {
    const ScopedUserFolders folders;
    TempFolder media;
    const std::string clipPath = makeFfmpegClip(
        media, "quadrants.mp4",
        {"-f", "lavfi", "-i",
         "color=c=red:s=160x90:r=30:d=1[a];color=c=lime:s=160x90:r=30:d=1[b];color=c=blue:s=160x90:r=30:d=1[c];"
         "color=c=white:s=160x90:r=30:d=1[d];[a][b]hstack[t];[c][d]hstack[u];[t][u]vstack",
         "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"});

    TestMessenger channels;
    channels::TextureRegistrar textures{channels.poster};
    const std::unique_ptr<runner::WindowService> compositor = runner::makeCompositionPreview(
        runner::WindowServiceContext{channels.messenger, channels.poster, [&textures] { return &textures; }});

    // The asset is copied so that its duration and frame rate can be set to those of the generated
    // clip; its id "a" is the one the timeline clip below refers to.
    auto asset = std::make_shared<MediaAsset>(*mediaAsset("a", kSourceWidth, kSourceHeight, 0, clipPath));
    asset->durationMs = 1000.0;
    asset->frameRate = 30.0;
    ProjectState project{nullptr};
    Project opened;
    opened.projectId = "rotation";
    opened.assets = makeSharedList<MediaAsset::Ptr>({asset});
    opened.timeline = timelineOf({videoClip("c1", 0, 1000, 0, 0, "a")});
    project.loadProject(opened);
    // The playhead stands in the middle of the one-second clip, well away from its first and last
    // frame.
    project.setPlayheadMs(500);

    RecordingCrashReporting crash;
    PreviewCompositionController controller(channels.messenger, crash);
    TextureView view(textures);
    view.resize(kSourceWidth, kSourceHeight);
    view.show();

    const QImage frame = quadrantFrame();
    // The turn must be applied exactly once between compositor and view. Were both to apply it, 90
    // would show as 180 and 180 as upright; the four different quadrants make each of these
    // visible, while 0 alone would reveal nothing.
    for (const int degrees : {0, 90, 180, 270}) {
        SCOPED_TRACE(degrees);
        project.setClipUserRotation("c1", degrees);
        // The sync has to finish before the session is read, since the texture id used below comes
        // from it.
        awaitFuture(controller.runSync(project), 30000);
        ASSERT_TRUE(controller.session()) << "the compositor opened no session";
        const int64_t textureId = controller.session()->textureId;

        // The preview area's choice for the open composition session, applied as it applies it.
        PreviewSurfaceInputs inputs;
        inputs.studioVideoSelected = true;
        inputs.compositionExists = true;
        inputs.compositionOpen = true;
        inputs.compositionTextureId = textureId;
        inputs.userRotation = degrees;
        const PreviewSurfaceChoice choice = choosePreviewSurface(inputs);
        ASSERT_EQ(choice.kind, PreviewSurfaceKind::compositionTexture);
        view.setTextureId(textureId);
        view.setFit(TextureView::Fit::contain);
        view.setQuarterTurns(choice.quarterTurns);

        // The box is the view's logical size, whereas grab() returns device pixels, so the size
        // check in agrees() holds for a device pixel ratio of 1.
        const QImage expected = expectedPicture(frame, degrees, view.size());
        QImage shown;
        const bool matched = waitUntil(
            [&] {
                shown = view.grab().toImage().convertToFormat(QImage::Format_RGB32);
                return static_cast<bool>(agrees(shown, expected));
            },
            30000);
        // The last screenshot is written before the verdict, so a failing turn leaves its picture
        // behind too.
        QDir().mkpath(testOutputFolder(QStringLiteral("workspace")));
        shown.save(testOutputFolder(QStringLiteral("workspace")) +
                   QStringLiteral("/composition_rotation_%1.png").arg(degrees));
        (void)matched;
        // The comparison is repeated on the last screenshot because the wait yields only a bool;
        // this way a failure names the point and both colours.
        EXPECT_TRUE(agrees(shown, expected)) << "the preview shows another turn than the clip's";
    }
    controller.dispose();
    compositor->shutDown();
}
