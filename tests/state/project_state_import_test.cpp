/*
 * Checks what importing media does to a ProjectState: the asset it stores, the clip it places, the
 * canvas it may set, and how these pass through undo and redo. Probed facts enter through
 * importVideoAsset; the first file on an empty timeline sizes the project, and later ones follow
 * the video or take a given track and are fitted to the canvas. Camera facts that come afterwards
 * go through applySphericalAssetInfo, which updates the asset and its clips without a new step.
 * The last tests cover the arithmetic from a canvas shape to an even pixel size.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/json_write.h"
#include "project/model/output_geometry.h"
#include "state/model/project_state.h"
#include "support/timeline_builders.h"
#include "project/model/canvas_output.h"

using namespace orvelle;
using namespace orvelle::testing;

namespace {

// The path is the same on each call, yet two imports still make two assets. Tests that need a
// particular one must therefore keep the returned asset and its assetId instead of looking it up
// by path.
ProbedVideoFacts facts(int64_t width, int64_t height, double durationMs = 5000, int64_t rotation = 0) {
    ProbedVideoFacts probed;
    probed.filePath = "/media/GX010042.MP4";
    probed.sourceWidth = width;
    probed.sourceHeight = height;
    probed.containerRotation = rotation;
    probed.durationMs = durationMs;
    return probed;
}

Insta360AssetInfo::Ptr dualLens() {
    auto info = std::make_shared<Insta360AssetInfo>();
    info->kind = Insta360SourceKind::sphericalInsv;
    info->videoTrackCount = 2;
    return info;
}

std::string canvasText(const ProjectState& state) {
    return state.canvas() ? dumpJson(state.canvas()->toJson()) : "none";
}

class MediaImport : public ::testing::Test {
protected:
    // Relies on an import putting its clip at the back of the list, whatever its track. The
    // reference points into the current timeline, so read it at once and do not hold it across an
    // edit.
    const VideoClip& lastClip() const { return *state.timeline()->videoClips->back(); }

    ProjectState state{nullptr};
};

}  // namespace

TEST_F(MediaImport, FirstImportSetsTheCanvasAndIsOneUndoStep) {
    // A 1920x1080 file with a rotation of 90 is shown as 1080x1920, which gives the 9:16 canvas.
    // The clip has exactly that shape, so its crop is the full picture.
    const auto asset = state.importVideoAsset(facts(1920, 1080, 5000, 90));
    EXPECT_EQ(
        canvasText(state),
        R"({"aspectWidth":9,"aspectHeight":16,"presetId":"source","referenceWidth":1080,"referenceHeight":1920})");
    EXPECT_EQ(lastClip().framing.cropRect, NormalizedRect::full());
    EXPECT_EQ(lastClip().framing.mode, ClipFrameMode::crop);
    EXPECT_EQ(lastClip().assetId, asset->assetId);
    EXPECT_DOUBLE_EQ(lastClip().sourceOutMs, 5000);
    EXPECT_EQ(state.undoStack().size(), 1u);

    // Asset, clip and canvas arrived in one step, so a single undo must take back the three of
    // them.
    state.undo();
    EXPECT_TRUE(state.assets()->empty());
    EXPECT_TRUE(state.timeline()->videoClips->empty());
    EXPECT_EQ(state.canvas(), nullptr);
    state.redo();
    EXPECT_EQ(state.assets()->size(), 1u);
    EXPECT_EQ(state.timeline()->videoClips->size(), 1u);
}

TEST_F(MediaImport, LaterImportsFollowTheVideoAndFitTheCanvas) {
    state.importVideoAsset(facts(3840, 2160, 5000));
    state.importVideoAsset(facts(1440, 1080, 3000));
    EXPECT_EQ(state.canvas()->aspectWidth, 16);
    EXPECT_EQ(state.canvas()->aspectHeight, 9);
    EXPECT_DOUBLE_EQ(lastClip().timelineStartMs, 5000);
    // The canvas is 16:9 and this file 4:3, so the crop keeps the full width and (4/3) / (16/9) =
    // 0.75 of the height. The remaining 0.25 is split evenly, which puts the top at 0.125.
    const NormalizedRect crop = lastClip().framing.cropRect;
    EXPECT_DOUBLE_EQ(crop.width, 1.0);
    EXPECT_DOUBLE_EQ(crop.height, 0.75);
    EXPECT_DOUBLE_EQ(crop.top, 0.125);
    EXPECT_EQ(state.undoStack().size(), 2u);
}

// The media sized the canvas; once the timeline holds no video, nothing of a deleted file sizes
// the project any more, and the next file sizes it as it would an empty project's. The shape a
// user chose stays; a "source" canvas (the file's own shape) goes with the file.
TEST_F(MediaImport, TheLastClipDeletedTakesWhatItsMediaSetOnTheCanvas) {
    const auto vertical = [] {
        auto canvas = std::make_shared<ProjectCanvas>();
        canvas->aspectWidth = 9;
        canvas->aspectHeight = 16;
        canvas->presetId = "vertical";
        canvas->referenceWidth = 854;
        canvas->referenceHeight = 480;
        return ProjectCanvas::Ptr(canvas);
    };
    // A null `chosen` leaves the canvas that the import made. `emptied` is the canvas text after
    // the clip is deleted and `reimported` the text after a 1280x720 file follows; a chosen shape
    // keeps its preset in both, with its reference size cleared.
    const struct {
        const char* name;
        ProjectCanvas::Ptr chosen;
        const char* emptied;
        const char* reimported;
    } cases[] = {
        {"the file's own canvas", nullptr, "none",
         R"({"aspectWidth":16,"aspectHeight":9,"presetId":"source","referenceWidth":1280,"referenceHeight":720})"},
        {"a shape the user chose", vertical(),
         R"({"aspectWidth":9,"aspectHeight":16,"presetId":"vertical","referenceWidth":null,"referenceHeight":null})",
         R"({"aspectWidth":9,"aspectHeight":16,"presetId":"vertical","referenceWidth":null,"referenceHeight":null})"},
    };
    for (const auto& [name, chosen, emptied, reimported] : cases) {
        SCOPED_TRACE(name);
        ProjectState project(nullptr);
        project.importVideoAsset(facts(854, 480));
        if (chosen) {
            project.setCanvas(chosen);
        }
        const ProjectCanvas::Ptr before = project.canvas();
        // Choosing a canvas may have added steps of its own, so the depth is read here and the
        // deletion is checked relative to it.
        const std::size_t steps = project.undoStack().size();

        project.deleteVideoClip(project.timeline()->videoClips->front()->clipId);
        EXPECT_EQ(canvasText(project), emptied);
        EXPECT_EQ(project.outputSizeForClip(), (PixelSize{1920, 1080})) << "sized by no file";
        EXPECT_EQ(project.undoStack().size(), steps + 1) << "one step for the clip and its canvas";
        project.undo();
        // This compares pointers: undo returns the very canvas object held before the deletion,
        // not a rebuilt one.
        EXPECT_EQ(project.canvas(), before) << "undo brings the canvas back with the clip";
        EXPECT_EQ(project.outputSizeForClip(), (PixelSize{854, 480}));
        project.redo();
        EXPECT_EQ(canvasText(project), emptied);

        project.importVideoAsset(facts(1280, 720));
        EXPECT_EQ(canvasText(project), reimported);
        EXPECT_EQ(project.outputSizeForClip(), (PixelSize{1280, 720}));
    }

    // One clip of two deleted: the canvas is the remaining clip's as it was.
    state.importVideoAsset(facts(854, 480));
    state.importVideoAsset(facts(1280, 720));
    const ProjectCanvas::Ptr kept = state.canvas();
    state.deleteVideoClip(state.timeline()->videoClips->back()->clipId);
    EXPECT_EQ(state.canvas(), kept);
}

// A project kept with an empty timeline and a canvas its deleted file had set (or opened without
// a canvas, which derives the plain 16:9 one) takes the canvas of the first file imported.
TEST_F(MediaImport, AnEmptyProjectOpenedTakesTheCanvasOfItsFirstFile) {
    const struct {
        const char* name;
        ProjectCanvas::Ptr stored;
    } cases[] = {{"a canvas of a deleted file", canvasFromSourceSize(854, 480)}, {"no canvas", nullptr}};
    for (const auto& [name, stored] : cases) {
        SCOPED_TRACE(name);
        Project kept;
        kept.canvas = stored;
        // The same state serves both rows, so loading must also clear the clip and canvas that the
        // previous row imported; otherwise the next file would not count as the first.
        state.loadProject(kept);
        state.importVideoAsset(facts(1080, 1920));
        EXPECT_EQ(
            canvasText(state),
            R"({"aspectWidth":9,"aspectHeight":16,"presetId":"source","referenceWidth":1080,"referenceHeight":1920})");
        EXPECT_EQ(state.outputSizeForClip(), (PixelSize{1080, 1920}));
    }
}

TEST_F(MediaImport, SphericalSourcesGetTheLandscapeCanvasAtTheirReferenceSize) {
    struct Row {
        const char* name;
        int64_t width, height;
        bool dual;
        int64_t referenceWidth, referenceHeight;
    };
    // The reference height is 9/16 of the width. Two square lenses of 2880 count as 5760 wide side
    // by side, and 5760 * 9 / 16 = 3240; a stitched file is already 5760 wide. Without a known
    // size the reference is 3840x2160.
    for (const Row& row :
         {Row{"two square lenses", 2880, 2880, true, 5760, 3240}, Row{"stitched", 5760, 2880, false, 5760, 3240},
          Row{"unknown size", 0, 0, false, 3840, 2160}}) {
        SCOPED_TRACE(row.name);
        ProjectState fresh(nullptr);
        ProbedVideoFacts probed = facts(row.width, row.height);
        if (row.dual) {
            probed.insta360 = dualLens();
        } else {
            probed.spherical = SphericalAssetInfo{};
        }
        fresh.importVideoAsset(probed);
        EXPECT_EQ(fresh.canvas()->presetId, "landscape");
        EXPECT_EQ(fresh.canvas()->referenceWidth, row.referenceWidth);
        EXPECT_EQ(fresh.canvas()->referenceHeight, row.referenceHeight);
        EXPECT_NE(fresh.timeline()->videoClips->front()->insta360, nullptr);
        EXPECT_EQ(fresh.outputSizeForClip(), (PixelSize{row.referenceWidth, row.referenceHeight}));
    }
}

TEST_F(MediaImport, PlacementsLandOnTheirTrackOnlyOnceTheTimelineHasVideo) {
    // With no video on the timeline yet, the requested track 2 and start 5000 are ignored and the
    // clip opens the main track at 0.
    state.importVideoAsset(facts(1920, 1080, 3000), VideoImportPlacement{2, 5000});
    EXPECT_EQ(lastClip().trackIndex, 0);
    EXPECT_DOUBLE_EQ(lastClip().timelineStartMs, 0);

    state.importVideoAsset(facts(1920, 1080, 20000));
    state.importVideoAsset(facts(1920, 1080, 2000), VideoImportPlacement{1, 4000});
    state.importVideoAsset(facts(1920, 1080, 2000), VideoImportPlacement{2, 5000});
    EXPECT_EQ(lastClip().trackIndex, 2);
    EXPECT_DOUBLE_EQ(lastClip().timelineStartMs, 5000);
    // A drop onto an occupied stretch takes the nearest free start.
    state.importVideoAsset(facts(1920, 1080, 2000), VideoImportPlacement{1, 4500});
    EXPECT_EQ(lastClip().trackIndex, 1);
    EXPECT_DOUBLE_EQ(lastClip().timelineStartMs, 6000);

    // A placement at a start that is no number counts as none: the clip follows the main track,
    // and so does the next import.
    for (const double startMs : {std::numeric_limits<double>::infinity(), std::nan("")}) {
        // The main track holds 3000 + 20000 ms, so the two rounds place their clips at 23000 and
        // 24000 and the plain import below goes to 25000. A start of infinity or NaN stored in a
        // clip would spoil each of these sums.
        const double endMs = state.videoEndMs();
        state.importVideoAsset(facts(1920, 1080, 1000), VideoImportPlacement{1, startMs});
        EXPECT_EQ(lastClip().trackIndex, 0);
        EXPECT_DOUBLE_EQ(lastClip().timelineStartMs, endMs);
    }
    const double mainEndMs = state.videoEndMs();
    state.importVideoAsset(facts(1920, 1080, 1000));
    EXPECT_DOUBLE_EQ(lastClip().timelineStartMs, mainEndMs);
}

TEST_F(MediaImport, ARefitHandsAnUnchangedClipOnAsItIs) {
    state.importVideoAsset(facts(1920, 1080, 5000));
    const VideoClip::Ptr cropped = state.timeline()->videoClips->front();
    // Pointer equality shows that an unchanged clip is not copied, so callers can detect a change
    // by comparing pointers.
    EXPECT_EQ(state.refitClipToCanvas(cropped, *state.canvas()), cropped);
    const auto fitted = cropped->copyWith({.framing = ClipFraming{ClipFrameMode::fit, NormalizedRect::full()}});
    EXPECT_EQ(state.refitClipToCanvas(fitted, *state.canvas()), fitted);

    // A copy, so that reshaping it to 1:1 leaves the state's own 16:9 canvas alone. A square needs
    // a different crop of a 16:9 picture, so the refit has to return a new clip.
    ProjectCanvas square = *state.canvas();
    square.aspectWidth = 1;
    square.aspectHeight = 1;
    const VideoClip::Ptr refitted = state.refitClipToCanvas(cropped, square);
    EXPECT_NE(refitted, cropped);
    EXPECT_NE(refitted->framing.cropRect, cropped->framing.cropRect);
}

TEST_F(MediaImport, ProbedFactsAreTidiedBeforeTheyBecomeAnAsset) {
    struct Row {
        const char* name;
        double durationMs;
        int64_t width, rotation;
        std::optional<double> frameRate;
        double storedDurationMs;
        int64_t storedWidth, storedRotation;
        double storedFrameRate;
    };
    const double nan = std::nan("");
    const double infinity = INFINITY;
    // The first values go into the import and the last four are what the asset must hold. Rates
    // from 1 to 1000 are kept, both ends included, and others become 30; durations that are
    // negative or not finite become 0; rotations wrap into one turn, so -90 turns into 270 and 450
    // into 90.
    const std::vector<Row> rows{
        {"a 25 fps file keeps its rate", 4000, 1920, 0, 25.0, 4000, 1920, 0, 25.0},
        {"no rate is 30", 4000, 1920, 270, std::nullopt, 4000, 1920, 270, 30.0},
        {"a rate that is no rate is 30", 4000, 1920, 0, nan, 4000, 1920, 0, 30.0},
        {"negative rate", 4000, 1920, 0, -60.0, 4000, 1920, 0, 30.0},
        {"a broken file's 90000 fps is 30", 4000, 1920, 0, 90000.0, 4000, 1920, 0, 30.0},
        {"below one frame a second is 30", 4000, 1920, 0, 0.5, 4000, 1920, 0, 30.0},
        {"1000 fps is kept", 4000, 1920, 0, 1000.0, 4000, 1920, 0, 1000.0},
        {"1 fps is kept", 4000, 1920, 0, 1.0, 4000, 1920, 0, 1.0},
        {"NaN duration", nan, 1920, 0, 60.0, 0, 1920, 0, 60.0},
        {"infinite duration", infinity, 1920, 0, std::nullopt, 0, 1920, 0, 30.0},
        {"negative duration and size", -5, -1920, 0, std::nullopt, 0, 0, 0, 30.0},
        {"rotation below 0", 4000, 1920, -90, std::nullopt, 4000, 1920, 270, 30.0},
        {"rotation past a turn", 4000, 1920, 450, std::nullopt, 4000, 1920, 90, 30.0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ProbedVideoFacts probed = facts(row.width, 1080, row.durationMs, row.rotation);
        probed.frameRate = row.frameRate;
        // The rows share one state on purpose: a bad duration that slipped through in one row
        // would show up in the end time that later rows build on.
        const auto asset = state.importVideoAsset(probed);
        EXPECT_DOUBLE_EQ(asset->durationMs, row.storedDurationMs);
        EXPECT_EQ(asset->sourceWidth, row.storedWidth);
        EXPECT_EQ(asset->containerRotation, row.storedRotation);
        EXPECT_DOUBLE_EQ(asset->frameRate, row.storedFrameRate);
        // Every later import still lands at a real time.
        EXPECT_TRUE(std::isfinite(state.videoEndMs()));
    }
}

TEST_F(MediaImport, SphericalFactsRefitACanvasTheAssetImpliedAsFlat) {
    // 1920x960 looks like a flat 2:1 picture, so the import gives it a 2:1 canvas and no 360
    // settings until the camera facts arrive.
    const auto asset = state.importVideoAsset(facts(1920, 960, 5000));
    ASSERT_EQ(state.canvas()->aspectWidth, 2);
    EXPECT_EQ(lastClip().insta360, nullptr);
    const std::string before = canvasText(state);

    SphericalAssetInfo info;
    info.kind = SphericalSourceKind::goproMaxRaw;
    state.applySphericalAssetInfo(asset->assetId, info);
    EXPECT_EQ(state.canvas()->presetId, "landscape");
    EXPECT_EQ(state.canvas()->aspectWidth, 16);
    EXPECT_NE(lastClip().insta360, nullptr);
    // The crop of a 360 clip is shaped from the projected view, which has the canvas shape.
    EXPECT_EQ(lastClip().framing.cropRect, NormalizedRect::full());
    const int64_t revision = state.saveRevision();
    state.applySphericalAssetInfo(asset->assetId, info);
    EXPECT_EQ(state.saveRevision(), revision) << "the same facts change nothing";

    // A canvas chosen in between stays.
    ProjectState chosen(nullptr);
    Project project;
    auto flat = std::make_shared<MediaAsset>(*mediaAsset("flat", 1920, 960));
    project.assets = makeSharedList<MediaAsset::Ptr>({flat});
    // The asset id ties this clip to the asset above; the facts applied to "flat" reach the clip
    // through it, while the square canvas is not the one that a 1920x960 file implies.
    project.timeline = timelineOf({videoClip("c", 0, 4000, 0, 0, "flat")});
    auto square = std::make_shared<ProjectCanvas>();
    square->aspectWidth = 1;
    square->aspectHeight = 1;
    square->presetId = "square";
    project.canvas = square;
    chosen.loadProject(project);
    chosen.applySphericalAssetInfo("flat", info);
    EXPECT_EQ(chosen.canvas()->presetId, "square");
    EXPECT_NE(chosen.timeline()->videoClips->front()->insta360, nullptr);
}

// Facts of a file are no edit: they make no undo step, keep the redo steps, and every state of
// the history that holds the asset has them, with the clip settings they call for; the canvas
// of an earlier state stays the one the user saw then.
TEST_F(MediaImport, CameraFactsJoinTheHistoryInsteadOfMakingAStep) {
    const auto asset = state.importVideoAsset(facts(1920, 960, 5000));
    const std::string before = canvasText(state);
    const std::string clipId = lastClip().clipId;
    state.setClipUserRotation(clipId, 180);
    state.importVideoAsset(facts(1920, 960, 3000));
    // Import, rotation and second import make three steps. Undoing one leaves two to undo and one
    // to redo, so the facts arrive with history on both sides and have to reach each.
    state.undo();
    ASSERT_EQ(state.undoStack().size(), 2u);
    ASSERT_EQ(state.redoStack().size(), 1u);

    SphericalAssetInfo info;
    info.kind = SphericalSourceKind::goproMaxRaw;
    state.applySphericalAssetInfo(asset->assetId, info);
    EXPECT_EQ(state.canvas()->presetId, "landscape");
    EXPECT_EQ(state.undoStack().size(), 2u);
    EXPECT_EQ(state.redoStack().size(), 1u);

    // An ASSERT inside a lambda returns from the lambda only, so the test goes on after a failure;
    // `where` tells which state of the history it was.
    const auto holdsFacts = [&](const char* where) {
        const MediaAsset::Ptr held = state.assetById(asset->assetId);
        ASSERT_NE(held, nullptr) << where;
        EXPECT_EQ(held->spherical, info) << where;
        EXPECT_NE(state.videoClipById(clipId)->insta360, nullptr) << where;
    };
    state.redo();
    holdsFacts("redone");
    EXPECT_EQ(state.timeline()->videoClips->size(), 2u);
    EXPECT_EQ(state.assetById(state.timeline()->videoClips->back()->assetId)->spherical, std::nullopt);
    state.undo();
    // The second undo takes the rotation back and lands on the state right after the first import.
    // The asset and clip there have the new facts, but the canvas is still the 2:1 one.
    state.undo();
    holdsFacts("the rotation undone");
    EXPECT_EQ(state.videoClipById(clipId)->userRotation, 0);
    EXPECT_EQ(canvasText(state), before);
    state.undo();
    EXPECT_TRUE(state.timeline()->videoClips->empty());
    for (int step = 0; step < 3; ++step) {
        state.redo();
    }
    holdsFacts("all redone");
    EXPECT_EQ(state.timeline()->videoClips->size(), 2u);
    EXPECT_FALSE(state.canRedo());
}

TEST_F(MediaImport, AssetBookkeepingRecordsNoHistory) {
    const auto asset = state.importVideoAsset(facts(1920, 1080));
    const std::size_t undoDepth = state.undoStack().size();
    const int64_t revision = state.saveRevision();
    // Only the first of these three calls changes anything: the second repeats the same path and
    // the third names an unknown asset, so the save revision rises by one. The replacements below
    // follow the same rule, and neither kind of call adds an undo step.
    state.setAssetThumbnailPath(asset->assetId, "/thumbs/a.jpg");
    state.setAssetThumbnailPath(asset->assetId, "/thumbs/a.jpg");
    state.setAssetThumbnailPath("nope", "/thumbs/b.jpg");
    EXPECT_EQ(state.assetById(asset->assetId)->thumbnailPath, "/thumbs/a.jpg");
    EXPECT_EQ(state.saveRevision(), revision + 1);
    state.replaceMediaAsset(asset->copyWith({.filePath = "/moved/GX010042.MP4"}));
    state.replaceMediaAsset(mediaAsset("nope", 10, 10));
    EXPECT_EQ(state.assetById(asset->assetId)->filePath, "/moved/GX010042.MP4");
    EXPECT_EQ(state.saveRevision(), revision + 2);
    EXPECT_EQ(state.undoStack().size(), undoDepth);
    EXPECT_EQ(videoClipForSourcePath(state, "/moved/GX010042.MP4"), state.timeline()->videoClips->front());
    EXPECT_EQ(videoClipForSourcePath(state, "/elsewhere.mp4"), nullptr);
}

TEST(CanvasOutput, SizesAreOfTheCanvasShapeAndEven) {
    auto canvas = std::make_shared<ProjectCanvas>();
    EXPECT_EQ(canvasOutputSize(*canvas->withReferenceSize(1920, 1080), 1920, 1080), (PixelSize{1920, 1080}));
    // The fourth argument asks for a shorter side of 721. The width becomes 721 * 16 / 9 = 1281.8,
    // so 1282, and the odd height goes up to 722.
    EXPECT_EQ(canvasOutputSize(*canvas->withReferenceSize(1920, 1080), 1920, 1080, 721), (PixelSize{1282, 722}));
    // A wide box fits the height, a tall one the width.
    EXPECT_EQ(canvasOutputSize(*canvas, 4000, 1080), (PixelSize{1920, 1080}));
    // At a width of 1080 the height is 1080 * 9 / 16 = 607.5, which ends as the even 608. An empty
    // box still gives 2x2, never a size of zero.
    EXPECT_EQ(canvasOutputSize(*canvas, 1080, 1920), (PixelSize{1080, 608}));
    EXPECT_EQ(canvasOutputSize(*canvas, 0, 0), (PixelSize{2, 2}));

    // Odd values go up to the next even one, and the result stays between 2 and 8192, so -5 gives
    // 2 and 9001 gives 8192.
    for (const auto& [pixels, even] : std::vector<std::pair<int64_t, int64_t>>{
             {-5, 2}, {1, 2}, {2, 2}, {721, 722}, {8191, 8192}, {8192, 8192}, {9001, 8192}}) {
        EXPECT_EQ(evenOutputDimension(pixels), even) << pixels;
    }
}

TEST(CanvasOutput, EmptyProjectsAndReferenceSizesDecideTheClipOutputSize) {
    ProjectState state(nullptr);
    EXPECT_EQ(state.outputSizeForClip(), (PixelSize{1920, 1080}));
    state.importVideoAsset(facts(1280, 720));
    EXPECT_EQ(state.outputSizeForClip(), (PixelSize{1280, 720}));
}
