/*
 * Recognises a raw GoPro MAX recording from its file name and the contents of its moov box. probe
 * runs probeFile on a worker thread; probeFile finds the moov box through the top-level index and
 * passes its bytes to probeMoov, which counts video tracks and searches for marker bytes. An early
 * return leaves the marker flag false, so toSphericalAssetInfo then gives nothing.
 */
#include "spherical/model/gopro_max_container_probe.h"

#include <QFileInfo>
#include <QtConcurrent>

#include <algorithm>

#include "core/byte_search.h"
#include "spherical/model/mp4_boxes.h"

namespace orvelle {

std::optional<SphericalAssetInfo> GoProMaxContainerProbeResult::toSphericalAssetInfo() const {
    if (!isGoProMaxCandidate || !hasGoProMarkers || videoTrackCount < 2) {
        return std::nullopt;
    }
    SphericalAssetInfo info;
    info.kind = SphericalSourceKind::goproMaxRaw;
    info.vendor = "GoPro";
    info.projection = "equiangular-cubemap";
    info.isStitched = false;
    info.hasEmbeddedTelemetry = hasGpmfTrack;
    info.videoTrackCount = videoTrackCount;
    // The extension, row, face and overlap values are fixed for this kind; only the width and
    // height are measured, and a zero one is left out.
    Json metadata = Json::object();
    metadata["containerExtension"] = "360";
    metadata["eacRows"] = 2;
    metadata["facesPerRow"] = 3;
    metadata["overlapPixels"] = 64;
    if (width > 0) {
        metadata["width"] = width;
    }
    if (height > 0) {
        metadata["height"] = height;
    }
    info.sourceMetadata = std::move(metadata);
    return info;
}

GoProMaxContainerProbeResult GoProMaxContainerProbe::probeMoov(std::string_view moov) {
    GoProMaxContainerProbeResult result;
    result.isGoProMaxCandidate = true;
    for (const auto& [start, end] : moovTrackRanges(moov)) {
        const std::string_view track = moov.substr(start, end - start);
        const int64_t handler = indexOfBytes(track, "hdlr");
        // The handler type lies 12 bytes after "hdlr", so a match at 200 reads bytes 212 to 215
        // and needs a track of at least 216 bytes. The lower bound also refuses the negative
        // result of a failed search.
        if (handler >= 4 && static_cast<uint64_t>(handler) + 16 <= track.size() &&
            track.substr(static_cast<size_t>(handler) + 12, 4) == "vide") {
            ++result.videoTrackCount;
            if (result.width == 0 || result.height == 0) {
                const int64_t sampleTable = indexOfBytes(track, "stsd");
                // The first sample entry starts 12 bytes after "stsd" and holds its width 32 bytes
                // in, hence 44, with the height at 46.
                if (sampleTable > 3 && static_cast<uint64_t>(sampleTable) + 52 <= track.size()) {
                    result.width = readUint16BE(track, static_cast<size_t>(sampleTable) + 44);
                    result.height = readUint16BE(track, static_cast<size_t>(sampleTable) + 46);
                } else {
                    result.width = 0;
                    result.height = 0;
                }
            }
        }
        // Taken outside the handler check, so tracks that are not video count towards the longest
        // duration too.
        result.durationMs = std::max(result.durationMs, mdhdDurationMs(track, MdhdRoom::goPro));
    }
    result.hasGoProMarkers =
        indexOfBytes(moov, "GoPro") >= 0 || indexOfBytes(moov, "GPRO") >= 0 || indexOfBytes(moov, "EACO") >= 0;
    result.hasGpmfTrack = indexOfBytes(moov, "gpmd") >= 0 || indexOfBytes(moov, "GPMF") >= 0;
    return result;
}

GoProMaxContainerProbeResult GoProMaxContainerProbe::probeFile(const QString& path) {
    GoProMaxContainerProbeResult result;
    if (!path.toLower().endsWith(QLatin1String(".360"))) {
        return result;
    }
    result.isGoProMaxCandidate = true;
    const QFileInfo file(path);
    if (!file.exists()) {
        return result;
    }
    const TopLevelBoxIndex boxes =
        readTopLevelBoxes(path, static_cast<uint64_t>(std::max<qint64>(file.size(), 0)), TopLevelWalk::goProMax);
    const auto moov = boxes.find("moov");
    const auto moovSize = boxes.find("moovSize");
    if (moov == boxes.end() || moovSize == boxes.end() || moovSize->second <= 0) {
        return result;
    }
    // When the cap cuts the box short, moovTrackRanges drops the child that runs past the cut, so
    // only tracks that are wholly present are counted.
    const std::string bytes = readFileRange(path, moov->second, std::min(moovSize->second, kMaxMoovBytes));
    return probeMoov(bytes);
}

QFuture<GoProMaxContainerProbeResult> GoProMaxContainerProbe::probe(const QString& path) {
    return QtConcurrent::run([path] { return probeFile(path); });
}

}  // namespace orvelle
