#pragma once

#include <cstdint>

#include "project/model/media_asset.h"
#include "project/model/project_canvas.h"
#include "timeline/model/video_clip.h"

// The output canvas a project's media implies when the project has none: the first imported
// file sets it, and a project opened without a canvas derives it from its first video clip.

namespace orvelle {

struct PixelSize {
    int64_t width = 0;
    int64_t height = 0;

    bool operator==(const PixelSize&) const = default;
};

// The canvas's width over height; 16/9 when its height is not above 0.
double canvasAspect(const ProjectCanvas& canvas);

// The size the source shows once the user rotation is added to the container rotation: width
// and height swap when the sum, reduced to [0, 360), is 90 or 270. Other angles never swap.
PixelSize displayedSourceSize(const MediaAsset& asset, int64_t userRotation);

// The reduced aspect of a source size with preset "source" and the size as reference. A side not
// above 0 counts as 16 (width) or 9 (height).
ProjectCanvas::Ptr canvasFromSourceSize(int64_t width, int64_t height);

// The reference output size of a 360 source on a canvas: the longer side comes from the source
// (twice the lens size for two square lens streams; 3840 when the size is unknown), the other
// from the canvas aspect; both even and at least 2.
PixelSize sphericalReferenceSize(const MediaAsset& asset, const ProjectCanvas& canvas);

// 16:9 "landscape" at the 360 reference size for a 360 asset; the displayed source size (with the
// clip's user rotation, 0 without a clip) for a flat one.
ProjectCanvas::Ptr canvasForAsset(const MediaAsset& asset, const VideoClip* clip);

// The canvas of the first video clip in resolver order whose asset exists; 16:9 "source" without
// a reference size when there is none.
ProjectCanvas::Ptr sourceCanvas(const VideoClipList& videoClips, const MediaAssetList& assets);

// What is left of a canvas once the timeline holds no video: the media set its reference size
// (and, for a "source" canvas, its shape too), so a "source" canvas goes entirely (none) and any
// other keeps only the shape the user chose. A canvas with nothing of the media is returned as it
// is. Without it a deleted clip would go on sizing the chips and the export of the next one.
ProjectCanvas::Ptr canvasWithoutMedia(const ProjectCanvas::Ptr& canvas);

}  // namespace orvelle
