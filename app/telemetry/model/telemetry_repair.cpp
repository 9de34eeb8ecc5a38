/*
 * Replaces implausible points of a GPS track while every normalised time keeps a point.
 * repairGpsTrack sorts the input, then marks points in one shared `kept` array in three passes:
 * start-up, limits against the previous point, and statistics over a sliding window. Each pass
 * sees what the earlier ones rejected, so their order affects the result. A last walk fills the
 * rejected runs and derives the summary. The binary search and the sliding window both need the
 * time order that normalizeGpsSamples sets up. repairTelemetryDataset wraps this for a dataset and
 * gives the points their dates back.
 */
#include "telemetry/model/telemetry_repair.h"

#include <algorithm>
#include <cmath>

#include "core/clamp.h"
#include "telemetry/model/telemetry_derived_series.h"

namespace orvelle {

namespace {

// Start-up lock-on: the first point moving at this speed that covers this distance within the
// following window starts the usable track.
constexpr double startupMinimumSpeedMps = 1.2;
constexpr double startupWindowMs = 2500.0;
// 12 m in 2.5 s is a mean of 4.8 m/s, so a brief speed reading above the minimum does not start
// the track by itself.
constexpr double startupMinimumDistanceMeters = 12.0;

// Hard outliers, against the previous point.
constexpr double minimumStepSeconds = 0.01;
constexpr double slowSpeedMps = 0.8;
constexpr double slowJumpMeters = 25.0;
constexpr double maximumSpeedMps = 45.0;
constexpr double maximumSlowClimbFeetPerSecond = 120.0;

// Statistical outliers: robust z-scores over a sliding window.
constexpr double statisticsWindowMs = 2500.0;
// With fewer kept points in the window than this, the statistical test is skipped and the point
// stays.
constexpr size_t minimumWindowPoints = 5;
// Scales a median absolute deviation to the standard deviation of normally distributed data.
constexpr double madScale = 1.4826;

// Rejected runs between kept points at most this far apart are interpolated, others held.
constexpr double maximumInterpolatedGapMs = 2000.0;

double altitudeFeet(const RawTelemetryPoint& point) { return componentAt(point.values, 2) * feetPerMeter; }

double absoluteSpeed(const RawTelemetryPoint& point) { return std::fabs(componentAt(point.values, 3)); }

// The median of `values` (0 when empty; the mean of the two middle values of an even count).
// Reorders `values`.
double median(std::vector<double>& values) {
    if (values.empty()) {
        return 0.0;
    }
    const size_t middle = values.size() / 2;
    // Afterwards nothing before `middle` is larger than the value there, so for an even count the
    // lower middle value is the maximum of the front part. {4, 1, 3, 2} gives upper 3, lower 2 and
    // a median of 2.5.
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(middle), values.end());
    const double upper = values[middle];
    if (values.size() % 2 == 1) {
        return upper;
    }
    const double lower = *std::max_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(middle));
    return (lower + upper) / 2.0;
}

// Whether `value` lies further from the window's median than the robust threshold allows.
bool isStatisticalOutlier(double value, std::vector<double>& window, double madFloor, double thresholdFloor) {
    // The window is scratch space: its values are overwritten with their distances from the
    // median, so the caller cannot use them afterwards.
    const double center = median(window);
    for (double& entry : window) {
        entry = std::fabs(entry - center);
    }
    const double mad = median(window);
    // The floors keep a nearly constant window from rejecting tiny changes. For altitude (floors 1
    // and 40), a deviation of 0 gives a threshold of 40 ft, and a deviation of 10 gives 4 *
    // 14.826, about 59.3 ft.
    const double threshold = std::max(4.0 * std::max(madScale * mad, madFloor), thresholdFloor);
    return std::fabs(value - center) > threshold;
}

// The first index at or after time `timeMs`, or none after the last point.
std::optional<size_t> firstAtOrAfter(const std::vector<RawTelemetryPoint>& points, double timeMs) {
    // Binary search, so the points must be in time order.
    const auto found = std::lower_bound(points.begin(), points.end(), timeMs,
                                        [](const RawTelemetryPoint& point, double time) { return point.cts < time; });
    if (found == points.end()) {
        return std::nullopt;
    }
    return static_cast<size_t>(found - points.begin());
}

// Index of the first usable point; the points before it are cut. The distance is path length along
// the track, taken as a difference of running sums. A point with nothing at least 2.5 s after it
// cannot qualify, and when no point does, the result is 0 and nothing is cut.
size_t startupEnd(const std::vector<RawTelemetryPoint>& points, const std::vector<double>& cumulativeMeters) {
    for (size_t index = 0; index < points.size(); ++index) {
        if (componentAt(points[index].values, 3) < startupMinimumSpeedMps) {
            continue;
        }
        const auto later = firstAtOrAfter(points, points[index].cts + startupWindowMs);
        if (later && cumulativeMeters[*later] - cumulativeMeters[index] >= startupMinimumDistanceMeters) {
            return index;
        }
    }
    return 0;
}

// Summary for a track with no point or a single one after normalising. One point counts as fully
// covered but gets a confidence of only 0.45; none gives 0 for both.
TelemetryRepairSummary tooFewPointsSummary(size_t total, const NormalizedSampleResult& normalized) {
    TelemetryRepairSummary summary;
    summary.totalSamples = static_cast<int64_t>(total);
    summary.malformedSamplesRemoved = normalized.malformedCount;
    summary.repairedCoverageRatio = normalized.points.size() == 1 ? 1.0 : 0.0;
    summary.confidenceScore = normalized.points.size() == 1 ? 0.45 : 0.0;
    summary.warnings = {kRepairNotEnoughPoints};
    return summary;
}

// The recorded date at time `cts`: the nearest end's date outside the stream, else the dates of
// the two samples around it, interpolated when both have one.
std::optional<double> dateAt(const std::vector<TelemetryRawSample>& gps, double cts) {
    if (gps.empty()) {
        return std::nullopt;
    }
    if (cts <= gps.front().cts) {
        return gps.front().date;
    }
    if (cts >= gps.back().cts) {
        return gps.back().date;
    }
    // The two checks above leave `cts` strictly between the first and last time, so with samples
    // in time order the search finds an element that has another one before it.
    const auto after = std::lower_bound(gps.begin(), gps.end(), cts,
                                        [](const TelemetryRawSample& sample, double time) { return sample.cts < time; });
    const TelemetryRawSample& later = *after;
    const TelemetryRawSample& earlier = *(after - 1);
    if (later.cts == cts && later.date) {
        return later.date;  // what the interpolation gives, without its rounding
    }
    // With one dated neighbour its date is taken unchanged, without adding the time offset.
    if (!earlier.date || !later.date) {
        return earlier.date ? earlier.date : later.date;
    }
    const double span = later.cts - earlier.cts;
    // Guards the division below against two samples at practically the same time.
    if (std::fabs(span) <= 0.0001) {
        return earlier.date;
    }
    // Samples at 1000 and 2000 ms dated 50000 and 51000 give 50250 for a `cts` of 1250.
    return *earlier.date + (*later.date - *earlier.date) * ((cts - earlier.cts) / span);
}

}  // namespace

double componentAt(const std::vector<double>& values, size_t index) {
    if (values.empty()) {
        return 0.0;
    }
    return index < values.size() ? values[index] : values.back();
}

NormalizedSampleResult normalizeGpsSamples(const std::vector<RawTelemetryPoint>& points) {
    std::vector<const RawTelemetryPoint*> timed;
    timed.reserve(points.size());
    for (const RawTelemetryPoint& point : points) {
        // Dropped before sorting, because NaN would break the ordering that the sort requires.
        if (std::isfinite(point.cts)) {
            timed.push_back(&point);
        }
    }
    // Stable, so among equal times the input order decides which point the replacement below
    // keeps. Sorting pointers avoids moving the value lists around.
    std::stable_sort(timed.begin(), timed.end(),
                     [](const RawTelemetryPoint* left, const RawTelemetryPoint* right) { return left->cts < right->cts; });
    NormalizedSampleResult result;
    result.points.reserve(timed.size());
    for (const RawTelemetryPoint* point : timed) {
        if (point->values.size() < 2 || !std::isfinite(point->values[0]) || !std::isfinite(point->values[1])) {
            continue;
        }
        // Samples closer than a microsecond are one sample reported twice; the later one wins.
        if (!result.points.empty() && std::fabs(point->cts - result.points.back().cts) < 0.001) {
            result.points.back() = *point;
        } else {
            result.points.push_back(*point);
        }
    }
    // Counts whatever did not survive, replaced duplicates included: ten points with one infinite
    // time and one duplicate give 2.
    result.malformedCount = static_cast<int64_t>(points.size() - result.points.size());
    return result;
}

TelemetryRepairResult repairGpsTrack(const std::vector<RawTelemetryPoint>& input) {
    TelemetryRepairResult result;
    if (input.empty()) {
        result.summary.warnings = {kRepairNoGpsSamples};
        return result;
    }
    NormalizedSampleResult normalized = normalizeGpsSamples(input);
    const std::vector<RawTelemetryPoint>& points = normalized.points;
    const size_t count = points.size();
    if (count < 2) {
        // The summary reads the point count, so it has to be built before the points are moved
        // out.
        result.summary = tooFewPointsSummary(input.size(), normalized);
        result.points = std::move(normalized.points);
        return result;
    }

    // Running path length from the first point, which makes the distance between two points a
    // subtraction.
    std::vector<double> cumulativeMeters(count, 0.0);
    for (size_t index = 1; index < count; ++index) {
        cumulativeMeters[index] = cumulativeMeters[index - 1] + haversineMeters(points[index - 1].values[0], points[index - 1].values[1],
                                                                                points[index].values[0], points[index].values[1]);
    }

    const size_t start = startupEnd(points, cumulativeMeters);
    std::vector<bool> kept(count, true);
    // Marked directly rather than through `reject`, so start-up points are not counted as
    // outliers.
    std::fill(kept.begin(), kept.begin() + static_cast<std::ptrdiff_t>(start), false);
    int64_t outliers = 0;
    const auto reject = [&](size_t index) {
        if (kept[index]) {
            kept[index] = false;
            ++outliers;
        }
    };

    // Each point is measured against its direct predecessor, even a rejected one. With points 1 s
    // apart, a single 100 m spike implies 100 m/s on the way out and again on the way back, so the
    // point after the spike is rejected too.
    for (size_t index = std::max<size_t>(1, start); index < count; ++index) {
        const RawTelemetryPoint& point = points[index];
        const RawTelemetryPoint& previous = points[index - 1];
        const double dt = std::fabs(point.cts - previous.cts) / 1000.0;
        // Also keeps the divisions by `dt` below away from zero.
        if (dt < minimumStepSeconds) {
            reject(index);
            continue;
        }
        const double distance = haversineMeters(previous.values[0], previous.values[1], point.values[0], point.values[1]);
        const bool slow = absoluteSpeed(point) < slowSpeedMps;
        const double climbFeet = std::fabs((componentAt(point.values, 2) - componentAt(previous.values, 2)) * feetPerMeter);
        // The middle test ignores the reported speed and uses the one implied by the positions: 5
        // m in 0.1 s is 50 m/s and is rejected. The other two apply only when the point itself
        // reports almost no motion.
        if ((slow && distance > slowJumpMeters) || distance / dt > maximumSpeedMps ||
            (slow && climbFeet / dt > maximumSlowClimbFeetPerSecond)) {
            reject(index);
        }
    }

    std::vector<double> altitudes;
    std::vector<double> speeds;
    // Both window ends only move forward, since the times increase from point to point.
    size_t windowFirst = 0;
    size_t windowLast = 0;
    for (size_t index = start; index < count; ++index) {
        if (!kept[index]) {
            continue;
        }
        const double now = points[index].cts;
        // Needs no bounds check: it stops at `index` at the latest, whose time is not before the
        // window.
        while (points[windowFirst].cts < now - statisticsWindowMs) {
            ++windowFirst;
        }
        // Catches up after skipped points, so that the window includes the current one.
        windowLast = std::max(windowLast, index);
        while (windowLast + 1 < count && points[windowLast + 1].cts <= now + statisticsWindowMs) {
            ++windowLast;
        }
        altitudes.clear();
        speeds.clear();
        for (size_t member = windowFirst; member <= windowLast; ++member) {
            // Start-up points and those rejected earlier, in this pass as well, do not influence
            // the medians.
            if (kept[member]) {
                altitudes.push_back(altitudeFeet(points[member]));
                speeds.push_back(absoluteSpeed(points[member]));
            }
        }
        // The limits are in feet here and in m/s for the speed test below. Each test consumes its
        // own list, which is refilled for the next point.
        if (altitudes.size() >= minimumWindowPoints && isStatisticalOutlier(altitudeFeet(points[index]), altitudes, 1.0, 40.0)) {
            reject(index);
            continue;
        }
        if (speeds.size() >= minimumWindowPoints && isStatisticalOutlier(absoluteSpeed(points[index]), speeds, 0.2, 2.0)) {
            reject(index);
        }
    }

    TelemetryRepairSummary& summary = result.summary;
    result.points.reserve(count);
    // No increment here, because a rejected run is handled as a whole and the index then jumps
    // past it.
    for (size_t index = 0; index < count;) {
        if (kept[index]) {
            result.points.push_back(points[index]);
            ++index;
            continue;
        }
        size_t runEnd = index;
        while (runEnd + 1 < count && !kept[runEnd + 1]) {
            ++runEnd;
        }
        // The run is as long as possible, so a neighbour on either side is a kept point.
        const std::optional<size_t> before = index > 0 ? std::optional<size_t>(index - 1) : std::nullopt;
        const std::optional<size_t> after = runEnd + 1 < count ? std::optional<size_t>(runEnd + 1) : std::nullopt;
        const int64_t runLength = static_cast<int64_t>(runEnd - index + 1);
        // The gap is measured between the kept neighbours, not over the run itself. Neighbours at
        // 1000 and 2800 ms are 1800 ms apart, so the run is interpolated, and a point at 1450 ms
        // gets the weight 0.25.
        if (before && after && points[*after].cts - points[*before].cts <= maximumInterpolatedGapMs) {
            const RawTelemetryPoint& from = points[*before];
            const RawTelemetryPoint& to = points[*after];
            // The longer list sets the count; componentAt repeats the last value of the shorter
            // one.
            const size_t components = std::max(from.values.size(), to.values.size());
            const double span = to.cts - from.cts;
            for (size_t member = index; member <= runEnd; ++member) {
                RawTelemetryPoint filled{points[member].cts, std::vector<double>(components)};
                const double weight = clampDouble((filled.cts - from.cts) / span, 0.0, 1.0);
                for (size_t component = 0; component < components; ++component) {
                    const double a = componentAt(from.values, component);
                    const double b = componentAt(to.values, component);
                    filled.values[component] = a + (b - a) * weight;
                }
                result.points.push_back(std::move(filled));
            }
            summary.interpolatedSamples += runLength;
        } else if (before || after) {
            // The last kept point before the run is preferred. A run at the start of the track,
            // such as the start-up segment, has none and takes the first kept point after it.
            const std::vector<double>& held = points[before ? *before : *after].values;
            for (size_t member = index; member <= runEnd; ++member) {
                result.points.push_back(RawTelemetryPoint{points[member].cts, held});
            }
            summary.heldSamples += runLength;
        } else {
            // Nothing was kept at all: the points stay as they are.
            result.points.insert(result.points.end(), points.begin() + static_cast<std::ptrdiff_t>(index),
                                 points.begin() + static_cast<std::ptrdiff_t>(runEnd + 1));
        }
        index = runEnd + 1;
    }

    const auto keptCount = static_cast<double>(std::count(kept.begin(), kept.end(), true));
    const double total = static_cast<double>(count);
    // Counts the raw input, while the ratios below are relative to the normalised points.
    summary.totalSamples = static_cast<int64_t>(input.size());
    summary.malformedSamplesRemoved = normalized.malformedCount;
    summary.startupSamplesExcluded = static_cast<int64_t>(start);
    summary.hardOutlierSamplesRemoved = outliers;
    summary.repairedCoverageRatio = clampDouble(keptCount / total, 0.0, 1.0);
    // A rejected point that is also held weighs twice, once in each count. With 100 points, 10
    // start-up points held and 3 outliers interpolated, the penalty is 3 + 10 + 5 = 18 and the
    // confidence 0.82, with a coverage of 0.87.
    const double penalty = static_cast<double>(outliers) + static_cast<double>(summary.heldSamples) + 0.5 * static_cast<double>(start);
    summary.confidenceScore = clampDouble(1.0 - penalty / std::max(total, 1.0), 0.0, 1.0);
    if (start > 0) {
        summary.warnings.push_back(kRepairExcludedStartup);
    }
    if (outliers > 0) {
        summary.warnings.push_back(kRepairRemovedOutliers);
    }
    if (summary.heldSamples > 0) {
        summary.warnings.push_back(kRepairHeldLongGaps);
    }
    if (summary.warnings.empty()) {
        summary.warnings.push_back(kRepairNoSignificantOutliers);
    }
    return result;
}

std::shared_ptr<const TelemetryDataset> repairTelemetryDataset(const TelemetryDataset& dataset) {
    const std::vector<TelemetryRawSample>& gps = *dataset.gps();
    std::vector<RawTelemetryPoint> points;
    points.reserve(gps.size());
    for (const TelemetryRawSample& sample : gps) {
        points.push_back(RawTelemetryPoint{sample.cts, sample.value});
    }
    TelemetryRepairResult repaired = repairGpsTrack(points);
    std::vector<TelemetryRawSample> samples;
    samples.reserve(repaired.points.size());
    for (RawTelemetryPoint& point : repaired.points) {
        // The date is looked up by time, not by index, because normalising can drop and reorder
        // samples.
        samples.push_back(TelemetryRawSample{point.cts, std::move(point.values), dateAt(gps, point.cts)});
    }
    return dataset.withRepairedGps(std::move(samples), std::move(repaired.summary));
}

}  // namespace orvelle
