#pragma once

#include <QFuture>
#include <QObject>
#include <QString>

#include <array>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "core/json.h"

namespace orvelle {

// The features that an update status can block until the user updates.
enum class UpdateFeature { exportComposite, exportOverlayFiles, telemetryRepair };

inline constexpr std::array<std::string_view, 3> updateFeatureNames{
    "exportComposite",
    "exportOverlayFiles",
    "telemetryRepair",
};

// One feature's gate from the last update status; open (not blocked, no reason) without one.
struct UpdateFeatureGate {
    UpdateFeature feature = UpdateFeature::exportComposite;
    bool blocked = false;
    std::optional<QString> reason;  // the sentence shown to the user

    // One element of a status answer's "featureGates". Throws StrictReadError for a member of
    // the wrong type and std::invalid_argument ("Unsupported update feature gate: <name>") for
    // a feature name that is not one of the three, exactly.
    static UpdateFeatureGate fromJson(const Json& object);
};

// The release notes an update status carries.
struct UpdateReleaseNotes {
    QString title;
    std::vector<QString> bullets;
    QString markdown;
    QString changelogUrl;

    // A status answer's "releaseNotes": the bullets are the list's texts, trimmed, without the
    // empty ones. Throws StrictReadError for a member of the wrong type.
    static UpdateReleaseNotes fromJson(const Json& object);
};

// What the What's New dialog and the workspace header read of the last update status.
struct UpdateStatusSummary {
    QString latestVersion;
    std::optional<UpdateReleaseNotes> releaseNotes;
    // A newer version than the running one can be installed.
    bool updateAvailable = false;
};

// What features ask of the update service: a feature's gate, installing the available update,
// and the What's New notes of the running version. UI thread.
class UpdateFeatureGates {
public:
    virtual ~UpdateFeatureGates() = default;
    virtual UpdateFeatureGate featureGate(UpdateFeature feature) const = 0;
    // Answers false when there is nothing to install or an install runs; otherwise hands over to
    // the installer and ends the application.
    virtual QFuture<bool> installUpdate() = 0;
    // The last update status; none before one arrived.
    virtual std::optional<UpdateStatusSummary> lastStatus() const { return std::nullopt; }
    // The version whose What's New the user has seen; none when never.
    virtual std::optional<QString> lastSeenWhatsNewVersion() const { return std::nullopt; }
    virtual void markWhatsNewSeen() {}
    // An install of the available update is running (its button stays disabled meanwhile).
    virtual bool isInstalling() const { return false; }
    // Calls handler on the UI thread, for as long as context lives, whenever a gate, the status or
    // the install state may have changed. A service that never changes connects nothing.
    virtual QMetaObject::Connection whenChanged(QObject* context, std::function<void()> handler) {
        (void)context;
        (void)handler;
        return {};
    }
    // The last status names the running version as the latest, carries release notes, and the
    // user has not seen that version's notes.
    bool shouldShowWhatsNew(const QString& runningVersion) const;
};

// The update service before any update status arrived: every gate open, nothing to install, no
// status (so What's New never shows).
class NoUpdateStatus : public UpdateFeatureGates {
public:
    UpdateFeatureGate featureGate(UpdateFeature feature) const override { return UpdateFeatureGate{feature}; }
    QFuture<bool> installUpdate() override;
};

// Release notes in Markdown as one line of plain text: tags and the marks "`*_#>-" become spaces
// (outside link addresses), a link becomes its text and its address in parentheses, white space
// collapses and the ends are trimmed. Input past kReleaseNotesMaxChars is cut first.
inline constexpr qsizetype kReleaseNotesMaxChars = 64 * 1024;
QString cleanReleaseNotesMarkdown(const QString& markdown);

// Release notes in Markdown as the one line the update card shows: tags and the same marks
// become spaces (in link targets too), a link becomes its target alone, white space collapses and
// the ends are trimmed; the same cap applies first.
QString markdownSummary(const QString& markdown);

}  // namespace orvelle
