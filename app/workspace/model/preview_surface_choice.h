#pragma once

#include <QRectF>
#include <QSizeF>
#include <QString>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "timeline/model/clip_framing.h"

namespace orvelle {

// What the picture shows under the overlays.
enum class PreviewSurfaceKind {
    preparing,               // progress ring and "Preparing video and telemetry preview..."
    compositionTexture,      // the composition session's texture at its canvas aspect, on black
    empty,                   // the upload hint; a click opens the video picker
    nativeSphericalTexture,  // the native 360 texture (live or held)
    black,
    sphericalUnavailable,  // the 360 message (checking or unavailable)
    video,                 // the playback engine's view
    nativeFlatTexture,
};

enum class SurfaceFit { contain, cover };

// Where a surface goes relative to the picture (picture coordinates); only for the crop layout.
struct SurfacePlacement {
    double left = 0.0;
    double top = 0.0;
    double width = 0.0;
    double height = 0.0;

    bool operator==(const SurfacePlacement&) const = default;
};

// Native preview work the surface asks for after the frame has been drawn.
struct PreviewSurfaceRequest {
    enum class Action {
        disposeNativeFlat,
        disposeNativeSpherical,
        switchToNativeFlat,
        openNativeSpherical,
        // The player's view is the whole source behind the crop box: park it on the clip.
        refreshCropStill,
        // The composition shows the picture again: a flat session kept for the crop box goes.
        disposeNativeForComposition,
    };
    Action action = Action::disposeNativeFlat;
    bool operator==(const PreviewSurfaceRequest&) const = default;
};

// While the player switches to a clip of another rotation or size, that clip's thumbnail lies
// over the player's view, fitted and placed like it; black when there is no file to show.
struct PendingClipStill {
    std::optional<QString> thumbnailPath;
    int quarterTurns = 0;

    bool operator==(const PendingClipStill&) const = default;
};

// The choice, with everything a view needs to show it and nothing it has to decide.
struct PreviewSurfaceChoice {
    PreviewSurfaceKind kind = PreviewSurfaceKind::black;
    // Views are keyed by it: a new key is a fresh surface, so a changed texture never shows the
    // previous one's last frame. None for surfaces without a texture.
    std::optional<QString> textureKey;
    std::optional<int64_t> textureId;
    SurfaceFit fit = SurfaceFit::contain;
    int quarterTurns = 0;
    // The crop layout's placement; none: centred in the picture with `fit`.
    std::optional<SurfacePlacement> placement;
    bool onBlack = true;
    // The composition texture's aspect (width over height).
    double compositionAspect = 16.0 / 9.0;
    // The 360 message: still waiting for the capabilities, and the stitched-file wording.
    bool sphericalChecking = false;
    bool stitchedEquirectangular = false;
    // The composition preview should get the project for a plan update.
    bool scheduleProjectUpdate = false;
    // A fallback log line: its reason ("hold" or "schedule dispose").
    std::optional<QString> sphericalFallbackLog;
    std::vector<PreviewSurfaceRequest::Action> afterFrame;
    // Over the player's view only.
    std::optional<PendingClipStill> pendingStill;

    bool operator==(const PreviewSurfaceChoice&) const = default;
};

// What the choice reads, gathered from the workspace and the shared models.
struct PreviewSurfaceInputs {
    bool preparingPreview = false;
    // Another project is being opened and its picture is not ready yet.
    bool projectOpening = false;
    bool compositionExists = false;
    bool compositionOpen = false;
    // Crop editing is on (not in fullscreen): the picture box shows the whole source behind the
    // crop frame, never the composition texture, which holds only the cropped result.
    bool cropEditing = false;
    std::optional<int64_t> compositionTextureId;
    double compositionAspect = 16.0 / 9.0;
    bool studioVideoSelected = false;
    int userRotation = 0;
    int containerRotation = 0;
    // The 360 asset and viewport handed to the surface (both present), with its facts.
    bool sphericalAssetAndViewport = false;
    std::string sphericalAssetId;
    bool switchingSphericalSourceKind = false;
    bool canUseNativeSpherical = false;
    bool stitchedEquirectangular = false;
    bool sphericalAssetFailed = false;
    bool nativeCapabilitiesLoaded = false;
    bool isPlaying = false;
    bool viewportOverride = false;
    std::optional<int64_t> nativeSphericalTextureId;
    std::optional<std::string> nativeSphericalAssetId;
    bool holdNativeSpherical = false;
    // Flat playback: the asset under the playhead.
    std::optional<std::string> previewAssetId;
    bool previewAssetSpherical = false;
    bool nativeFlatFailed = false;
    std::optional<int64_t> nativeFlatTextureId;
    std::optional<std::string> nativeFlatAssetId;
    // The clip's framing at the source time; none: crop over the whole source.
    std::optional<ClipFraming> framing;
    QSizeF picture;
    // The loaded video's displayed size (after rotation); a side under 1 falls back to the picture.
    double displayWidth = 0.0;
    double displayHeight = 0.0;
    // A clip visual switch under way, with that clip's thumbnail and its user rotation (degrees).
    bool pendingClipVisualSwitch = false;
    std::optional<QString> pendingClipThumbnailPath;
    int pendingClipUserRotation = 0;
};

// The first rule that applies decides the surface.
PreviewSurfaceChoice choosePreviewSurface(const PreviewSurfaceInputs& inputs);

// ((user + container) mod 360, in 0..359) / 90, modulo 4.
int previewQuarterTurns(int userRotation, int containerRotation);

// Where the whole source goes so that the crop rectangle `crop` (normalised source coordinates)
// fills `target`, for a source of display aspect `sourceAspect`: scaled to cover the target, the
// excess cut equally at both sides.
SurfacePlacement cropSourcePlacement(const NormalizedRect& crop, double sourceAspect, const QRectF& target);

// The picture rectangle inside an area: the canvas aspect fitted into the area less a 32 px
// margin on each side, centred.
QRectF previewPictureRect(const QSizeF& area, double aspectWidth, double aspectHeight);

// The fullscreen picture: the canvas aspect fitted into the whole area, centred, without margin.
QRectF fullscreenPictureRect(const QSizeF& area, double aspectWidth, double aspectHeight);

}  // namespace orvelle
