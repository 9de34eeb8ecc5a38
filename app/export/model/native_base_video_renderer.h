#pragma once

#include <QFuture>
#include <QString>

#include "export/model/native_base_video.h"
#include "native_preview/model/native_spherical_export_request.h"

// The export's native pre-render of a dual-lens or raw GoPro MAX clip: the source is checked
// against its probe facts, one viewport per output frame is sampled from the clip's reframe, and
// the native host is asked over "orvelle/native_preview" to render the clip into `outputPath`.

namespace orvelle {

namespace channels {
class ChannelMessenger;
}  // namespace channels

class MethodChannelNativePreviewBackend;

inline constexpr const char* kNativeExportNeedsSphericalMessage =
    "Native spherical export requires a 360 video source.";
inline constexpr const char* kNativeExportNeedsBothLensesMessage =
    "This video does not expose both Insta360 lens streams. Orvelle cannot export Insta360 videos on this "
    "computer/source yet.";

// The request for `job`: the source kind from the asset's spherical facts ("originalInsv" for
// anything that is not stitched or raw GoPro MAX), the Insta360 paired lens path when there is
// one, the clip's range and buildExportViewportSamples at the job's rate. Throws
// std::runtime_error with one of the two messages above when the asset is not a 360 source, or is
// a dual-lens recording whose probe saw one video track and whose paired lens file is missing.
NativeSphericalExportRequest nativeBaseVideoRequest(const NativeBaseVideoJob& job);

// Checks and sends `job` with `backend`; answers the job's outputPath once the native side has
// closed the file. A failed check fails the future before anything is sent; a native error
// (channels::ChannelError with its code) or a missing native side is passed on unchanged. A running
// native job cannot be stopped: an export's cancel acts once this future has ended. UI thread.
QFuture<QString> renderNativeBaseVideo(MethodChannelNativePreviewBackend& backend, const NativeBaseVideoJob& job);

// The exports' RenderNativeBaseVideo over `messenger`, which must outlive every call it starts.
RenderNativeBaseVideo nativeBaseVideoRenderer(channels::ChannelMessenger& messenger);

}  // namespace orvelle
