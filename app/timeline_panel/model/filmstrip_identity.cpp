/*
 * Builds the strings that tell one state of a source from another and hashes them into tile file
 * names. The key joins path, size and modification time; the variant stands for the 360 rendering
 * and is empty for a flat source. Equality, qHash and the tile name all rest on these two strings,
 * so changing how either is put together makes existing tiles go by names that are no longer
 * looked up.
 */
#include "timeline_panel/model/filmstrip_identity.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QCryptographicHash>

#include "core/canonical_json.h"

namespace orvelle {

namespace {

std::string sha1Hex(const std::string& text) {
    // fromRawData does not copy; the text only has to outlive this call.
    return QCryptographicHash::hash(QByteArray::fromRawData(text.data(), static_cast<qsizetype>(text.size())),
                                    QCryptographicHash::Sha1)
        .toHex()
        .toStdString();
}

// A static string, so that variant() can return a reference even when there is no spherical
// rendering to refer into.
const std::string& noVariant() {
    static const std::string empty;
    return empty;
}

}  // namespace

std::string FilmstripAssetIdentity::key() const {
    return filePath + "|" + std::to_string(fileSizeBytes) + "|" + std::to_string(fileMtimeMs);
}

const std::string& FilmstripAssetIdentity::variant() const {
    return spherical ? spherical->variant : noVariant();
}

bool FilmstripAssetIdentity::operator==(const FilmstripAssetIdentity& other) const {
    return key() == other.key() && variant() == other.variant();
}

std::size_t qHash(const FilmstripAssetIdentity& identity, std::size_t seed) noexcept {
    const std::string& variant = identity.variant();
    // Hashes the same two strings that operator== compares, so equal identities get equal hashes.
    // The temporary key lives until the end of this full expression, which covers the view over
    // it.
    return qHashMulti(seed, QByteArrayView(identity.key()), QByteArrayView(variant));
}

std::string filmstripSphericalVariant(const Insta360ClipSettings::Ptr& settings,
                                      const NativeSphericalPreviewCalibration& calibration, bool goproMaxRaw) {
    Json calibrationJson = Json::object();
    calibrationJson["radiusScale"] = calibration.radiusScale;
    calibrationJson["maxThetaDeg"] = calibration.maxThetaDeg;
    calibrationJson["seamBlendWidth"] = calibration.seamBlendWidth;
    calibrationJson["backRotationDeg"] = calibration.backRotationDeg;
    Json variant = Json::object();
    variant["settings"] = settings ? settings->toJson() : Json(nullptr);
    variant["calibration"] = std::move(calibrationJson);
    // The suffix stays outside the hash and keeps the two ways of rendering apart even for equal
    // settings and calibration.
    return sha1Hex(compactJsonText(variant)) + (goproMaxRaw ? "|gopro-max-eac-v4" : "|spherical-tile-exact-v1");
}

std::string filmstripTileFileName(const std::string& identityKey, int64_t tileTimeMs, int tileHeight,
                                  const std::string& variant) {
    std::string text = identityKey + "|" + std::to_string(tileTimeMs) + "|" + std::to_string(tileHeight);
    // A flat tile adds no trailing separator: key "a|10|5" at 1000 ms and height 64 hashes
    // "a|10|5|1000|64".
    if (!variant.empty()) {
        text += "|" + variant;
    }
    return sha1Hex(text) + ".jpg";
}

}  // namespace orvelle
