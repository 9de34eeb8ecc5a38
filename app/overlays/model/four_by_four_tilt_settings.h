/*
 * Declares an immutable value holding the tilt gauge settings, with read access through getters
 * and changes only through copyWith, which returns a new object. A default-constructed object is
 * also the base that fromJson fills in, so the member initialisers below decide what a missing key
 * means.
 */
#pragma once

#include <memory>
#include <optional>

#include "core/json.h"
#include "overlays/model/attitude_calibration.h"
#include "overlays/model/attitude_mount.h"
#include "overlays/model/overlay_settings_enums.h"

namespace orvelle {

// Settings of the four-by-four pitch and roll gauges. Held as a shared immutable object (painters
// compare by identity).
class FourByFourTiltSettings {
public:
    using Ptr = std::shared_ptr<const FourByFourTiltSettings>;

    // One optional per setting, where unset means keep the current value. A new setting needs an
    // entry here as well as lines in copyWith, toJson and fromJson; its position matters, because
    // fromJson names these members in declaration order.
    struct Changes {
        std::optional<AttitudeMount> mount;
        std::optional<AttitudeCalibration> calibration;
        std::optional<double> pitchDialRangeDeg;
        std::optional<double> rollDialRangeDeg;
        std::optional<bool> showNumericReadout;
        std::optional<bool> showHorizon;
        std::optional<double> smoothingAlpha;
        std::optional<GaugeMarkingsSide> pitchMarkingsSide;
        std::optional<GaugeMarkingsSide> rollMarkingsSide;
        std::optional<FourByFourGaugeStyle> style;
    };

    FourByFourTiltSettings() = default;

    // The references returned here and by calibration() point into this object, so they are valid
    // only while it is alive.
    const AttitudeMount& mount() const { return mount_; }
    const AttitudeCalibration& calibration() const { return calibration_; }
    double pitchDialRangeDeg() const { return pitchDialRangeDeg_; }
    double rollDialRangeDeg() const { return rollDialRangeDeg_; }
    bool showNumericReadout() const { return showNumericReadout_; }
    bool showHorizon() const { return showHorizon_; }
    double smoothingAlpha() const { return smoothingAlpha_; }
    GaugeMarkingsSide pitchMarkingsSide() const { return pitchMarkingsSide_; }
    GaugeMarkingsSide rollMarkingsSide() const { return rollMarkingsSide_; }
    FourByFourGaugeStyle style() const { return style_; }

    // A new object with the given members replaced; both dial ranges kept in [10, 90] degrees,
    // smoothingAlpha in [0.01, 1].
    Ptr copyWith(const Changes& changes) const;

    Json toJson() const;
    static Ptr fromJson(const Json& object);

    // Compares member by member, with exact comparison of the doubles. Two separate objects with
    // the same values are equal here even though their pointers differ.
    bool operator==(const FourByFourTiltSettings&) const = default;

private:
    AttitudeMount mount_;
    AttitudeCalibration calibration_;
    // The default constructor does not clamp, so these initialisers must lie within copyWith's
    // limits themselves, as 45, 35 and the 0.16 below do.
    double pitchDialRangeDeg_ = 45.0;
    double rollDialRangeDeg_ = 35.0;
    bool showNumericReadout_ = true;
    bool showHorizon_ = true;
    double smoothingAlpha_ = 0.16;
    GaugeMarkingsSide pitchMarkingsSide_ = GaugeMarkingsSide::left;
    GaugeMarkingsSide rollMarkingsSide_ = GaugeMarkingsSide::right;
    FourByFourGaugeStyle style_ = FourByFourGaugeStyle::classic;
};

}  // namespace orvelle
