/*
 * Converts a project's tile list to JSON text and reads such text back. Reading works on two
 * levels: a fault in the document as a whole gives none, while a bad element is dropped and the
 * rest are kept. An element must name a file that its key hashes to, and its address is then
 * checked against the same key. Nothing here touches the disk or keeps state between calls, so the
 * functions can run on a pool thread.
 */
#include "map/model/map_cache_manifest.h"

#include <chrono>
#include <limits>

#include "core/json_text.h"
#include "core/json_write.h"
#include "core/utc_timestamp_text.h"

namespace orvelle {

namespace {

// Accepts integers only: 3 passes, while 3.0 and "3" give none, so no value is rounded into range.
std::optional<int64_t> exactManifestInteger(const Json& value, int64_t low, int64_t high) {
    if (value.is_number_unsigned()) {
        const uint64_t number = value.get<uint64_t>();
        // Checked before the cast, which would turn 18446744073709551615 into -1, a value the x
        // and y ranges allow.
        if (number > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
            return std::nullopt;
        }
        const auto signedNumber = static_cast<int64_t>(number);
        return signedNumber >= low && signedNumber <= high ? std::optional<int64_t>(signedNumber) : std::nullopt;
    }
    // Unsigned numbers also answer true here, so the branch above has to come first.
    if (value.is_number_integer()) {
        const int64_t number = value.get<int64_t>();
        return number >= low && number <= high ? std::optional<int64_t>(number) : std::nullopt;
    }
    return std::nullopt;
}

std::optional<MapTileCoord> manifestCoordOf(const Json& element, const QString& key) {
    const auto member = [&](const char* name) -> const Json* {
        const auto found = element.find(name);
        return found == element.end() ? nullptr : &*found;
    };
    const Json* style = member("style");
    const Json* z = member("z");
    const Json* x = member("x");
    const Json* y = member("y");
    const Json* scale = member("scale");
    if (!style || !z || !x || !y || !scale || !style->is_string()) {
        return std::nullopt;
    }
    constexpr int64_t kInt32Low = std::numeric_limits<int32_t>::min();
    constexpr int64_t kInt32High = std::numeric_limits<int32_t>::max();
    // Ranges are checked while the values are still 64-bit, so the narrowing casts below cannot
    // change them.
    const auto zoom = exactManifestInteger(*z, 0, kMaxMapTileZoom);
    const auto column = exactManifestInteger(*x, kInt32Low, kInt32High);
    const auto row = exactManifestInteger(*y, kInt32Low, kInt32High);
    const auto density = exactManifestInteger(*scale, 1, 2);
    if (!zoom || !column || !row || !density) {
        return std::nullopt;
    }
    MapTileCoord coord{QString::fromStdString(style->get<std::string>()), static_cast<int>(*zoom),
                       static_cast<int32_t>(*column), static_cast<int32_t>(*row), static_cast<int>(*density)};
    // Style s, z 3, x 4, y 2 and scale 1 build "s/3/4/2@1"; under any other key the address is
    // dropped.
    return coord.key() == key ? std::optional<MapTileCoord>(std::move(coord)) : std::nullopt;
}

}  // namespace

Json MapCacheEntry::toJson() const {
    return Json{{"key", key.toStdString()},   {"fileName", fileName.toStdString()}, {"style", coord.style.toStdString()},
                {"z", coord.z},               {"x", coord.x},                       {"y", coord.y},
                {"scale", coord.scale},       {"bytes", bytes}};
}

bool isMapTileFileName(const QString& name) {
    // The length, 64 + 5 = 69, is tested first, which keeps the indexing below in bounds.
    if (name.size() != 64 + kMapTileFileSuffix.size() || !name.endsWith(kMapTileFileSuffix)) {
        return false;
    }
    for (qsizetype index = 0; index < 64; ++index) {
        const char16_t unit = name[index].unicode();
        // Only digits and a to f pass, so a name from a manifest cannot carry a path separator out
        // of the folder.
        if (!((unit >= u'0' && unit <= u'9') || (unit >= u'a' && unit <= u'f'))) {
            return false;
        }
    }
    return true;
}

std::optional<MapCacheManifest> readMapCacheManifest(std::string_view text) {
    if (text.size() > kMaxMapCacheManifestBytes) {
        return std::nullopt;
    }
    const std::optional<Json> parsed = parseJsonObjectText(text);
    if (!parsed) {
        return std::nullopt;
    }
    const Json& document = *parsed;
    const auto tiles = document.find("tiles");
    if (tiles == document.end() || !tiles->is_array()) {
        return std::nullopt;
    }
    MapCacheManifest manifest;
    const auto projectId = document.find("projectId");
    // An id that is not text stays none, which later compares unequal to every project id.
    if (projectId != document.end() && projectId->is_string()) {
        manifest.projectId = QString::fromStdString(projectId->get<std::string>());
    }
    for (const Json& element : *tiles) {
        if (!element.is_object()) {
            continue;
        }
        const auto fileName = element.find("fileName");
        const auto key = element.find("key");
        if (fileName == element.end() || key == element.end() || !fileName->is_string() || !key->is_string()) {
            continue;
        }
        MapCacheManifestTile tile;
        tile.fileName = QString::fromStdString(fileName->get<std::string>());
        tile.key = QString::fromStdString(key->get<std::string>());
        if (!isMapTileFileName(tile.fileName) || mapTileFileNameOf(tile.key) != tile.fileName) {
            continue;
        }
        // A tile without a usable address is still kept: its file can be copied back, though it is
        // not registered.
        tile.coord = manifestCoordOf(element, tile.key);
        manifest.tiles.push_back(std::move(tile));
    }
    return manifest;
}

std::string mapCacheManifestText(const QString& projectId, const std::vector<MapCacheEntry>& entries) {
    Json tiles = Json::array();
    for (const MapCacheEntry& entry : entries) {
        tiles.push_back(entry.toJson());
    }
    Json document = Json::object();
    document["schemaVersion"] = 1;
    document["projectId"] = projectId.toStdString();
    document["savedAt"] = utcTimestampText(std::chrono::system_clock::now()).toStdString();
    document["tileCount"] = entries.size();
    document["tiles"] = std::move(tiles);
    return dumpJson(document, 2);
}

}  // namespace orvelle
