/*
 * Looks for spherical metadata as plain text in a file's bytes and judges whether the video is a
 * stitched equirectangular one. probeFile chooses which bytes to load by file size, and probeBytes
 * collects the flags, element texts and picture size from them. isEquirectangular weighs these
 * together, and toSphericalAssetInfo gives facts only when it agrees.
 */
#include "spherical/model/spherical_container_probe.h"

#include <QFileInfo>
#include <QtConcurrent>

#include <cmath>

#include "core/byte_search.h"
#include "spherical/model/mp4_boxes.h"

namespace orvelle {
namespace {

bool containsAny(std::string_view bytes, std::string_view first, std::string_view second) {
    return indexOfBytes(bytes, first) >= 0 || indexOfBytes(bytes, second) >= 0;
}

// Gives a narrower view of the same bytes, so the result lives only as long as they do.
std::string_view sphericalContainerProbeTrimmed(std::string_view text) {
    const auto isSpace = [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
    };
    while (!text.empty() && isSpace(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && isSpace(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

// The text between the element's first opening tag and the first closing tag after it.
std::optional<std::string_view> elementText(std::string_view bytes, std::string_view name) {
    // The tag must match exactly; an opening tag that carries attributes is not found.
    const std::string opening = "<" + std::string(name) + ">";
    const std::string closing = "</" + std::string(name) + ">";
    const int64_t open = indexOfBytes(bytes, opening);
    if (open < 0) {
        return std::nullopt;
    }
    const int64_t from = open + static_cast<int64_t>(opening.size());
    // The search starts behind the opening tag, so a stray closing tag before it is ignored and
    // the length cannot be negative.
    const int64_t close = indexOfBytes(bytes, closing, from);
    if (close < 0 || static_cast<size_t>(close - from) > SphericalContainerProbe::kMaxElementTextBytes) {
        return std::nullopt;
    }
    return bytes.substr(static_cast<size_t>(from), static_cast<size_t>(close - from));
}

// Screens out sizes read from bytes that only happen to look like a sample entry.
bool isPlausibleSide(uint32_t side) {
    return side >= 16 && side <= 32768;
}

// The first H.264/HEVC sample entry with a plausible size, over every "stsd" in the bytes.
std::pair<int64_t, int64_t> firstVideoEntrySize(std::string_view bytes) {
    const uint64_t length = bytes.size();
    // The four letters can turn up by chance in raw data, so a match that fails the checks only
    // moves the search on by one byte.
    for (int64_t s = indexOfBytes(bytes, "stsd"); s >= 0; s = indexOfBytes(bytes, "stsd", s + 1)) {
        const auto at = static_cast<uint64_t>(s);
        // Around the type lie the box size, 4 bytes before it, the entry count, 8 bytes after it,
        // and the first entry, 12 bytes after it. This check covers the reads of the size and the
        // count.
        if (at < 4 || at + 16 > length) {
            continue;
        }
        const uint64_t boxSize = readUint32BE(bytes, at - 4);
        if (boxSize < 16 || boxSize > length - (at - 4)) {
            continue;
        }
        const uint32_t count = readUint32BE(bytes, at + 8);
        uint64_t q = at + 12;
        // The count comes from the file and may be far too large; the room test ends the loop
        // whatever it says.
        for (uint32_t seen = 0; seen < count && q + 36 <= length; ++seen) {
            const uint64_t entrySize = readUint32BE(bytes, q);
            // The width and height take up bytes 32 to 35 of an entry, so a shorter one cannot
            // hold them. The minimum also keeps a size of 0 from holding the loop in place.
            if (entrySize < 36 || entrySize > length - q) {
                break;
            }
            const std::string_view format = bytes.substr(q + 4, 4);
            if (format == "avc1" || format == "hvc1" || format == "hev1") {
                const uint32_t width = readUint16BE(bytes, q + 32);
                const uint32_t height = readUint16BE(bytes, q + 34);
                if (isPlausibleSide(width) && isPlausibleSide(height)) {
                    return {width, height};
                }
            }
            q += entrySize;
        }
    }
    return {0, 0};
}

}  // namespace

bool SphericalContainerProbeResult::isEquirectangular() const {
    // An absent projection type compares as unequal to the text, so it is refused as well.
    if (!hasSphericalFlag || !hasStitchedFlag || projectionType != "equirectangular") {
        return false;
    }
    if (width <= 0 || height <= 0) {
        return true;
    }
    // The tolerance allows slightly uneven sizes: 3840x1920 gives 2.0 and 4096x2000 gives 2.048,
    // which both pass, while 1920x1080 gives about 1.78 and fails.
    return std::abs(static_cast<double>(width) / static_cast<double>(height) - 2.0) < 0.05;
}

std::optional<SphericalAssetInfo> SphericalContainerProbeResult::toSphericalAssetInfo() const {
    if (!isEquirectangular()) {
        return std::nullopt;
    }
    SphericalAssetInfo info;
    info.kind = SphericalSourceKind::stitchedEquirectangular;
    info.vendor = stitchingSoftware;
    info.projection = projectionType;
    info.isStitched = true;
    info.hasEmbeddedTelemetry = hasGpmfTrack;
    // A fixed value: this probe does not count tracks.
    info.videoTrackCount = 1;
    Json metadata = Json::object();
    metadata["sphericalMetadata"] = true;
    if (width > 0) {
        metadata["width"] = width;
    }
    if (height > 0) {
        metadata["height"] = height;
    }
    info.sourceMetadata = std::move(metadata);
    return info;
}

SphericalContainerProbeResult SphericalContainerProbe::probeBytes(std::string_view bytes) {
    SphericalContainerProbeResult result;
    // Each flag is accepted either as an element or as an attribute, in exactly this spelling;
    // other spacing or letter case leaves it false.
    result.hasSphericalFlag =
        containsAny(bytes, "<GSpherical:Spherical>true</GSpherical:Spherical>", "GSpherical:Spherical=\"true\"");
    result.hasStitchedFlag =
        containsAny(bytes, "<GSpherical:Stitched>true</GSpherical:Stitched>", "GSpherical:Stitched=\"true\"");
    if (const auto projection = elementText(bytes, "GSpherical:ProjectionType")) {
        std::string text(sphericalContainerProbeTrimmed(*projection));
        // Only the letters A to Z change, so " Equirectangular " ends up, once trimmed, as the
        // "equirectangular" that isEquirectangular compares with.
        for (char& c : text) {
            if (c >= 'A' && c <= 'Z') {
                c = static_cast<char>(c - 'A' + 'a');
            }
        }
        result.projectionType = std::move(text);
    }
    if (const auto software = elementText(bytes, "GSpherical:StitchingSoftware")) {
        const std::string_view text = sphericalContainerProbeTrimmed(*software);
        if (!text.empty()) {
            result.stitchingSoftware = std::string(text);
        }
    }
    result.hasGpmfTrack = containsAny(bytes, "gpmd", "GPMF");
    const auto [width, height] = firstVideoEntrySize(bytes);
    result.width = width;
    result.height = height;
    return result;
}

SphericalContainerProbeResult SphericalContainerProbe::probeFile(const QString& path) {
    const QString lower = path.toLower();
    if (!lower.endsWith(QLatin1String(".mp4")) && !lower.endsWith(QLatin1String(".mov")) &&
        !lower.endsWith(QLatin1String(".m4v"))) {
        return {};
    }
    const QFileInfo file(path);
    if (!file.exists()) {
        return {};
    }
    const int64_t size = file.size();
    // The limit equals the head and tail together, 2 + 16 = 18 MiB, so the two ranges of a larger
    // file cannot overlap. At 20 MiB the scan covers 0 to 2 and 4 to 20 MiB and skips what lies
    // between.
    if (size <= kWholeFileBytes) {
        // Asks for the limit rather than the size measured above; readFileRange shortens it to the
        // bytes present when it opens the file.
        return probeBytes(readFileRange(path, 0, kWholeFileBytes));
    }
    return probeBytes(readFileRanges(path, {{0, kHeadBytes}, {size - kTailBytes, kTailBytes}}));
}

QFuture<SphericalContainerProbeResult> SphericalContainerProbe::probe(const QString& path) {
    return QtConcurrent::run([path] { return probeFile(path); });
}

}  // namespace orvelle
