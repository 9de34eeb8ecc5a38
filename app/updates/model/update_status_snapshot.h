#pragma once

#include <QString>

#include <cstdint>
#include <map>
#include <optional>

#include "core/json.h"
#include "updates/model/update_feature_gate.h"

namespace orvelle {

// The installer a release offers: where to fetch it, the name the server suggests for it, its
// size and its SHA-256 digest (lower-cased). The name is only a suggestion: the file is stored
// under a name of our own unless it is a plain installer name.
struct UpdateInstallerInfo {
    QString downloadUrl;
    QString fileName = QStringLiteral("orvelle-update-installer");
    std::optional<int64_t> sizeBytes;  // fractions truncated; required for an installation
    std::optional<QString> sha256;

    // Throws StrictReadError for a member of the wrong type.
    static UpdateInstallerInfo fromJson(const Json& object);
};

// The last answer of the update service: whether a newer release exists, its notes, its
// installer and the feature gates for the running version. An immutable value.
struct UpdateStatusSnapshot {
    QString channel = QStringLiteral("beta");
    QString platform;
    bool updateAvailable = false;  // only for the JSON literal true
    std::optional<QString> latestVersion;
    std::optional<QString> publishedAt;  // ISO-8601 date-time text as sent
    std::optional<UpdateInstallerInfo> installer;
    std::optional<UpdateReleaseNotes> releaseNotes;
    std::map<UpdateFeature, UpdateFeatureGate> featureGates;

    // Reads a status answer (a JSON object). A top-level member, or one inside "installer" or
    // "releaseNotes", of the wrong type fails the whole read with StrictReadError; a feature
    // gate that cannot be read is skipped, and a later gate of a feature replaces an earlier one.
    static UpdateStatusSnapshot fromJson(const Json& object);
};

}  // namespace orvelle
