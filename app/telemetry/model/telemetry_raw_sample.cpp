/*
 * Turns timed telemetry samples into JSON and back, and tests whether a sample can be used.
 * Reading is strict about time and components, where a wrong type throws, but lenient about the
 * date, where an unreadable one just leaves the sample undated. A date text passes from
 * telemetrySampleDate through telemetrySampleDateFromText to the ISO parser, so both forms end up
 * as epoch milliseconds in a double.
 */
#include "telemetry/model/telemetry_raw_sample.h"

#include <cmath>

#include "core/iso_date_time.h"
#include "core/json_read.h"

namespace orvelle {

std::optional<double> telemetrySampleDate(const Json& value) {
    if (value.is_number()) {
        const double date = value.get<double>();
        return std::isfinite(date) ? std::optional<double>(date) : std::nullopt;
    }
    if (value.is_string()) {
        return telemetrySampleDateFromText(value.get_ref<const std::string&>());
    }
    return std::nullopt;
}

std::optional<double> telemetrySampleDateFromText(std::string_view text) {
    const auto milliseconds = isoDateTimeToEpochMs(text);
    return milliseconds ? std::optional<double>(static_cast<double>(*milliseconds)) : std::nullopt;
}

TelemetryRawSample TelemetryRawSample::fromJson(const Json& object) {
    TelemetryRawSample sample;
    const Json& cts = jsonMember(object, "cts");
    // A null time is not an error: the sample keeps the default of 0 ms.
    if (!cts.is_null()) {
        if (!cts.is_number()) {
            throw StrictReadError("cts");
        }
        sample.cts = cts.get<double>();
    }
    const Json& value = jsonMember(object, "value");
    if (!value.is_null()) {
        if (!value.is_array()) {
            throw StrictReadError("value");
        }
        sample.value.reserve(value.size());
        for (const Json& element : value) {
            if (element.is_null()) {
                // Null holds its place as 0 so that later components keep their index: [1, null,
                // 3] becomes {1, 0, 3}.
                sample.value.push_back(0.0);
            } else if (element.is_number()) {
                sample.value.push_back(element.get<double>());
            } else {
                throw StrictReadError("value");
            }
        }
    }
    sample.date = telemetrySampleDate(jsonMember(object, "date"));
    return sample;
}

Json TelemetryRawSample::toJson() const {
    // Built member by member with reserved storage: a dataset writes hundreds of thousands.
    Json components(Json::value_t::array);
    auto& list = components.get_ref<Json::array_t&>();
    list.reserve(value.size());
    for (const double component : value) {
        list.emplace_back(component);
    }
    Json object(Json::value_t::object);
    auto& members = object.get_ref<Json::object_t&>();
    // Members are appended below without a search for an existing key, so a key must be added only
    // once.
    members.reserve(date ? 3 : 2);
    members.emplace_back("cts", cts);
    members.emplace_back("value", std::move(components));
    if (date) {
        members.emplace_back("date", *date);
    }
    return object;
}

bool isFiniteSample(const TelemetryRawSample& sample) {
    if (!std::isfinite(sample.cts)) {
        return false;
    }
    for (const double component : sample.value) {
        if (!std::isfinite(component)) {
            return false;
        }
    }
    return true;
}

bool isValidGpsSample(const TelemetryRawSample& sample) {
    // Both coordinates are indexed below, so a shorter list has to be turned away first.
    if (sample.value.size() < 2) {
        return false;
    }
    const double latitude = sample.value[0];
    const double longitude = sample.value[1];
    return std::isfinite(latitude) && std::isfinite(longitude) && latitude >= -90.0 && latitude <= 90.0 &&
           longitude >= -180.0 && longitude <= 180.0;
}

}  // namespace orvelle
