#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "telemetry/model/telemetry_dataset.h"

namespace orvelle {

// The health check: whether each sensor stream of a dataset is missing, usable or present but
// suspect, with one sentence saying what is wrong. It reads the raw streams, never the repaired
// GPS, and computes its rows on demand (one pass over each stream).

enum class TelemetrySensorId { gps, accl, gyro, grav, magn };
inline constexpr std::array<std::string_view, 5> telemetrySensorIdNames = {"gps", "accl", "gyro", "grav", "magn"};

enum class TelemetrySensorHealthStatus { missing, available, warning };
inline constexpr std::array<std::string_view, 3> telemetrySensorHealthStatusNames = {"missing", "available", "warning"};

enum class TelemetryDatasetHealthStatus { healthy, warning, unusable };
inline constexpr std::array<std::string_view, 3> telemetryDatasetHealthStatusNames = {"healthy", "warning", "unusable"};

inline constexpr const char* kTelemetrySamplesMalformed = "Data present but samples are malformed";
inline constexpr const char* kTelemetryValuesAllZero = "Data present but values are all zero";
inline constexpr const char* kTelemetryGpsWithoutLock = "GPS data is present but this video file has no valid GPS lock";
inline constexpr const char* kTelemetryGpsPlaceholder = "GPS data appears to be placeholder values in this video file";
inline constexpr const char* kTelemetryGpsJitter =
    "GPS jitter/outliers detected; slope and elevation metrics may be inaccurate";

struct TelemetrySensorAvailability {
    TelemetrySensorId sensorId = TelemetrySensorId::gps;
    std::string label;  // shown to the user
    TelemetrySensorHealthStatus status = TelemetrySensorHealthStatus::missing;
    std::optional<std::string> detail;  // the reason for a warning

    bool operator==(const TelemetrySensorAvailability&) const = default;
};

struct TelemetryDatasetHealthSummary {
    TelemetryDatasetHealthStatus status = TelemetryDatasetHealthStatus::unusable;
    int64_t presentSensorCount = 0;
    int64_t usableSensorCount = 0;
    int64_t warningSensorCount = 0;

    bool operator==(const TelemetryDatasetHealthSummary&) const = default;
};

// One stream judged as a motion sensor (accl, gyro, grav, magn) or as GPS.
TelemetrySensorAvailability imuStreamHealth(TelemetrySensorId sensorId, const std::vector<TelemetryRawSample>& samples);
TelemetrySensorAvailability gpsStreamHealth(const std::vector<TelemetryRawSample>& samples);

// The five rows in the order gps, accl, gyro, grav, magn.
std::vector<TelemetrySensorAvailability> sensorAvailabilities(const TelemetryDataset& dataset);

TelemetryDatasetHealthSummary healthSummary(const std::vector<TelemetrySensorAvailability>& rows);
TelemetryDatasetHealthSummary healthSummary(const TelemetryDataset& dataset);

// The usage-event properties of a dataset: presence of each stream, the health verdict and its
// counts, and the duration and frame-rate buckets, keys in a fixed order.
Json telemetryAnalyticsProperties(const TelemetryDataset& dataset);

}  // namespace orvelle
