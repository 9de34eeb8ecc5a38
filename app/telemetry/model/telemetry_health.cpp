/*
 * Rates each sensor stream as missing, warning or available, and condenses the rows into one
 * status for the dataset. GPS samples are first counted in a single walk, and the verdict is then
 * drawn from the counts alone; the other four streams share a simpler test for finite, non-zero
 * vectors. The summary and the analytics properties are built on those rows. Nothing is cached, so
 * each call walks the samples again.
 */
#include "telemetry/model/telemetry_health.h"

#include <cmath>

#include "core/json_read.h"
#include "telemetry/model/telemetry_derived_series.h"

namespace orvelle {

namespace {

// Indexed by the numeric value of TelemetrySensorId, so the order here must follow that enum.
constexpr std::array<const char*, 5> sensorLabels = {"GPS", "Accelerometer", "Gyroscope", "Gravity", "Magnetometer"};

TelemetrySensorAvailability row(TelemetrySensorId sensorId, TelemetrySensorHealthStatus status,
                                std::optional<std::string> detail = std::nullopt) {
    return TelemetrySensorAvailability{sensorId, sensorLabels[static_cast<size_t>(sensorId)], status,
                                       std::move(detail)};
}

TelemetrySensorAvailability warningRow(TelemetrySensorId sensorId, const char* detail) {
    return row(sensorId, TelemetrySensorHealthStatus::warning, std::string(detail));
}

// What the GPS walk counts.
struct GpsCounts {
    int64_t valid = 0;
    // Valid samples with a finite ninth component; `locked` counts those where it is above 0.
    int64_t lockCarriers = 0;
    int64_t locked = 0;
    // Valid samples whose eighth component is finite and above 0; `precise` counts those below 50.
    int64_t precisionCarriers = 0;
    int64_t precise = 0;
    int64_t moving = 0;
    int64_t atOrigin = 0;
    // Pairs of neighbouring valid samples at least 10 ms apart, the base for the share of suspect
    // steps.
    int64_t compared = 0;
    // One pair can add two here, for position and for altitude, so this may exceed `compared`.
    // Each severe step is also counted as suspect.
    int64_t suspectSteps = 0;
    int64_t severeSteps = 0;
};

// `previous` is the last valid sample, so a run of invalid ones is bridged and the pair around it
// is compared over the whole gap.
GpsCounts countGps(const std::vector<TelemetryRawSample>& samples) {
    GpsCounts counts;
    const TelemetryRawSample* previous = nullptr;
    for (const TelemetryRawSample& sample : samples) {
        if (!isValidGpsSample(sample)) {
            continue;
        }
        const std::vector<double>& value = sample.value;
        ++counts.valid;
        if (value.size() >= 9 && std::isfinite(value[8])) {
            ++counts.lockCarriers;
            counts.locked += value[8] > 0.0 ? 1 : 0;
        }
        if (value.size() >= 8 && std::isfinite(value[7]) && value[7] > 0.0) {
            ++counts.precisionCarriers;
            counts.precise += value[7] < 50.0 ? 1 : 0;
        }
        const double speed = value.size() >= 4 ? std::fabs(value[3]) : 0.0;
        counts.moving += speed > 0.05 ? 1 : 0;
        counts.atOrigin += std::fabs(value[0]) <= 1e-6 && std::fabs(value[1]) <= 1e-6 ? 1 : 0;
        if (previous != nullptr) {
            const double dt = std::fabs(sample.cts - previous->cts) / 1000.0;
            // Over a shorter interval the division would blow small position errors up into huge
            // speeds. Such a pair is not compared, but its later sample still becomes `previous`.
            if (dt >= 0.01) {
                const double distance = haversineMeters(previous->value[0], previous->value[1], value[0], value[1]);
                const bool slow = speed < 0.8;
                // The sample reports almost no speed, yet the position moved more than 25 m.
                if (slow && distance > 25.0) {
                    ++counts.suspectSteps;
                }
                if (speed >= 1.5) {
                    // Compares the speed implied by the positions with the reported one. At 10
                    // m/s, 35 m in one second gives a ratio of 3.5 and a gap of 25, both suspect
                    // and severe. The gap test spares slow movement: 4 m/s against 1.5 has a ratio
                    // of about 2.7 but a gap of only 2.5.
                    const double ratio = distance / dt / speed;
                    const double gap = std::fabs(distance / dt - speed);
                    counts.suspectSteps += ratio > 2.0 && gap > 10.0 ? 1 : 0;
                    counts.severeSteps += ratio > 3.0 && gap > 20.0 ? 1 : 0;
                }
                // Altitude is judged in feet per second: 40 m in one second is about 131, over the
                // limit of 120.
                if (value.size() >= 3 && previous->value.size() >= 3 && slow &&
                    std::fabs((value[2] - previous->value[2]) * feetPerMeter) / dt > 120.0) {
                    ++counts.suspectSteps;
                }
                ++counts.compared;
            }
        }
        previous = &sample;
    }
    return counts;
}

// Lower bounds are inclusive: exactly 60 seconds falls into "1-5min".
std::string durationBucket(double seconds) {
    if (seconds < 60.0) {
        return "<1min";
    }
    if (seconds < 300.0) {
        return "1-5min";
    }
    if (seconds < 600.0) {
        return "5-10min";
    }
    return seconds < 1800.0 ? "10-30min" : "30min+";
}

// Upper bounds sit slightly above the nominal rates, so 29.97 lands in "30" and 59.94 in "60"; 25
// still counts as "24".
std::string frameRateBucket(double framesPerSecond) {
    if (framesPerSecond <= 25.0) {
        return "24";
    }
    if (framesPerSecond <= 31.0) {
        return "30";
    }
    if (framesPerSecond <= 51.0) {
        return "50";
    }
    if (framesPerSecond <= 61.0) {
        return "60";
    }
    return framesPerSecond <= 121.0 ? "120" : "120+";
}

}  // namespace

// A single finite, non-zero vector is enough for available. Short or non-finite samples are passed
// over and matter only when nothing else is left.
TelemetrySensorAvailability imuStreamHealth(TelemetrySensorId sensorId,
                                            const std::vector<TelemetryRawSample>& samples) {
    if (samples.empty()) {
        return row(sensorId, TelemetrySensorHealthStatus::missing);
    }
    int64_t valid = 0;
    int64_t nonZero = 0;
    for (const TelemetryRawSample& sample : samples) {
        if (sample.value.size() < 3) {
            continue;
        }
        const double x = sample.value[0];
        const double y = sample.value[1];
        const double z = sample.value[2];
        if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z)) {
            continue;
        }
        ++valid;
        nonZero += std::sqrt(x * x + y * y + z * z) > 1e-6 ? 1 : 0;
    }
    if (valid == 0) {
        return warningRow(sensorId, kTelemetrySamplesMalformed);
    }
    return nonZero > 0 ? row(sensorId, TelemetrySensorHealthStatus::available)
                       : warningRow(sensorId, kTelemetryValuesAllZero);
}

// The checks run in order and the first match decides, so a stream with both no lock and jitter
// reports the missing lock.
TelemetrySensorAvailability gpsStreamHealth(const std::vector<TelemetryRawSample>& samples) {
    const TelemetrySensorId gps = TelemetrySensorId::gps;
    if (samples.empty()) {
        return row(gps, TelemetrySensorHealthStatus::missing);
    }
    const GpsCounts counts = countGps(samples);
    if (counts.valid == 0) {
        return warningRow(gps, kTelemetrySamplesMalformed);
    }
    // Streams without lock or precision figures are not blamed for lacking a lock. Where figures
    // exist, one good sample of either kind is enough to pass this test.
    const bool carriesLockFigures = counts.lockCarriers > 0 || counts.precisionCarriers > 0;
    if (carriesLockFigures && counts.locked == 0 && counts.precise == 0) {
        return warningRow(gps, kTelemetryGpsWithoutLock);
    }
    const bool figuresShowNoLock =
        (counts.lockCarriers > 0 && counts.locked == 0) || (counts.precisionCarriers > 0 && counts.precise == 0);
    // Past the check above, this holds only when one kind of figure shows no lock while the other
    // shows a good sample. All valid positions must then lie at latitude and longitude 0 without
    // movement, over at least five samples.
    if (counts.atOrigin == counts.valid && counts.moving == 0 && counts.valid >= 5 && figuresShowNoLock) {
        return warningRow(gps, kTelemetryGpsPlaceholder);
    }
    // Twelve suspect steps are enough at any length; from six on their share decides: 6 of 400 is
    // 0.015 and counts, 6 of 500 is 0.012 and does not. The division is reached only with six
    // suspect steps, so `compared` is above 0 there.
    const bool jitter = counts.suspectSteps >= 12 ||
                        (counts.suspectSteps >= 6 &&
                         static_cast<double>(counts.suspectSteps) / static_cast<double>(counts.compared) >= 0.015) ||
                        counts.severeSteps >= 3;
    // With fewer than eight compared pairs, jitter is not reported.
    if (counts.compared >= 8 && jitter) {
        return warningRow(gps, kTelemetryGpsJitter);
    }
    return row(gps, TelemetrySensorHealthStatus::available);
}

// The streams are dereferenced directly, so the dataset must hold a list for each sensor, even if
// empty.
std::vector<TelemetrySensorAvailability> sensorAvailabilities(const TelemetryDataset& dataset) {
    return {
        gpsStreamHealth(*dataset.gps()),
        imuStreamHealth(TelemetrySensorId::accl, *dataset.accl()),
        imuStreamHealth(TelemetrySensorId::gyro, *dataset.gyro()),
        imuStreamHealth(TelemetrySensorId::grav, *dataset.grav()),
        imuStreamHealth(TelemetrySensorId::magn, *dataset.magn()),
    };
}

TelemetryDatasetHealthSummary healthSummary(const std::vector<TelemetrySensorAvailability>& rows) {
    TelemetryDatasetHealthSummary summary;
    for (const TelemetrySensorAvailability& availability : rows) {
        summary.presentSensorCount += availability.status != TelemetrySensorHealthStatus::missing ? 1 : 0;
        summary.usableSensorCount += availability.status == TelemetrySensorHealthStatus::available ? 1 : 0;
        summary.warningSensorCount += availability.status == TelemetrySensorHealthStatus::warning ? 1 : 0;
    }
    // Missing sensors do not lower the status: GPS available and the rest missing is healthy,
    // while one added warning row makes it warning. With no available row, including an empty
    // list, the result is unusable.
    summary.status = summary.usableSensorCount == 0    ? TelemetryDatasetHealthStatus::unusable
                     : summary.warningSensorCount == 0 ? TelemetryDatasetHealthStatus::healthy
                                                       : TelemetryDatasetHealthStatus::warning;
    return summary;
}

TelemetryDatasetHealthSummary healthSummary(const TelemetryDataset& dataset) {
    return healthSummary(sensorAvailabilities(dataset));
}

// Duration and frame rate go out only as coarse buckets, and the sensors only as flags and counts;
// no sample values are included.
Json telemetryAnalyticsProperties(const TelemetryDataset& dataset) {
    const TelemetryDatasetHealthSummary summary = healthSummary(dataset);
    Json properties = Json::object();
    properties["has_telemetry"] = dataset.hasAnySamples();
    properties["has_gps"] = !dataset.gps()->empty();
    properties["has_accl"] = !dataset.accl()->empty();
    properties["has_gyro"] = !dataset.gyro()->empty();
    properties["has_grav"] = !dataset.grav()->empty();
    properties["has_magn"] = !dataset.magn()->empty();
    properties["telemetry_health"] = std::string(enumName(summary.status, telemetryDatasetHealthStatusNames));
    properties["present_sensor_count"] = summary.presentSensorCount;
    properties["usable_sensor_count"] = summary.usableSensorCount;
    properties["warning_sensor_count"] = summary.warningSensorCount;
    properties["video_duration_bucket"] = durationBucket(dataset.effectiveDurationSeconds());
    properties["source_fps_bucket"] = frameRateBucket(dataset.frameRate());
    return properties;
}

}  // namespace orvelle
