#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "core/json.h"
#include "overlays/model/overlay_settings_enums.h"

namespace orvelle {

// Settings of the dirt-bike endurance dash. Held as a shared immutable object (painters compare
// by identity).
class DirtbikeEnduranceSettings {
public:
    using Ptr = std::shared_ptr<const DirtbikeEnduranceSettings>;

    struct Changes {
        std::optional<bool> showSpd;
        std::optional<bool> showAvg;
        std::optional<bool> showMax;
        std::optional<bool> showDst1;
        std::optional<bool> showRt;
        std::optional<bool> showOdo;
        std::optional<bool> showClock;
        std::optional<bool> showOuterShell;
        std::optional<double> surfaceOpacity;
        std::optional<DirtbikeEnduranceColorTheme> colorTheme;
        std::optional<std::vector<double>> odoResetPointsMs;
        std::optional<std::vector<double>> rtResetPointsMs;
        std::optional<int64_t> clockStartTimeOfDaySecondsOverride;
        // Removes the clock override, whatever clockStartTimeOfDaySecondsOverride says.
        bool clearClockStartTimeOfDaySecondsOverride = false;
    };

    DirtbikeEnduranceSettings() = default;

    bool showSpd() const { return showSpd_; }
    bool showAvg() const { return showAvg_; }
    bool showMax() const { return showMax_; }
    bool showDst1() const { return showDst1_; }
    bool showRt() const { return showRt_; }
    bool showOdo() const { return showOdo_; }
    bool showClock() const { return showClock_; }
    bool showOuterShell() const { return showOuterShell_; }
    double surfaceOpacity() const { return surfaceOpacity_; }
    DirtbikeEnduranceColorTheme colorTheme() const { return colorTheme_; }
    // Times on the GPS track clock where the odometer and the running time restart; normalised.
    const std::vector<double>& odoResetPointsMs() const { return odoResetPointsMs_; }
    const std::vector<double>& rtResetPointsMs() const { return rtResetPointsMs_; }
    // Seconds after midnight in [0, 86399] the clock starts at, in place of the GPS time of day.
    std::optional<int> clockStartTimeOfDaySecondsOverride() const { return clockStartTimeOfDaySecondsOverride_; }

    // A new object with the given members replaced; reset points normalised, surfaceOpacity in
    // [0, 1], the clock override in [0, 86399].
    Ptr copyWith(const Changes& changes) const;

    Json toJson() const;
    static Ptr fromJson(const Json& object);

    bool operator==(const DirtbikeEnduranceSettings&) const = default;

private:
    bool showSpd_ = true;
    bool showAvg_ = true;
    bool showMax_ = true;
    bool showDst1_ = true;
    bool showRt_ = true;
    bool showOdo_ = true;
    bool showClock_ = true;
    bool showOuterShell_ = true;
    double surfaceOpacity_ = 1.0;
    DirtbikeEnduranceColorTheme colorTheme_ = DirtbikeEnduranceColorTheme::classicLcd;
    std::vector<double> odoResetPointsMs_;
    std::vector<double> rtResetPointsMs_;
    std::optional<int> clockStartTimeOfDaySecondsOverride_;
};

}  // namespace orvelle
