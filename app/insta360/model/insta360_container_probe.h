#pragma once

#include <QFuture>
#include <QString>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "project/model/insta360_asset_info.h"

namespace orvelle {

enum class TrackCodec { video, audio, unknown };

// The track scan's summary of a moov box.
struct MoovTrackInfo {
    int64_t videoTrackCount = 0;
    int64_t audioTrackCount = 0;
    double durationMs = 0.0;
    bool operator==(const MoovTrackInfo&) const = default;
};

// What an ".insv" recording's box structure says.
struct Insta360ContainerProbeResult {
    bool isInsv = false;
    bool hasInstBox = false;
    int64_t videoTrackCount = 0;
    double durationMs = 0.0;
    std::optional<std::string> pairedLensPath;
    std::optional<std::string> lrvProxyPath;
    // The recognised trailer record ids met in the inst box, ascending, without repeats.
    std::vector<int> trailerRecordIds;

    // Always an info: flatMp4 for anything that is neither an inst-box recording nor two lenses in
    // one file.
    Insta360AssetInfo::Ptr toAssetInfo() const;

    bool operator==(const Insta360ContainerProbeResult&) const = default;
};

// The trailer record ids the probe recognises; 0x300 is motion-sensor data, 0x700 GPS.
inline constexpr int kInsta360ImuRecordId = 0x300;
inline constexpr int kInsta360GpsRecordId = 0x700;

// Reads an ".insv" file's box structure and its companion files. Stateless.
class Insta360ContainerProbe {
public:
    static constexpr int64_t kMaxMoovBytes = int64_t{8} << 20;
    static constexpr int64_t kMaxInstBytes = int64_t{2} << 20;
    // A track's window in the scan.
    static constexpr int64_t kTrackWindowBytes = 250'000;
    // The most track windows one scan looks at.
    static constexpr int64_t kMaxTrackWindows = 256;

    // The probe on a worker thread; never fails for a missing file, a read failure fails the future.
    static QFuture<Insta360ContainerProbeResult> probe(const QString& path);
    static Insta360ContainerProbeResult probeFile(const QString& path);

    // A linear scan of moov bytes: one window from every "trak", classified by the codec names in it.
    static MoovTrackInfo scanTracks(std::string_view moov);
    // Every byte pair of the inst bytes read little-endian, kept when it is a recognised id.
    static std::vector<int> scanRecordIds(std::string_view inst);
};

}  // namespace orvelle
