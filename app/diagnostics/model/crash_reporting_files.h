#pragma once

#include <QString>

#include <cstdint>
#include <optional>

namespace orvelle {

// The small files crash reporting keeps in its folder. Both are outside input when read.

// The consent in "crash-reporting.json" ({"version": 1, "enabled": true|false}): true when the
// file or its folder is missing (reporting is on until the user turns it off); false for any
// other read error and for content of another form. Never throws.
bool readCrashReportingConsent(const QString& path);

// Writes the consent through a fresh ".tmp" sibling (flushed) renamed over the file, creating the
// folder; a link in place of either is replaced, never followed. Throws FileSystemError.
void writeCrashReportingConsent(const QString& path, bool enabled);

// The time (Unix milliseconds) up to which OS crash records were imported, from
// "native-crash-checkpoint.json" ({"version": 1, "since": "<UTC ISO-8601>"}); none when the file
// is missing, 1024 bytes or longer, or of another form. Never throws.
std::optional<int64_t> readNativeCrashCheckpoint(const QString& path);

// Writes the checkpoint as the consent is written: flushed, and never through a link.
// Throws FileSystemError.
void writeNativeCrashCheckpoint(const QString& path, int64_t sinceMs);

}  // namespace orvelle
