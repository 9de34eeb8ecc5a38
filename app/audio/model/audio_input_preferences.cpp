/*
 * Keeps the chosen capture device id in a small JSON file. Reading turns every unusable content
 * into no device, while writing reports its failures by throwing.
 */
#include "audio/model/audio_input_preferences.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>

#include <unistd.h>

#include "core/app_data_folders.h"
#include "core/atomic_file_write.h"
#include "core/canonical_json.h"
#include "core/file_bytes.h"
#include "core/file_system_error.h"
#include "core/json.h"
#include "core/json_read.h"
#include "core/path_join.h"

namespace orvelle {

AudioInputPreferences::AudioInputPreferences(QString file)
    : file_(file.isEmpty()
                ? joinPath(appDataSubdirectory(QStringLiteral("preferences")), QStringLiteral("audio_input.json"))
                : std::move(file)) {}

std::optional<QString> AudioInputPreferences::readDeviceId() const {
    const std::optional<std::string> bytes = readSmallFileBytes(file_, kMaxFileBytes);
    if (!bytes) {
        return std::nullopt;
    }
    // With exceptions off, broken text parses to a discarded value, which is not an object and so
    // fails the next check.
    const Json document = Json::parse(*bytes, nullptr, false);
    if (!document.is_object()) {
        return std::nullopt;
    }
    const Json& value = jsonMember(document, "deviceId");
    if (!value.is_string()) {
        return std::nullopt;
    }
    const QString id = QString::fromStdString(value.get<std::string>());
    // The length counts UTF-16 units; an id of exactly kMaxDeviceIdLength still passes.
    if (id.isEmpty() || id.size() > kMaxDeviceIdLength) {
        return std::nullopt;
    }
    return id;
}

void AudioInputPreferences::writeDeviceId(const std::optional<QString>& deviceId) const {
    createFolders(QFileInfo(file_).absolutePath());
    // No choice is stored as no file, so an empty id never gets written.
    if (!deviceId || deviceId->isEmpty()) {
        const QByteArray name = QFile::encodeName(file_);
        // A file that is already missing counts as removed, so clearing the choice twice succeeds.
        if (::unlink(name.constData()) != 0 && errno != ENOENT) {
            throw FileSystemError::fromErrno("Could not remove the audio input preference", file_.toStdString(), errno);
        }
        return;
    }
    Json document = Json::object();
    document["deviceId"] = deviceId->toStdString();
    writeTextFileSync(file_, compactJsonText(document));
}

}  // namespace orvelle
