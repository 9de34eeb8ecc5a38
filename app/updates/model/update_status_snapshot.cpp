/*
 * Turns the service's JSON answer into a status snapshot with its installer, release notes and
 * feature gates. An absent text keeps its default or becomes none, while one of the wrong type
 * throws StrictReadError and gives up the whole answer. Feature gates are the exception: a bad
 * entry is dropped and the others stay.
 */
#include "updates/model/update_status_snapshot.h"

#include <stdexcept>

#include "core/json_read.h"

namespace orvelle {

namespace {

std::optional<QString> optionalText(const Json& object, std::string_view key) {
    const std::optional<std::string> text = strictTextOrNull(object, key);
    return text ? std::optional<QString>(QString::fromStdString(*text)) : std::nullopt;
}

}  // namespace

UpdateInstallerInfo UpdateInstallerInfo::fromJson(const Json& object) {
    UpdateInstallerInfo info;
    // An absent address becomes an empty text here; installUpdate later refuses the release for
    // it.
    info.downloadUrl = QString::fromStdString(strictText(object, "downloadUrl", std::string()));
    // Assigned only when present, so the default of fileName survives an absent or null member.
    if (const std::optional<QString> name = optionalText(object, "fileName")) {
        info.fileName = *name;
    }
    info.sizeBytes = strictNumberOrNull(object, "sizeBytes");
    if (const std::optional<QString> digest = optionalText(object, "sha256")) {
        info.sha256 = digest->toLower();
    }
    return info;
}

UpdateStatusSnapshot UpdateStatusSnapshot::fromJson(const Json& object) {
    UpdateStatusSnapshot status;
    if (const std::optional<QString> channel = optionalText(object, "channel")) {
        status.channel = *channel;
    }
    status.platform = optionalText(object, "platform").value_or(QString());
    // Checked for their type only: the answer echoes them, nothing reads them.
    (void)strictTextOrNull(object, "currentVersion");
    (void)strictTextOrNull(object, "checkedAt");
    status.updateAvailable = isTrueMember(object, "updateAvailable");
    status.latestVersion = optionalText(object, "latestVersion");
    status.publishedAt = optionalText(object, "publishedAt");
    status.installer = objectMemberOrNull(object, "installer", UpdateInstallerInfo::fromJson);
    status.releaseNotes = objectMemberOrNull(object, "releaseNotes", UpdateReleaseNotes::fromJson);
    // Anything but an array, including an absent member, leaves the gates empty and raises no
    // error.
    const Json& gates = jsonMember(object, "featureGates");
    if (gates.is_array()) {
        for (const Json& element : gates) {
            if (!element.is_object()) {
                continue;
            }
            try {
                const UpdateFeatureGate gate = UpdateFeatureGate::fromJson(element);
                // If a feature is listed twice, the later entry replaces the earlier one.
                status.featureGates.insert_or_assign(gate.feature, gate);
            } catch (const StrictReadError&) {
            } catch (const std::invalid_argument&) {
                // An unknown feature: the other gates still apply.
            }
        }
    }
    return status;
}

}  // namespace orvelle
