#include "diagnostics/model/crash_reporting_files.h"

#include <QByteArray>
#include <QDateTime>

#include <cerrno>

#include "core/atomic_file_write.h"
#include "core/file_bytes.h"
#include "core/file_system_error.h"
#include "core/iso_date_time.h"
#include "core/json_text.h"
#include "core/json_write.h"

namespace orvelle {

namespace {

constexpr std::size_t largestConsentFileBytes = 4096;
constexpr std::size_t largestCheckpointBytes = 1023;

bool isVersionOne(const Json& object) {
    const auto version = object.find("version");
    return version != object.end() && version->is_number_integer() && version->get<int64_t>() == 1;
}

}  // namespace

bool readCrashReportingConsent(const QString& path) {
    std::string text;
    try {
        text = readRegularFileBytes(path, largestConsentFileBytes);
    } catch (const FileSystemError& error) {
        // ENOENT: the file is missing; ENOTDIR: a part of its folder is a file, so it is missing too.
        return error.osError() == ENOENT || error.osError() == ENOTDIR;
    } catch (...) {
        return false;
    }
    const std::optional<Json> consent = parseJsonObjectText(text);
    if (!consent || !isVersionOne(*consent)) {
        return false;
    }
    const auto enabled = consent->find("enabled");
    return enabled != consent->end() && enabled->is_boolean() && enabled->get<bool>();
}

void writeCrashReportingConsent(const QString& path, bool enabled) {
    Json consent = Json::object();
    consent["version"] = 1;
    consent["enabled"] = enabled;
    // Through a temporary made afresh (never opened through a link) and renamed over whatever is
    // there, so a link planted in the folder is replaced, not written through.
    replacePrivateFileAtomically(path, QByteArray::fromStdString(dumpJson(consent)));
}

std::optional<int64_t> readNativeCrashCheckpoint(const QString& path) {
    const std::optional<std::string> text = readSmallFileBytes(path, largestCheckpointBytes);
    const std::optional<Json> checkpoint = text ? parseJsonObjectText(*text) : std::nullopt;
    if (!checkpoint || !isVersionOne(*checkpoint)) {
        return std::nullopt;
    }
    const auto since = checkpoint->find("since");
    if (since == checkpoint->end() || !since->is_string()) {
        return std::nullopt;
    }
    return isoDateTimeToEpochMs(since->get<std::string>());
}

void writeNativeCrashCheckpoint(const QString& path, int64_t sinceMs) {
    Json checkpoint = Json::object();
    checkpoint["version"] = 1;
    checkpoint["since"] = QDateTime::fromMSecsSinceEpoch(sinceMs, Qt::UTC).toString(Qt::ISODateWithMs).toStdString();
    replacePrivateFileAtomically(path, QByteArray::fromStdString(dumpJson(checkpoint)));
}

}  // namespace orvelle
