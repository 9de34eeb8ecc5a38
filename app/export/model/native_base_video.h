#pragma once

#include <QFuture>
#include <QString>

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>

#include "native_preview/model/native_spherical_preview_calibration.h"
#include "project/model/media_asset.h"
#include "timeline/model/video_clip.h"

namespace orvelle {

// What a clip whose 360 picture FFmpeg cannot decode (a dual-lens recording, a raw GoPro MAX file:
// usesNativeBaseVideo) needs before its encode: the native host renders the clip's reframed
// picture at the export's size and rate into an ordinary MP4 at `outputPath`, which then stands in
// for the source (seek 0, plain scale). Answers `outputPath` once the file is complete and closed;
// `onProgress` gets 0..1 meanwhile. Runs on the UI thread.
struct NativeBaseVideoJob {
    MediaAsset asset;
    VideoClip clip;
    NativeSphericalPreviewCalibration calibration;
    int64_t fps = 30;
    int64_t width = 2;
    int64_t height = 2;
    QString outputPath;
    std::function<void(double progress)> onProgress;
    // Whether the user has asked the export to stop; the render then stops the native job and
    // fails with ExportCanceled. Empty: the render runs to its end.
    std::function<bool()> isCancelRequested;
};
using RenderNativeBaseVideo = std::function<QFuture<QString>(const NativeBaseVideoJob& job)>;

// The failure of an export that meets such a clip while no native renderer is plugged in; it is
// raised before the first FFmpeg run so no partial file is left: "This 360 recording cannot be
// exported yet: " + the file's name.
QString nativeBaseVideoUnavailableMessage(const std::string& sourcePath);

// That failure. It is about the source, not the encoder, so another encoder is never tried, and
// the user sees its message as it stands.
class NativeBaseVideoUnavailable : public std::runtime_error {
public:
    explicit NativeBaseVideoUnavailable(const std::string& sourcePath);
};

}  // namespace orvelle
