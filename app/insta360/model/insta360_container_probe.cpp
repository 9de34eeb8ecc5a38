/*
 * Turns an ".insv" recording's box structure into asset facts. probeFile locates the top-level
 * boxes, reads a capped part of "moov" and "inst", and hands the bytes to two scanners that look
 * for byte patterns instead of descending nested boxes. Companion file lookups complete the
 * result, from which toAssetInfo decides whether the recording counts as spherical. Nothing is
 * kept between calls; each NextOccurrence holds its search position for one scan.
 */
#include "insta360/model/insta360_container_probe.h"

#include <QFileInfo>
#include <QtConcurrent>

#include <algorithm>
#include <array>
#include <set>

#include "core/byte_search.h"
#include "insta360/model/insta360_companion_files.h"
#include "spherical/model/mp4_boxes.h"

namespace orvelle {
namespace {

constexpr std::array<int, 7> kRecognisedRecordIds{0x101, 0x300, 0x400, 0x600, 0x700, 0x900, 0xA00};

// The next occurrence of one pattern at or after a rising start: each pattern is searched through
// the data once however many windows ask, so the scan stays linear.
class NextOccurrence {
public:
    NextOccurrence(std::string_view data, std::string_view pattern) : data_(data), pattern_(pattern) {}

    // Callers must not lower start between calls, since a cached match at or after it is returned
    // unsearched. With a match cached at 500, from(300) and from(500) both answer 500, and
    // from(501) searches on.
    int64_t from(int64_t start) {
        if (found_ != -1 && found_ >= start) {
            return found_;
        }
        // One failed search settles the later ones: a higher start cannot find what a lower one
        // missed.
        if (exhausted_) {
            return -1;
        }
        found_ = indexOfBytes(data_, pattern_, start);
        exhausted_ = found_ < 0;
        return found_;
    }

    // Whether the pattern lies wholly inside [start, end).
    bool within(int64_t start, int64_t end) {
        const int64_t at = from(start);
        return at >= 0 && at + static_cast<int64_t>(pattern_.size()) <= end;
    }

private:
    std::string_view data_;
    std::string_view pattern_;
    int64_t found_ = -1;
    bool exhausted_ = false;
};

}  // namespace

MoovTrackInfo Insta360ContainerProbe::scanTracks(std::string_view moov) {
    MoovTrackInfo info;
    NextOccurrence track(moov, "trak");
    NextOccurrence mdhd(moov, "mdhd");
    std::array<NextOccurrence, 4> video{NextOccurrence(moov, "avc1"), NextOccurrence(moov, "hvc1"),
                                        NextOccurrence(moov, "hev1"), NextOccurrence(moov, "avc3")};
    std::array<NextOccurrence, 2> audio{NextOccurrence(moov, "mp4a"), NextOccurrence(moov, "aac ")};
    const auto length = static_cast<int64_t>(moov.size());
    int64_t position = 0;
    for (int64_t windows = 0; windows < kMaxTrackWindows; ++windows) {
        const int64_t start = track.from(position);
        if (start < 0) {
            break;
        }
        // The window has a fixed reach, not the track's own size, so neighbouring windows may
        // overlap.
        const int64_t end = std::min(length, start + kTrackWindowBytes);
        const std::string_view window = moov.substr(static_cast<size_t>(start), static_cast<size_t>(end - start));
        const auto inWindow = [start, end](NextOccurrence& pattern) { return pattern.within(start, end); };
        // A window adds to one count at most, video names first; without a known name it adds to
        // neither.
        if (std::any_of(video.begin(), video.end(), inWindow)) {
            ++info.videoTrackCount;
        } else if (std::any_of(audio.begin(), audio.end(), inWindow)) {
            ++info.audioTrackCount;
        }
        const int64_t duration = mdhd.from(start);
        if (duration >= 0 && duration < end) {
            // The longest track gives the duration. The offset is made relative because the helper
            // receives the window, not the whole moov.
            info.durationMs = std::max(info.durationMs, mdhdDurationAt(window, duration - start, MdhdRoom::insta360));
        }
        // Steps over the four bytes of this "trak"; otherwise the same match would come back.
        position = start + 4;
    }
    return info;
}

std::vector<int> Insta360ContainerProbe::scanRecordIds(std::string_view inst) {
    std::set<int> found;
    const auto* bytes = reinterpret_cast<const unsigned char*>(inst.data());
    for (size_t i = 0; i + 2 < inst.size(); ++i) {
        // Bytes 00 07 give 0x700. Pairs start at odd and even offsets alike, so a listed id means
        // the pair occurs, not that a record was decoded.
        const int value = bytes[i] | (bytes[i + 1] << 8);
        if (std::find(kRecognisedRecordIds.begin(), kRecognisedRecordIds.end(), value) != kRecognisedRecordIds.end()) {
            found.insert(value);
        }
    }
    return {found.begin(), found.end()};
}

Insta360ContainerProbeResult Insta360ContainerProbe::probeFile(const QString& path) {
    Insta360ContainerProbeResult result;
    if (!path.toLower().endsWith(QLatin1String(".insv"))) {
        // Any other file is judged by its name alone and reported with one video track, without
        // being opened.
        result.videoTrackCount = 1;
        return result;
    }
    result.isInsv = true;
    const QFileInfo file(path);
    if (!file.exists()) {
        return result;
    }
    const TopLevelBoxIndex boxes =
        readTopLevelBoxes(path, static_cast<uint64_t>(std::max<qint64>(file.size(), 0)), TopLevelWalk::insta360);
    if (const auto moov = boxes.find("moov"); moov != boxes.end()) {
        // A moov above the cap is scanned in its leading part only.
        const std::string bytes = readFileRange(path, moov->second, std::min(boxes.at("moovSize"), kMaxMoovBytes));
        const MoovTrackInfo tracks = scanTracks(bytes);
        result.videoTrackCount = tracks.videoTrackCount;
        result.durationMs = tracks.durationMs;
    }
    if (const auto inst = boxes.find("inst"); inst != boxes.end()) {
        result.hasInstBox = true;
        result.trailerRecordIds =
            scanRecordIds(readFileRange(path, inst->second, std::min(boxes.at("instSize"), kMaxInstBytes)));
    }
    result.pairedLensPath = Insta360CompanionFiles::pairedLensPathFor(path);
    result.lrvProxyPath = Insta360CompanionFiles::lrvProxyPathFor(path);
    return result;
}

QFuture<Insta360ContainerProbeResult> Insta360ContainerProbe::probe(const QString& path) {
    return QtConcurrent::run([path] { return probeFile(path); });
}

Insta360AssetInfo::Ptr Insta360ContainerProbeResult::toAssetInfo() const {
    auto info = std::make_shared<Insta360AssetInfo>();
    if (!isInsv) {
        return info;
    }
    const auto has = [this](int id) {
        return std::find(trailerRecordIds.begin(), trailerRecordIds.end(), id) != trailerRecordIds.end();
    };
    info->hasImu = has(kInsta360ImuRecordId);
    info->hasGps = has(kInsta360GpsRecordId);
    info->videoTrackCount = videoTrackCount;
    // Either sign is enough: an inst box or two video tracks. With neither, the info keeps its
    // default kind and gets no companion paths.
    if (!hasInstBox && videoTrackCount < 2) {
        return info;
    }
    info->kind = Insta360SourceKind::sphericalInsv;
    info->pairedLensPath = pairedLensPath;
    info->lrvProxyPath = lrvProxyPath;
    info->hasInstTrailer = hasInstBox;
    return info;
}

}  // namespace orvelle
