/*
 * Builds, limits, scales and stores the speed ranges of the dial. Both copyWith and fromJson end
 * in normalized(), which settles min first, then max, then the arcs, because the later steps use
 * the limits found by the earlier ones. scaledBy stays outside that path, so its result may be cut
 * back by a later copyWith.
 */
#include "overlays/model/airspeed_bands.h"

#include "core/clamp.h"
#include "core/json_read.h"

namespace orvelle {

namespace {

// An arc's start and end within [low, high], the end not before the start.
void normalizeArc(double& start, double& end, double low, double high) {
    // The start is settled first because it becomes the lower limit of the end. Within 40 to 200,
    // an arc of 150 to 120 becomes 150 to 150, which is empty; the two are not swapped.
    start = clampDouble(start, low, high);
    end = clampDouble(clampDouble(end, low, high), start, high);
}

}  // namespace

AirspeedBands AirspeedBands::copyWith(const Changes& changes) const {
    AirspeedBands result = *this;
    result.min_ = changes.min.value_or(min_);
    result.max_ = changes.max.value_or(max_);
    result.whiteStart_ = changes.whiteStart.value_or(whiteStart_);
    result.whiteEnd_ = changes.whiteEnd.value_or(whiteEnd_);
    result.greenStart_ = changes.greenStart.value_or(greenStart_);
    result.greenEnd_ = changes.greenEnd.value_or(greenEnd_);
    result.yellowStart_ = changes.yellowStart.value_or(yellowStart_);
    result.yellowEnd_ = changes.yellowEnd.value_or(yellowEnd_);
    result.redStart_ = changes.redStart.value_or(redStart_);
    // The whole set is normalised, so one change can move others: raising min to 100 on the
    // default bands turns the white arc 48 to 85 into 100 to 100, and lowering min again does not
    // bring it back.
    return result.normalized();
}

AirspeedBands AirspeedBands::normalized() const {
    AirspeedBands result = *this;
    result.min_ = clampDouble(min_, 0.0, 450.0);
    // Uses the min already limited above. As that is at most 450, the lower limit here is at most
    // 460 and cannot pass 500. With min 450 and max 200, max becomes 460.
    result.max_ = clampDouble(max_, result.min_ + 10.0, 500.0);
    normalizeArc(result.whiteStart_, result.whiteEnd_, result.min_, result.max_);
    normalizeArc(result.greenStart_, result.greenEnd_, result.min_, result.max_);
    normalizeArc(result.yellowStart_, result.yellowEnd_, result.min_, result.max_);
    result.redStart_ = clampDouble(redStart_, result.min_, result.max_);
    return result;
}

AirspeedBands AirspeedBands::scaledBy(double factor) const {
    AirspeedBands result = *this;
    // The pointers lead into the copy, so this object stays as it was. A field left out of the
    // list would stay in knots while the rest are converted.
    for (double* value : {&result.min_, &result.max_, &result.whiteStart_, &result.whiteEnd_, &result.greenStart_,
                          &result.greenEnd_, &result.yellowStart_, &result.yellowEnd_, &result.redStart_}) {
        *value *= factor;
    }
    return result;
}

Json AirspeedBands::toJson() const {
    Json object = Json::object();
    object["min"] = min_;
    object["max"] = max_;
    object["whiteStart"] = whiteStart_;
    object["whiteEnd"] = whiteEnd_;
    object["greenStart"] = greenStart_;
    object["greenEnd"] = greenEnd_;
    object["yellowStart"] = yellowStart_;
    object["yellowEnd"] = yellowEnd_;
    object["redStart"] = redStart_;
    return object;
}

AirspeedBands AirspeedBands::fromJson(const Json& object) {
    const auto number = [&object](std::string_view key) { return asDoubleOrNull(jsonMember(object, key)); };
    // Starting from the default bands lets a key without a number keep its default. The
    // initialisers must stay in the order in which Changes declares them.
    return AirspeedBands().copyWith({
        .min = number("min"),
        .max = number("max"),
        .whiteStart = number("whiteStart"),
        .whiteEnd = number("whiteEnd"),
        .greenStart = number("greenStart"),
        .greenEnd = number("greenEnd"),
        .yellowStart = number("yellowStart"),
        .yellowEnd = number("yellowEnd"),
        .redStart = number("redStart"),
    });
}

}  // namespace orvelle
