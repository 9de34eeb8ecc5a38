#pragma once

#include <QLatin1String>
#include <QString>

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"
#include "core/project_file_name.h"

namespace orvelle {

// Where the files of one stored project live. A project is a main file "<stem>.json" in the
// projects folder, its backup "<stem>.json.bak", and a data folder "<stem>.data" holding its
// telemetry sidecars "<uuid>.telemetry.json" and "<uuid>.gps-telemetry.json", which the main
// file names in its "storage" block. Documents written before the storage block existed
// ("legacy" documents) kept their sidecars beside the main file as "<stem>.telemetry.json" and
// "<stem>.gps-telemetry.json"; those are still read and cleaned up, never written.

// The two telemetry maps a project stores apart from its document.
enum class TelemetrySidecarKind { telemetry, gps };
inline constexpr std::array<TelemetrySidecarKind, 2> kSidecarKinds = {TelemetrySidecarKind::telemetry,
                                                                      TelemetrySidecarKind::gps};

inline constexpr std::string_view kStorageKey = "storage";
inline constexpr int kStorageVersion = 1;

inline constexpr QLatin1String kJsonSuffix{".json"};
inline constexpr QLatin1String kTemporarySuffix{".tmp"};
inline constexpr QLatin1String kBackupSuffix{".bak"};
inline constexpr QLatin1String kDataFolderSuffix{".data"};
inline constexpr QLatin1String kTelemetrySidecarSuffix{".telemetry.json"};
inline constexpr QLatin1String kGpsSidecarSuffix{".gps-telemetry.json"};
inline constexpr QLatin1String kMapCacheSuffix{".mapcache.json"};
// The lock file of a running program that holds the project, beside its main file.
inline constexpr QLatin1String kHoldSuffix{".lock"};

inline constexpr const char* kInvalidProjectStorageMetadata = "Invalid project storage metadata";
inline constexpr const char* kInvalidProjectSidecarReference = "Invalid project sidecar reference";

// The key of a kind in the storage block, and the project document key of its inline map.
std::string_view sidecarKindName(TelemetrySidecarKind kind);
std::string_view telemetryMapKey(TelemetrySidecarKind kind);
QLatin1String sidecarSuffix(TelemetrySidecarKind kind);

// The data folder of a main file: its final ".json" replaced by ".data".
QString sidecarDataDirectory(const QString& mainPath);

// The legacy sidecar of a kind beside the main file: its final ".json" replaced by
// ".telemetry.json" or ".gps-telemetry.json". A path without ".json" at its end comes back as it is.
QString defaultSidecarPath(const QString& mainPath, TelemetrySidecarKind kind);

// The name a write gives its sidecar of a kind: `uuid` followed by the kind's suffix.
QString sidecarFileName(const std::string& uuid, TelemetrySidecarKind kind);

// True for a sidecar reference a storage block may hold: one or more of a-z, A-Z, 0-9, "_", "-",
// then ".telemetry.json" or ".gps-telemetry.json" (case-sensitive; never a folder part).
bool isValidSidecarReference(std::string_view reference);

// The sidecar a document names for a kind, resolved against the main file `mainPath`:
// - no "storage" key: the legacy sidecar beside the main file;
// - a version 1 storage block holding the kind: none for null, the file in the data folder for a
//   valid reference, else ProjectFormatError "Invalid project sidecar reference";
// - anything else (not an object, another version, the kind missing): ProjectFormatError
//   "Invalid project storage metadata".
std::optional<QString> resolveSidecarPath(const QString& mainPath, const Json& document, TelemetrySidecarKind kind);

// True when the document has a "storage" key (of any value).
bool hasStorageBlock(const Json& document);

// The storage block written as the last key of every project document.
Json storageBlock(const std::optional<QString>& telemetryReference, const std::optional<QString>& gpsReference);

}  // namespace orvelle
