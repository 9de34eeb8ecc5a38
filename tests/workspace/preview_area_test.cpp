#include <gtest/gtest.h>

#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QTest>
#include <QUrl>

#include "channels/texture_registrar.h"
#include "preview/view/texture_view.h"
#include "support/event_loop.h"
#include "support/golden_image.h"
#include "updates/model/update_feature_gate.h"
#include "workspace/model/preview_surface_choice.h"
#include "workspace/model/telemetry_status_view.h"
#include "workspace/view/pending_clip_still.h"
#include "workspace/view/preview_area.h"
#include "workspace/view/preview_messages.h"
#include "workspace/view/whats_new_dialog.h"
#include "workspace/workspace_test_support.h"

using namespace orvelle;
using namespace orvelle::testing;

namespace {

using Health = TelemetryDatasetHealthStatus;
using Status = TelemetryLoadStatus;
using Mode = TelemetryDataMode;
using Kind = PreviewSurfaceKind;
using Action = PreviewSurfaceRequest::Action;

// An absent text, which the comparisons below keep apart from a present but empty one: an optional
// holding an empty string does not equal this.
const std::optional<QString> kNone;

// Wraps a literal as a present optional, decoding it as UTF-8 so that the ellipsis in the expected
// pill texts survives as one character.
std::optional<QString> text(const char* value) {
    return QString::fromUtf8(value);
}

}  // namespace

// Each row is one input combination with its whole expected view, so a change to one rule shows up
// in every row it touches. The inputs overlap: health counts only once the load is ready, and
// repaired data changes the wording only while the repaired mode is shown.
TEST(TelemetryStatus, PillAndMessageLineOverStatusHealthModeAndRepairedData) {
    const struct {
        Status status;
        std::optional<Health> health;
        Mode mode;
        bool repaired;
        std::optional<QString> pill;
        // Expected even where no pill is shown. The idle row has no text yet still names
        // 0xFFEF4444, and a warning after a repair keeps 0xFFF59E0B, so the function has to fill
        // the colour in either case.
        uint32_t color;
        // Independent of the message: a healthy repaired file has the text "Repaired telemetry
        // active." with this flag false, so a caller can't derive one from the other.
        bool banner;
        std::optional<QString> message;
        // True just in the rows that are ready, have a warning or unusable health and show the
        // original data. Showing the repaired data turns it off even if a warning remains.
        bool viewTelemetry;
    } rows[] = {
        {Status::idle, std::nullopt, Mode::original, false, kNone, 0xFFEF4444, false, kNone, false},
        {Status::extracting, std::nullopt, Mode::original, false, text("Extracting telemetry\u2026"), 0xFF38BDF8, false,
         kNone, false},
        {Status::failed, std::nullopt, Mode::original, false, text("Telemetry unavailable"), 0xFFEF4444, true,
         text("This video file does not contain any telemetry data."), false},
        // Ready without a dataset: the pill alone.
        {Status::ready, std::nullopt, Mode::original, false, text("No usable telemetry"), 0xFFEF4444, false, kNone,
         false},
        {Status::ready, Health::healthy, Mode::original, false, kNone, 0xFFEF4444, false, kNone, false},
        {Status::ready, Health::warning, Mode::original, false, text("Telemetry issue"), 0xFFF59E0B, true,
         text("This video file has telemetry problems. Some overlays may not work."), true},
        {Status::ready, Health::unusable, Mode::original, false, text("No usable telemetry"), 0xFFEF4444, true,
         text("This video file has no usable telemetry data."), true},
        // After a repair: healthy shows nothing, a remaining warning only the line.
        {Status::ready, Health::healthy, Mode::repaired, true, kNone, 0xFFEF4444, false,
         text("Repaired telemetry active."), false},
        {Status::ready, Health::warning, Mode::repaired, true, kNone, 0xFFF59E0B, true,
         text("Telemetry repaired and active."), false},
        // Repaired data held but the original shown.
        {Status::ready, Health::warning, Mode::original, true, text("Telemetry issue"), 0xFFF59E0B, true,
         text("This video file has telemetry problems. Some overlays may not work."), true},
        {Status::failed, std::nullopt, Mode::repaired, true, text("Telemetry unavailable"), 0xFFEF4444, true,
         text("Repaired telemetry active. This video file does not contain any telemetry data."), false},
        // A health other than for `ready` is never used.
        {Status::extracting, Health::unusable, Mode::original, false, text("Extracting telemetry\u2026"), 0xFF38BDF8,
         false, kNone, false},
    };
    // Zero-based row number printed on failure, since the rows carry no names. A failure marked 7,
    // for example, is the healthy row after a repair.
    int index = 0;
    for (const auto& row : rows) {
        const TelemetryStatusView view = telemetryStatusView(row.status, row.health, row.mode, row.repaired);
        EXPECT_EQ(view.pillText, row.pill) << index;
        EXPECT_EQ(view.pillColor, row.color) << index;
        EXPECT_EQ(view.bannerVisible, row.banner) << index;
        EXPECT_EQ(view.bannerMessage, row.message) << index;
        EXPECT_EQ(view.showViewTelemetry, row.viewTelemetry) << index;
        ++index;
    }
}

// Starts from one plain flat video and changes a few inputs per row, so each row shows which input
// outranks which. A new rule needs a row that also sets the inputs of the rule it must beat.
TEST(PreviewSurface, TheFirstRuleThatAppliesDecides) {
    // The baseline for all cases: a selected studio video with asset "a", a 320 x 180 picture and
    // no rotation or crop set. Unchanged, it leads to the player's view.
    PreviewSurfaceInputs flat;
    flat.studioVideoSelected = true;
    flat.previewAssetId = "a";
    flat.picture = QSizeF(320, 180);
    flat.framing = ClipFraming{ClipFrameMode::fit, {}};

    const struct {
        const char* what;
        // Edits a fresh copy of the baseline. A function is stored instead of a full input set so
        // that the row names only what differs.
        std::function<void(PreviewSurfaceInputs&)> set;
        Kind kind;
        // Identity of the surface's view. The area keeps its widget while the key stays the same,
        // so a key that changes needlessly would rebuild the view, and one that fails to change
        // would keep an old one.
        std::optional<QString> key;
        // Work requested for after the frame, compared with its order: disposing the 360 preview
        // has to come before switching to the flat one.
        std::vector<Action> after;
    } rows[] = {
        {"preparing wins over everything",
         [](auto& in) {
             in.preparingPreview = true;
             in.compositionExists = true;
         },
         Kind::preparing,
         kNone,
         {}},
        {"an open composition session",
         [](auto& in) {
             in.compositionExists = true;
             in.compositionOpen = true;
             in.compositionTextureId = 41;
         },
         Kind::compositionTexture,
         text("41"),
         {}},
        {"no studio video", [](auto& in) { in.studioVideoSelected = false; }, Kind::empty, kNone, {}},
        {"360 before the capabilities answer",
         [](auto& in) {
             // The capability flag is left unset here, so the asset can't be opened yet: no
             // request is made and the unavailable message stands in for the picture.
             in.sphericalAssetAndViewport = true;
             in.sphericalAssetId = "s";
         },
         Kind::sphericalUnavailable,
         kNone,
         {}},
        {"360 once eligible, paused: opened after the frame, black until it is live",
         [](auto& in) {
             in.sphericalAssetAndViewport = true;
             in.sphericalAssetId = "s";
             // The only input added to the previous row. It turns the message into black and adds
             // the open request, because there is no texture to show until that request has run.
             in.canUseNativeSpherical = true;
         },
         Kind::black,
         kNone,
         {Action::openNativeSpherical}},
        {"360 live texture of this asset while playing: not reopened",
         [](auto& in) {
             in.sphericalAssetAndViewport = true;
             in.sphericalAssetId = "s";
             in.canUseNativeSpherical = true;
             in.isPlaying = true;
             // Equal to the spherical asset id, which is what makes texture 7 count as live for
             // this clip. The key is then built from the asset id "s", not from the texture id.
             in.nativeSphericalAssetId = "s";
             in.nativeSphericalTextureId = 7;
         },
         Kind::nativeSphericalTexture,
         text("native_spherical_preview_s"),
         {}},
        {"scrubbing onto another source kind holds the open texture",
         [](auto& in) {
             in.sphericalAssetAndViewport = true;
             // No asset id is given while the source kind switches, so the key falls back to the
             // texture id: 7 gives the hold key ending in 7.
             in.switchingSphericalSourceKind = true;
             in.nativeSphericalTextureId = 7;
         },
         Kind::nativeSphericalTexture,
         text("native_spherical_preview_hold_7"),
         {}},
        {"flat with a held 360 frame",
         [](auto& in) {
             in.nativeSphericalTextureId = 7;
             // The sole difference from the next row. With the hold the 360 frame stays up and
             // nothing is requested; without it the same texture 7 is disposed and the player
             // takes over.
             in.holdNativeSpherical = true;
         },
         Kind::nativeSphericalTexture,
         text("native_spherical_preview_hold_7"),
         {}},
        {"flat after a 360 clip: the 360 preview is disposed",
         [](auto& in) { in.nativeSphericalTextureId = 7; },
         Kind::video,
         text("preview_video_surface"),
         {Action::disposeNativeSpherical, Action::switchToNativeFlat}},
        {"flat native texture of this asset counts",
         [](auto& in) {
             in.nativeFlatTextureId = 9;
             // Matches the baseline's preview asset "a", so texture 9 may be shown. The next row
             // changes this to "b", and the same texture is passed over, since it would show
             // another clip's picture.
             in.nativeFlatAssetId = "a";
         },
         Kind::nativeFlatTexture,
         text("windows_native_flat_preview_9"),
         {Action::switchToNativeFlat}},
        {"flat native texture of another asset does not",
         [](auto& in) {
             in.nativeFlatTextureId = 9;
             in.nativeFlatAssetId = "b";
         },
         Kind::video,
         text("preview_video_surface"),
         {Action::switchToNativeFlat}},
        {"a failed flat preview stays on the player and closes the texture",
         [](auto& in) {
             // Replaces the switch request with a dispose request, so a failed preview isn't tried
             // again by this choice. Texture 9 is still the surface of this choice, as its
             // disposal comes after the frame.
             in.nativeFlatFailed = true;
             in.nativeFlatTextureId = 9;
             in.nativeFlatAssetId = "a";
         },
         Kind::nativeFlatTexture,
         text("windows_native_flat_preview_9"),
         {Action::disposeNativeFlat}},
    };
    for (const auto& row : rows) {
        // A copy per row; editing the baseline itself would carry one row's flags into the next.
        PreviewSurfaceInputs in = flat;
        row.set(in);
        const PreviewSurfaceChoice choice = choosePreviewSurface(in);
        EXPECT_EQ(choice.kind, row.kind) << row.what;
        EXPECT_EQ(choice.textureKey, row.key) << row.what;
        EXPECT_EQ(choice.afterFrame, row.after) << row.what;
    }

    // The 360 message: checking until the capabilities answer, unless this asset already failed.
    PreviewSurfaceInputs spherical = flat;
    spherical.sphericalAssetAndViewport = true;
    EXPECT_TRUE(choosePreviewSurface(spherical).sphericalChecking);
    // A known failure ends the checking state although the capability flag is still unset, so the
    // user sees the final message instead of waiting for an answer.
    spherical.sphericalAssetFailed = true;
    spherical.stitchedEquirectangular = true;
    EXPECT_FALSE(choosePreviewSurface(spherical).sphericalChecking);
    EXPECT_TRUE(choosePreviewSurface(spherical).stitchedEquirectangular);

    // Quarter turns of the user's and the container's rotation, and the crop layout's placement.
    PreviewSurfaceInputs turned = flat;
    turned.userRotation = 270;
    turned.containerRotation = 180;
    EXPECT_EQ(choosePreviewSurface(turned).quarterTurns, 1);
    EXPECT_EQ(previewQuarterTurns(-90, 0), 3);
    PreviewSurfaceInputs cropped = flat;
    // Keeps the middle half of each side. For that half to fill 320 x 180, the whole source must
    // be 320 / 0.5 = 640 wide and 180 / 0.5 = 360 high, and it moves left by 0.25 * 640 = 160 and
    // up by 0.25 * 360 = 90.
    cropped.framing = ClipFraming{ClipFrameMode::crop, NormalizedRect{0.25, 0.25, 0.5, 0.5}};
    cropped.displayWidth = 1920;
    cropped.displayHeight = 1080;
    const PreviewSurfaceChoice crop = choosePreviewSurface(cropped);
    EXPECT_EQ(crop.fit, SurfaceFit::cover);
    EXPECT_FALSE(crop.onBlack);
    // Fatal, because the next line dereferences the optional.
    ASSERT_TRUE(crop.placement);
    EXPECT_EQ(*crop.placement, (SurfacePlacement{-160.0, -90.0, 640.0, 360.0}));

    // A clip visual switch lays the clip's thumbnail over the player's view only.
    PreviewSurfaceInputs switching = flat;
    switching.pendingClipVisualSwitch = true;
    switching.pendingClipThumbnailPath = QStringLiteral("/cache/b.jpg");
    // Degrees on the input, quarter turns on the still: 90 becomes the 1 expected below.
    switching.pendingClipUserRotation = 90;
    EXPECT_EQ(choosePreviewSurface(switching).pendingStill, (PendingClipStill{QStringLiteral("/cache/b.jpg"), 1}));
    // From here a native texture of the current asset is the surface, so the still must go
    // although the switch is still pending. The last check shows that the player's view alone,
    // without a switch, gets no still either.
    switching.nativeFlatTextureId = 9;
    switching.nativeFlatAssetId = "a";
    EXPECT_FALSE(choosePreviewSurface(switching).pendingStill);
    EXPECT_FALSE(choosePreviewSurface(flat).pendingStill);
}

TEST(PendingClipStill, TheThumbnailIsTurnedAndFittedOrBlackWhenUnreadable) {
    // A 160 x 90 thumbnail: red on the left half, blue on the right.
    TempFolder folder;
    // Two flat halves make both the turn and the scale readable from single pixels, and the 16:9
    // shape fills the 320 x 180 view without bars when unturned.
    QImage thumbnail(160, 90, QImage::Format_RGB32);
    thumbnail.fill(Qt::blue);
    for (int y = 0; y < 90; ++y) {
        for (int x = 0; x < 80; ++x) {
            thumbnail.setPixelColor(x, y, Qt::red);
        }
    }
    const QString path = folder.file(QStringLiteral("thumb.png"));
    ASSERT_TRUE(thumbnail.save(path));

    PendingClipStillView view;
    view.resize(320, 180);
    view.setStill({path, 0}, PictureFit::contain);
    view.show();
    drainEvents();
    QImage shown = view.grab().toImage();
    // Scaled by two, view x 40 comes from thumbnail x 20 in the red half and x 280 from 140 in the
    // blue half. Both points lie well away from the seam at 160, where smoothing could mix the
    // colours.
    EXPECT_EQ(shown.pixelColor(40, 90), QColor(Qt::red));
    EXPECT_EQ(shown.pixelColor(280, 90), QColor(Qt::blue));

    // A quarter turn clockwise puts the left half on top, contained: black bars at the sides.
    view.setStill({path, 1}, PictureFit::contain);
    drainEvents();
    shown = view.grab().toImage();
    EXPECT_EQ(shown.pixelColor(160, 20), QColor(Qt::red));
    EXPECT_EQ(shown.pixelColor(160, 160), QColor(Qt::blue));
    EXPECT_EQ(shown.pixelColor(20, 90), QColor(Qt::black));

    // Covers both ways to have no picture: no path at all, and a path where no file was written.
    // The view still holds the earlier thumbnail at this point, so the checks also prove that a
    // failed load drops the old picture.
    for (const std::optional<QString>& unreadable :
         {std::optional<QString>(), std::optional<QString>(folder.file(QStringLiteral("gone.jpg")))}) {
        view.setStill({unreadable, 0}, PictureFit::cover);
        drainEvents();
        EXPECT_FALSE(view.hasPicture());
        EXPECT_EQ(view.grab().toImage().pixelColor(160, 90), QColor(Qt::black));
    }
}

TEST(PreviewSurface, PictureRectKeepsTheCanvasShapeInsideTheMargin) {
    // The margin is 32 on each side, which leaves 800 x 536. At 16:9 a width of 800 needs a height
    // of 450, which fits, and the remaining height is split: (600 - 450) / 2 = 75.
    EXPECT_EQ(previewPictureRect(QSizeF(864, 600), 16, 9), QRectF(32, 75, 800, 450));
    // Too low for the width: the height decides and the frame is centred across.
    const QRectF low = previewPictureRect(QSizeF(864, 300), 16, 9);
    // The margins leave 300 - 64 = 236 of height, while 800 of width would need 450. The width is
    // therefore derived from the height, about 419.6, and compared with a tolerance because it
    // isn't a whole number.
    EXPECT_DOUBLE_EQ(low.height(), 236.0);
    EXPECT_NEAR(low.width(), 236.0 * 16.0 / 9.0, 1e-9);
    EXPECT_NEAR(low.left(), (864.0 - low.width()) / 2.0, 1e-9);
    EXPECT_DOUBLE_EQ(low.top(), 32.0);
    // A canvas without height is 16:9.
    EXPECT_EQ(previewPictureRect(QSizeF(864, 600), 4, 0), QRectF(32, 75, 800, 450));
}

// A 160 x 90 test pattern of 10 px cells, each its own colour: red = column × 16, green = row × 16.
class CropPixels : public ::testing::Test {
protected:
    void SetUp() override {
        id = textures.registerTexture();
        const auto buffer = textures.acquireBuffer(id, 160, 90);
        for (int y = 0; y < 90; ++y) {
            for (int x = 0; x < 160; ++x) {
                // Rows follow each other without padding, four bytes per pixel. Pixel (25, 13)
                // starts at (13 * 160 + 25) * 4 = 8420 and gets red 32 and green 16. The largest
                // values, 240 for red and 128 for green, still fit a byte.
                uint8_t* pixel = &buffer->rgba[static_cast<std::size_t>((y * 160 + x) * 4)];
                pixel[0] = static_cast<uint8_t>((x / 10) * 16);
                pixel[1] = static_cast<uint8_t>((y / 10) * 16);
                pixel[2] = 200;
                pixel[3] = 255;
            }
        }
        // Done after the whole pattern is written, as the view shows what was published. A fatal
        // failure in SetUp keeps the test body from running against a missing texture.
        ASSERT_TRUE(textures.publish(id, buffer));
    }

    // The picture as the preview shows the crop: the source at its placement, clipped.
    QImage pictureFor(const NormalizedRect& crop) {
        // Sized like the visible picture, it clips the larger child view. Being the view's parent
        // it also deletes it on return, so the grabbed image has to be a copy of its own.
        QWidget picture;
        picture.resize(320, 180);
        auto* view = new TextureView(textures, &picture);
        view->setTextureId(id);
        view->setFit(TextureView::Fit::cover);
        const SurfacePlacement at = cropSourcePlacement(crop, 16.0 / 9.0, QRectF(0, 0, 320, 180));
        // Widget geometry is in whole pixels, and toAlignedRect grows a fractional rectangle
        // outwards. The crops used here give whole numbers, so nothing shifts against the expected
        // source positions.
        view->setGeometry(QRectF(at.left, at.top, at.width, at.height).toAlignedRect());
        drainEvents();
        return picture.grab().toImage();
    }

    // Must stay above the registrar, which is constructed from this member's poster: members are
    // built in declaration order and destroyed in reverse.
    TestMessenger channels;
    channels::TextureRegistrar textures{channels.poster};
    int64_t id = 0;
};

TEST_F(CropPixels, TheCentralQuarterFillsThePictureAtTwiceItsSize) {
    // Both crops show the same source rows: the second is cut equally at top and bottom.
    for (const NormalizedRect crop : {NormalizedRect{0.25, 0.25, 0.5, 0.5}, NormalizedRect{0.25, 0.0, 0.5, 1.0}}) {
        const QImage shown = pictureFor(crop);
        // Picture pixel (x, y) shows source pixel (40 + x / 4, 22.5 + y / 4): a cell is 40 px.
        for (const QPoint at : {QPoint(5, 5), QPoint(165, 95), QPoint(315, 175), QPoint(100, 20)}) {
            // Picture point (165, 95) traces to source (81, 46), which is column 8 and row 4, so
            // red 128 and green 64. Neighbouring cells differ by 16, far more than the tolerance
            // of 2, so a placement that is off by a cell is noticed.
            const int sourceX = 40 + at.x() / 4;
            const int sourceY = static_cast<int>(22.5 + at.y() / 4.0);
            const QColor pixel = shown.pixelColor(at);
            EXPECT_NEAR(pixel.red(), (sourceX / 10) * 16, 2) << at.x() << "," << at.y();
            EXPECT_NEAR(pixel.green(), (sourceY / 10) * 16, 2) << at.x() << "," << at.y();
        }
    }
}

TEST(PreviewMessages, LookOfTheEmptyPreparingAndSphericalStates) {
    // Gives each widget the same size and drains the events before grabbing, so that pending
    // layout and paint work is done when the picture is compared.
    const auto render = [](QWidget& widget) {
        widget.resize(480, 270);
        widget.show();
        drainEvents();
        return widget.grab().toImage();
    };
    PreviewEmptyState empty([] {});
    EXPECT_TRUE(matchesGolden(render(empty), QStringLiteral("preview_empty_state"), 4, 0.01));
    PreviewPreparingState preparing;
    EXPECT_TRUE(matchesGolden(render(preparing), QStringLiteral("preview_preparing_state"), 4, 0.01));
    SphericalUnavailableMessage checking(true, false);
    EXPECT_TRUE(matchesGolden(render(checking), QStringLiteral("preview_spherical_checking"), 4, 0.01));
    SphericalUnavailableMessage unavailable(false, true);
    EXPECT_EQ(unavailable.text(), QStringLiteral("Orvelle could not open native 360 preview for this video."));
    EXPECT_EQ(SphericalUnavailableMessage(false, false).text(),
              QStringLiteral("Orvelle could not open native preview for this 360 video."));
    EXPECT_TRUE(matchesGolden(render(unavailable), QStringLiteral("preview_spherical_unavailable"), 4, 0.01));
}

// Runs a real preview area on a workspace with scripted dialogs and a manual frame queue. The
// dialogs, textures and workspace are declared before the area that depends on them, and teardown
// follows the reverse order.
class PreviewAreaScreen : public ::testing::Test, protected WorkspaceModelFixture {
protected:
    PreviewAreaScreen() {
        VideoWorkspaceServices services = testWorkspaceServices(crash, delays, frames);
        services.dialogs = &dialogs;
        workspace = std::make_unique<VideoWorkspaceState>(std::move(services));
        workspace->setDependencies({&studioFixture.studio(), nullptr, &state, nullptr, nullptr, nullptr, nullptr});
        // Drops the frame callbacks queued while the workspace was set up, so that they can't run
        // later in the middle of a test.
        frames.tasks.clear();
        area = std::make_unique<PreviewArea>(*workspace, textures);
        // The controls take their height from the bottom, leaving 864 x 600 for the picture. That
        // is the size worked through in the picture rectangle test, so the same 32, 75, 800, 450
        // result applies.
        area->resize(864, 600 + PreviewArea::kControlsHeight);
        area->show();
        drainEvents();
    }
    ~PreviewAreaScreen() override {
        // The area holds a reference to the workspace, so it goes first; the workspace is then
        // disposed while the dialogs and frame queue it was given still exist.
        area.reset();
        workspace->dispose();
    }

    // Sends a desktop drag of `paths` over the middle of the picture, then drops it.
    void dropFiles(const QStringList& paths) {
        QMimeData mime;
        QList<QUrl> urls;
        for (const QString& path : paths) {
            // Sends web addresses through as they are. Passing one to fromLocalFile would turn it
            // into a file URL, and the case of a drag without local files would be lost.
            urls << (path.startsWith(QLatin1String("http")) ? QUrl(path) : QUrl::fromLocalFile(path));
        }
        mime.setUrls(urls);
        const QPointF middle = area->pictureRect().center();
        QDragEnterEvent enter(middle.toPoint(), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(area.get(), &enter);
        // Read between the two events because the drop clears the flag. sendEvent delivers at
        // once, so the enter event has already been handled here.
        hoveredDuringDrag = workspace->fileDragHovering();
        QDropEvent drop(middle, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(area.get(), &drop);
        drainEvents();
    }

    // Counts picker requests and answers at once with no path, like a user who cancels, so the
    // click test ends without opening a video.
    struct PickerDialogs : ScriptedDialogs {
        int pickerShown = 0;
        QFuture<std::optional<QString>> chooseVideoFile() override {
            ++pickerShown;
            return QtFuture::makeReadyFuture(std::optional<QString>());
        }
    } dialogs;
    channels::TextureRegistrar textures{channels.poster};
    std::unique_ptr<VideoWorkspaceState> workspace;
    std::unique_ptr<PreviewArea> area;
    bool hoveredDuringDrag = false;
};

TEST_F(PreviewAreaScreen, AnEmptyProjectShowsTheUploadHintWhoseClickOpensThePicker) {
    EXPECT_EQ(area->surface().kind, PreviewSurfaceKind::empty);
    ASSERT_NE(area->surfaceWidget(), nullptr);
    EXPECT_EQ(area->surfaceWidget()->objectName(), QStringLiteral("previewEmptyState"));
    EXPECT_EQ(area->pictureRect(), QRectF(32, 75, 800, 450));
    // The point is relative to the surface widget, so it is the middle of its 800 x 450 area, not
    // of the window.
    QTest::mouseClick(area->surfaceWidget(), Qt::LeftButton, Qt::NoModifier, QPoint(400, 225));
    drainEvents();
    EXPECT_EQ(dialogs.pickerShown, 1);
    EXPECT_TRUE(matchesGolden(area->grab().toImage(), QStringLiteral("preview_area_empty"), 4, 0.01));
}

TEST_F(PreviewAreaScreen, DesktopDropsHandOverLocalFilesAndClearTheHover) {
    dropFiles({QStringLiteral("https://example.com/clip.mp4")});
    EXPECT_FALSE(hoveredDuringDrag);  // no local file: not a file drag at all
    EXPECT_TRUE(dialogs.messages.empty());

    // Both paths are local, which is enough for the hover; whether they can be opened is judged at
    // the drop. Two unsuitable files lead to one message, not one each.
    dropFiles({folder.file(QStringLiteral("gone.mp4")), folder.file(QStringLiteral("notes.txt"))});
    EXPECT_TRUE(hoveredDuringDrag);
    EXPECT_FALSE(workspace->fileDragHovering());
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].first,
              QStringLiteral("Drop a video file (MP4, MOV, M4V, INSV, or GoPro .360) to open it."));
}

TEST_F(PreviewAreaScreen, AChangedTextureKeyGetsAFreshView) {
    // A studio video and an open flat native texture of the asset under the playhead: without a
    // project clip the player's view stands; each texture key change replaces the widget.
    studioFixture.studio().selectVideo(QStringLiteral("/media/a.mp4"));
    drainEvents();
    // Asks for the new choice directly after the selection, so the test doesn't depend on when the
    // area would rebuild by itself.
    area->rebuildColumn();
    EXPECT_EQ(area->surface().kind, PreviewSurfaceKind::video);
    QWidget* first = area->surfaceWidget();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->objectName(), QStringLiteral("preview_video_surface"));
    area->rebuildPicture();
    EXPECT_EQ(area->surfaceWidget(), first);  // same key: the same view
    studioFixture.studio().closeVideo();
    drainEvents();
    area->rebuildColumn();
    EXPECT_EQ(area->surface().kind, PreviewSurfaceKind::empty);
    // The kind went from the player to the empty state, so the widget had to be replaced. The old
    // pointer serves for comparison only and must not be dereferenced here.
    EXPECT_NE(area->surfaceWidget(), first);
}

// Each row pairs markdown with its one-line plain text. Marks and tags go, line breaks become
// single spaces, and a link turns into its label followed by the address in brackets.
TEST(ReleaseNotes, CleaningKeepsLinkAddressesAsWritten) {
    const struct {
        const char* markdown;
        const char* cleaned;
    } rows[] = {
        {"[export](docs/export)", "export (docs/export)"},
        {"Faster **export** now", "Faster export now"},
        {"## New\n- one\n- two", "New one two"},
        {"<b>bold</b> > quoted `code`", "bold quoted code"},
        // The address keeps its marks; the text around it does not.
        {"See [the_notes](https://x.test/release-notes_v2#top) - done",
         "See the notes (https://x.test/release-notes_v2#top) done"},
        {"   ", ""},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(cleanReleaseNotesMarkdown(QString::fromUtf8(row.markdown)), QString::fromUtf8(row.cleaned))
            << row.markdown;
    }
    // Input over the limit is cut to exactly the limit, not rejected or emptied.
    EXPECT_EQ(cleanReleaseNotesMarkdown(QString(200000, QLatin1Char('a'))).size(), kReleaseNotesMaxChars);
}

TEST(ReleaseNotes, WhatsNewShowsOnlyForTheRunningVersionNotYetSeen) {
    // Hides the telemetry alias of the same name inside this test. Its public fields let each step
    // change one condition and ask again.
    struct Status : NoUpdateStatus {
        std::optional<UpdateStatusSummary> status;
        std::optional<QString> seen;
        std::optional<UpdateStatusSummary> lastStatus() const override { return status; }
        std::optional<QString> lastSeenWhatsNewVersion() const override { return seen; }
    } updates;
    EXPECT_FALSE(updates.shouldShowWhatsNew(QStringLiteral("1.2.0")));
    // Notes that are present but have no content are enough here; it is the absence of the notes
    // object that suppresses the dialog further down.
    updates.status = UpdateStatusSummary{QStringLiteral("1.2.0"), UpdateReleaseNotes{}};
    EXPECT_TRUE(updates.shouldShowWhatsNew(QStringLiteral("1.2.0")));
    EXPECT_FALSE(updates.shouldShowWhatsNew(QStringLiteral("1.1.0")));
    updates.seen = QStringLiteral("1.2.0");
    EXPECT_FALSE(updates.shouldShowWhatsNew(QStringLiteral("1.2.0")));
    updates.status->releaseNotes.reset();
    // Cleared together with the notes, so that the missing notes are the sole reason left for the
    // final refusal of this object.
    updates.seen.reset();
    EXPECT_FALSE(updates.shouldShowWhatsNew(QStringLiteral("1.2.0")));
    EXPECT_FALSE(NoUpdateStatus().shouldShowWhatsNew(QStringLiteral("1.2.0")));
}

namespace {

// An update service whose last status names a version with notes.
struct NotesStatus : NoUpdateStatus {
    std::optional<UpdateStatusSummary> status;
    std::optional<QString> seen;
    int marked = 0;
    std::optional<UpdateStatusSummary> lastStatus() const override { return status; }
    std::optional<QString> lastSeenWhatsNewVersion() const override { return seen; }
    // Needs a status to be set, as its version is read without a check. Storing it as seen makes
    // later questions about the same version answer no, as a real service would after the dialog
    // closes.
    void markWhatsNewSeen() override {
        ++marked;
        seen = status->latestVersion;
    }
};

// Records the title and version of each request and reports the dialog as closed at once, so the
// step that follows closing can run within the test.
struct WhatsNewDialogs : ScriptedDialogs {
    std::vector<std::pair<QString, QString>> shown;
    QFuture<void> showWhatsNew(const UpdateReleaseNotes& notes, const QString& version) override {
        shown.emplace_back(notes.title, version);
        return QtFuture::makeReadyFuture();
    }
};

}  // namespace

TEST(WhatsNew, ShownOnceAfterTheFrameAndMarkedSeenWhenClosed) {
    WorkspaceModelFixture models;
    NotesStatus updates;
    updates.status =
        UpdateStatusSummary{QStringLiteral("2.0.0"), UpdateReleaseNotes{QStringLiteral("Faster"), {}, {}, {}}};
    WhatsNewDialogs dialogs;
    VideoWorkspaceServices services = testWorkspaceServices(models.crash, models.delays, models.frames);
    services.updates = &updates;
    services.runningVersion = QStringLiteral("2.0.0");
    services.dialogs = &dialogs;
    VideoWorkspaceState workspace(std::move(services));
    // Leaves the queue holding just what the checks below add.
    models.frames.tasks.clear();
    workspace.runPreviewColumnChecks();
    EXPECT_TRUE(workspace.whatsNewChecked());
    EXPECT_TRUE(dialogs.shown.empty());  // after the frame, not during the rebuild
    // A second rebuild before the frame has run must not queue another dialog: the first call
    // already set the checked flag, so one entry is expected after both.
    workspace.runPreviewColumnChecks();
    models.frames.runAll();
    // The closing step arrives through the dialog's future, so events are drained before the seen
    // mark is counted.
    drainEvents();
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0], std::make_pair(QStringLiteral("Faster"), QStringLiteral("2.0.0")));
    EXPECT_EQ(updates.marked, 1);
    workspace.dispose();
}

TEST(WhatsNew, TheDialogShowsPlainTextAndOpensOnlyWebAddresses) {
    // Filled by the opener callbacks of both dialogs below, which record the address instead of
    // starting a browser. It stays empty through the first dialog, so one entry after the second
    // comes from that dialog alone.
    std::vector<QUrl> opened;
    UpdateReleaseNotes notes{QStringLiteral("<b>Big</b> release"),
                             {QStringLiteral("Export is faster")},
                             QStringLiteral("See [export](docs/export) **now**"),
                             QStringLiteral("file:///etc/passwd")};
    WhatsNewDialog refused(notes, QStringLiteral("2.0.0"), nullptr, [&](const QUrl& url) {
        opened.push_back(url);
        return true;
    });
    EXPECT_EQ(refused.findChild<QLabel*>(QStringLiteral("whatsNewHeading"))->text(),
              QStringLiteral("What's New in v2.0.0"));
    const QLabel* title = refused.findChild<QLabel*>(QStringLiteral("whatsNewTitle"));
    // Plain text format makes the label show the tags literally. With automatic detection the
    // title would be rendered as rich text.
    EXPECT_EQ(title->textFormat(), Qt::PlainText);
    EXPECT_EQ(title->text(), QStringLiteral("<b>Big</b> release"));
    EXPECT_EQ(refused.findChild<QLabel*>(QStringLiteral("whatsNewMarkdown"))->text(),
              QStringLiteral("See export (docs/export) now"));
    refused.show();
    // Tries the file address twice, through the button and through the direct call. The false
    // result together with an empty list shows that it was refused before the opener, which would
    // have returned true.
    QTest::mouseClick(refused.findChild<QPushButton*>(QStringLiteral("whatsNewChangelog")), Qt::LeftButton);
    EXPECT_FALSE(refused.viewChangelog());
    EXPECT_TRUE(opened.empty());

    notes.changelogUrl = QStringLiteral("https://orvelle.test/changelog#2.0.0");
    WhatsNewDialog allowed(notes, QStringLiteral("2.0.0"), nullptr, [&](const QUrl& url) {
        opened.push_back(url);
        return true;
    });
    allowed.show();
    QTest::mouseClick(allowed.findChild<QPushButton*>(QStringLiteral("whatsNewChangelog")), Qt::LeftButton);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], QUrl(QStringLiteral("https://orvelle.test/changelog#2.0.0")));
    EXPECT_TRUE(allowed.isVisible());  // the dialog stays open
    QTest::mouseClick(allowed.findChild<QPushButton*>(QStringLiteral("whatsNewDone")), Qt::LeftButton);
    EXPECT_FALSE(allowed.isVisible());

    // Endless notes: at most 64 KiB of their text is shown, bullets past it are dropped.
    UpdateReleaseNotes endless{QStringLiteral("Huge"), std::vector<QString>(1000, QString(1000, QLatin1Char('x'))),
                               QString(100000, QLatin1Char('y')), QString()};
    WhatsNewDialog capped(endless, QStringLiteral("2.0.0"), nullptr, [](const QUrl&) { return true; });
    qsizetype shown = 0;
    int bulletLabels = 0;
    for (const QLabel* label : capped.findChildren<QLabel*>()) {
        // The heading is made from the version, not from the notes, so it is left out of the sum.
        if (label->objectName() != QLatin1String("whatsNewHeading")) {
            shown += label->text().size();
            bulletLabels += label->text().startsWith(QStringLiteral("\u2022 ")) ? 1 : 0;
        }
    }
    // The bullet sign and its space are added to each label on top of the limited text, hence two
    // extra characters per bullet. At 1000 characters each, 64 KiB allows about 65 bullets, well
    // below the bound of 100.
    EXPECT_LE(shown, kReleaseNotesMaxChars + 2 * bulletLabels);
    EXPECT_LT(bulletLabels, 100);
    // With the allowance spent on bullets no label is created for the remaining text, instead of
    // an empty one being left in the layout.
    EXPECT_FALSE(capped.findChild<QLabel*>(QStringLiteral("whatsNewMarkdown")));
}
