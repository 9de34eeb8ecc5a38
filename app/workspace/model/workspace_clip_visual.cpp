// Timeline playback: the picture's rotation and size as the player reports them, and the clip
// visual switch that holds a clip change until the player shows the new clip.
#include <QFileInfo>

#include <cmath>

#include "state/model/project_state.h"
#include "state/model/studio_state.h"
#include "workspace/model/video_workspace_state.h"

namespace orvelle {

// Keeps the shown rotation, picture size and clip thumbnail consistent while playback moves from
// one clip to the next. scheduleClipVisualSwitch compares the new clip with what is shown and
// stores the differences as pending values. handleVideoParams commits them when the player reports
// a matching picture, and a timer commits them if no match comes first. The generation counter
// ties each timer to its own switch. Angles are first rounded to a quarter turn: -90 becomes 270,
// while 315 rounds up to 360 and wraps to 0.
int snapQuarterTurn(int64_t degrees) {
    const int64_t turned = ((degrees % 360) + 360) % 360;
    return static_cast<int>((((turned + 45) / 90) * 90) % 360);
}

void VideoWorkspaceState::clearPendingClipVisualSwitch() {
    ++clipVisualSwitchGeneration_;
    pendingClipVisualSwitch_ = false;
    pendingClipAwaitsVideoParams_ = false;
    pendingClipRotation_.reset();
    pendingClipWidth_.reset();
    pendingClipHeight_.reset();
    pendingClipThumbnailPath_.reset();
    pendingClipUserRotation_ = 0;
}

void VideoWorkspaceState::scheduleClipVisualSwitch(const MediaAsset& asset, const VideoClip& clip) {
    const int rotation = snapQuarterTurn(asset.containerRotation);
    const int userRotation = snapQuarterTurn(clip.userRotation);
    // An override of 0 counts as no override, so the rotation last detected from the player is
    // then the shown one.
    const int shownRotation = containerRotationOverride_ != 0 ? containerRotationOverride_ : detectedRotation_;
    const StudioState* studio = models_.studio;
    const bool rotationDiffers = rotation != shownRotation;
    const bool userRotationDiffers = studio && userRotation != studio->userRotation();
    const bool sizeKnown = asset.sourceWidth >= 1 && asset.sourceHeight >= 1;
    const bool sizeDiffers = sizeKnown && studio &&
                             (asset.sourceWidth != studio->videoWidth() || asset.sourceHeight != studio->videoHeight());
    // Clearing also raises the generation, so the timer of an earlier switch finds a stale number
    // and does nothing.
    clearPendingClipVisualSwitch();
    if (!rotationDiffers && !userRotationDiffers && !sizeDiffers) {
        // Nothing visible changes, so the rotation only moves into the override. With rotation 90,
        // detected 90 and override 0, the override becomes 90 and the detected value 0, and the
        // shown angle stays 90.
        if (rotation != containerRotationOverride_ || detectedRotation_ != 0) {
            containerRotationOverride_ = rotation;
            detectedRotation_ = 0;
            rebuild();
        }
        return;
    }
    pendingClipVisualSwitch_ = true;
    // A change of user rotation alone gives the player's report nothing to match, so such a switch
    // waits for the timer.
    pendingClipAwaitsVideoParams_ = rotationDiffers || sizeDiffers;
    if (rotationDiffers) {
        pendingClipRotation_ = rotation;
    }
    if (sizeDiffers) {
        pendingClipWidth_ = static_cast<int>(asset.sourceWidth);
        pendingClipHeight_ = static_cast<int>(asset.sourceHeight);
    }
    if (asset.thumbnailPath && QFileInfo(QString::fromStdString(*asset.thumbnailPath)).isFile()) {
        pendingClipThumbnailPath_ = QString::fromStdString(*asset.thumbnailPath);
    }
    pendingClipUserRotation_ = userRotation;
    const int generation = clipVisualSwitchGeneration_;
    delay(kClipVisualSwitchMs).then(this, [this, generation] {
        if (!disposed_ && generation == clipVisualSwitchGeneration_) {
            commitPendingClipVisualSwitch();
        }
    });
}

void VideoWorkspaceState::commitPendingClipVisualSwitch() {
    const bool wasPending = pendingClipVisualSwitch_;
    // Copied before the clear below empties the pending fields.
    const std::optional<int> rotation = pendingClipRotation_;
    clearPendingClipVisualSwitch();
    if (disposed_) {
        return;
    }
    if (rotation && *rotation != containerRotationOverride_) {
        containerRotationOverride_ = *rotation;
        rebuild();
    } else if (wasPending) {
        // The rotation is already right, but the pending state has just gone, so whatever was
        // drawn from it must be built again.
        rebuild();
    }
}

void VideoWorkspaceState::handleVideoParams(const PlayerVideoParams& params) {
    if (disposed_) {
        return;
    }
    // 1.
    clearGpuAttemptMarker();
    // 2.
    const int rotation = snapQuarterTurn(params.rotation.value_or(0));
    // 3. The asset's own size wins over the decoder's, which may be a scaled or rotated picture.
    const QSize reported = params.displaySize.isValid() ? params.displaySize : params.codedSize;
    if (reported.isValid() && !reported.isEmpty()) {
        QSize size = reported;
        if (models_.studio) {
            const auto positive = [](const MediaAsset::Ptr& asset) {
                return asset && asset->sourceWidth > 0 && asset->sourceHeight > 0;
            };
            MediaAsset::Ptr asset = loadedClipAsset();
            // The loaded clip's asset is asked first, then the one at the playhead; if neither has
            // a positive size, the reported size stands.
            if (!positive(asset)) {
                asset = previewAssetAtPlayhead();
            }
            if (positive(asset)) {
                size = QSize(static_cast<int>(asset->sourceWidth), static_cast<int>(asset->sourceHeight));
            }
            models_.studio->setVideoSize(size.width(), size.height());
        }
        capPreviewOutput(size.width(), size.height());
        startForcedRecap(size.width(), size.height());
        if (!decodeDiagnosticsDone_) {
            decodeDiagnosticsDone_ = true;
            runDecodeBackendCheck();
        }
    }
    // 4.
    if (rotation != detectedRotation_) {
        detectedRotation_ = rotation;
        rebuild();
    }
    // 5. The picture of the pending clip has arrived.
    if (pendingClipVisualSwitch_ && pendingClipAwaitsVideoParams_) {
        const QSize coded = params.codedSize;
        // Either orientation matches: a pending 1080x1920 accepts a coded 1920x1080.
        const bool sizeMatches = pendingClipWidth_ && pendingClipHeight_ &&
                                 ((coded.width() == *pendingClipWidth_ && coded.height() == *pendingClipHeight_) ||
                                  (coded.width() == *pendingClipHeight_ && coded.height() == *pendingClipWidth_));
        // An empty pending rotation never equals a number, so a switch that changes only the size
        // must match by size.
        if (pendingClipRotation_ == rotation || sizeMatches) {
            commitPendingClipVisualSwitch();
        }
    }
    // 6.
    if (models_.studio && containerRotationOverride_ == 0 && rotation != 0) {
        models_.studio->setDetectedRotation(rotation);
    }
}

}  // namespace orvelle
