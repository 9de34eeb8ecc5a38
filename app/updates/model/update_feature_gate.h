#pragma once

#include <QFuture>
#include <QString>

#include <array>
#include <optional>
#include <string_view>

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
};

// What features ask of the update service: a feature's gate, and installing the available
// update. UI thread.
class UpdateFeatureGates {
public:
    virtual ~UpdateFeatureGates() = default;
    virtual UpdateFeatureGate featureGate(UpdateFeature feature) const = 0;
    // Answers false when there is nothing to install or an install runs; otherwise hands over to
    // the installer and ends the application.
    virtual QFuture<bool> installUpdate() = 0;
};

// The update service before any update status arrived: every gate open, nothing to install.
class NoUpdateStatus : public UpdateFeatureGates {
public:
    UpdateFeatureGate featureGate(UpdateFeature feature) const override { return UpdateFeatureGate{feature}; }
    QFuture<bool> installUpdate() override;
};

}  // namespace orvelle
