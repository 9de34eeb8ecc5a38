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
// (channels::ChannelError with its code) or a missing native side is passed on unchanged. While the
// job runs, its isCancelRequested is looked at every kNativeBaseVideoCancelPollMs; once true the
// native job is told to stop ("cancelExport") and the future fails with ExportCanceled when it has.
// UI thread; `backend` is held until the job has ended.
QFuture<QString> renderNativeBaseVideo(std::shared_ptr<MethodChannelNativePreviewBackend> backend,
                                       const NativeBaseVideoJob& job);
inline constexpr int kNativeBaseVideoCancelPollMs = 100;
// The native side's error code of an export it stopped on such a request.
inline constexpr const char* kNativeExportCancelledCode = "export_cancelled";

// The job's isCancelRequested from an export step's cancel check (which throws ExportCanceled).
std::function<bool()> nativeBaseVideoCancelCheck(std::function<void()> throwIfCanceled);

// The exports' RenderNativeBaseVideo over `messenger`, which must outlive every call it starts.
RenderNativeBaseVideo nativeBaseVideoRenderer(channels::ChannelMessenger& messenger);

}  // namespace orvelle
