#pragma once

#include <optional>

#include "core/json.h"

namespace orvelle {

// The speed ranges of the airspeed dial, always in knots whatever unit the dial shows. Every
// value made by copyWith or fromJson is normalised: 0 <= min <= 450, min + 10 <= max <= 500,
// every start and end within [min, max], and each arc's end at or after its start. Arcs may
// overlap; no order between arcs is imposed.
class AirspeedBands {
public:
    // Members to replace; an empty member keeps the current value.
    struct Changes {
        std::optional<double> min;
        std::optional<double> max;
        std::optional<double> whiteStart;
        std::optional<double> whiteEnd;
        std::optional<double> greenStart;
        std::optional<double> greenEnd;
        std::optional<double> yellowStart;
        std::optional<double> yellowEnd;
        std::optional<double> redStart;
    };

    AirspeedBands() = default;

    double min() const { return min_; }
    double max() const { return max_; }
    double whiteStart() const { return whiteStart_; }
    double whiteEnd() const { return whiteEnd_; }
    double greenStart() const { return greenStart_; }
    double greenEnd() const { return greenEnd_; }
    double yellowStart() const { return yellowStart_; }
    double yellowEnd() const { return yellowEnd_; }
    double redStart() const { return redStart_; }

    // The replaced values, then normalised.
    AirspeedBands copyWith(const Changes& changes) const;
    AirspeedBands normalized() const;
    // Every value multiplied by `factor`, for showing the bands in another unit; not normalised
    // again, since a display unit may pass the limits that hold in knots.
    AirspeedBands scaledBy(double factor) const;

    Json toJson() const;
    // The default bands with every number of `object` applied; never fails.
    static AirspeedBands fromJson(const Json& object);

    bool operator==(const AirspeedBands&) const = default;

private:
    double min_ = 40.0;
    double max_ = 200.0;
    double whiteStart_ = 48.0;
    double whiteEnd_ = 85.0;
    double greenStart_ = 60.0;
    double greenEnd_ = 145.0;
    double yellowStart_ = 145.0;
    double yellowEnd_ = 185.0;
    double redStart_ = 185.0;
};

}  // namespace orvelle
