#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "core/json.h"
#include "telemetry/model/telemetry_motion_axes.h"
#include "telemetry/model/telemetry_raw_sample.h"
#include "telemetry/model/telemetry_repair_summary.h"
#include "telemetry/model/telemetry_series_records.h"
#include "telemetry/model/telemetry_snapshot.h"

namespace orvelle {

// The five raw streams of a recording, each in document order.
struct TelemetryStreams {
    TelemetrySamples gps;
    TelemetrySamples accl;
    TelemetrySamples gyro;
    TelemetrySamples grav;
    TelemetrySamples magn;
};

// The telemetry of one media asset: timed GPS and motion samples, the video's duration and frame
// rate, the series derived from them at construction, and optionally a repaired GPS stream with
// the summary of the repair that made it.
//
// Immutable once built and held as std::shared_ptr<const TelemetryDataset>; any number of threads
// may read one at the same time. Every list is shared, never copied by the accessors, so caches
// can key on a list's identity. Samples whose time or components are not finite are dropped when
// a dataset is built, so everything it holds can be written as JSON and read back unchanged.
class TelemetryDataset {
public:
    // Builds a dataset from a decoded dataset document. Every key is optional; unknown keys are
    // ignored; stream entries that are not objects are skipped; the motion axes come from
    // "motionAxes" and "source" (telemetryMotionAxesOfDocument; values that are no text count as
    // absent). Throws StrictReadError when a present key has the wrong type, so no partial
    // dataset is ever returned.
    static std::shared_ptr<const TelemetryDataset> fromJson(const Json& document);

    // Builds a dataset from streams made in code (null lists read as empty).
    static std::shared_ptr<const TelemetryDataset> create(
        double durationSeconds, double frameRate, TelemetryStreams streams, TelemetrySamples repairedGps = nullptr,
        std::optional<TelemetryRepairSummary> repairSummary = std::nullopt,
        TelemetryMotionAxes motionAxes = TelemetryMotionAxes::zUp);

    // The dataset document: `video`, `streams` (gps, accl, gyro, grav, magn), then `repaired`
    // only when there are repaired samples (with `summary` when there is one), then `motionAxes`
    // only when the axes are not zUp.
    Json toJson() const;

    // A dataset equal to this one with `samples` as its repaired GPS and the three repaired series
    // derived from them. The raw streams and the other series are shared with this dataset.
    std::shared_ptr<const TelemetryDataset> withRepairedGps(std::vector<TelemetryRawSample> samples,
                                                            std::optional<TelemetryRepairSummary> summary) const;

    double durationSeconds() const { return durationSeconds_; }
    double frameRate() const { return frameRate_; }

    const TelemetrySamples& gps() const { return streams_.gps; }
    const TelemetrySamples& accl() const { return streams_.accl; }
    const TelemetrySamples& gyro() const { return streams_.gyro; }
    const TelemetrySamples& grav() const { return streams_.grav; }
    const TelemetrySamples& magn() const { return streams_.magn; }
    const TelemetryStreams& streams() const { return streams_; }
    // Which way the axes of accl, gyro, grav and magn point.
    TelemetryMotionAxes motionAxes() const { return motionAxes_; }

    const TelemetryTrackPoints& trackPoints() const { return trackPoints_; }
    const SmoothedHeadingSamples& headingSamples() const { return headingSamples_; }
    const TelemetryAltitudePoints& altitudePoints() const { return altitudePoints_; }
    const FourByFourTiltSamples& fourByFourTiltSamples() const { return fourByFourTiltSamples_; }

    const TelemetrySamples& repairedGps() const { return repairedGps_; }
    const TelemetryTrackPoints& repairedTrackPoints() const { return repairedTrackPoints_; }
    const SmoothedHeadingSamples& repairedHeadingSamples() const { return repairedHeadingSamples_; }
    const TelemetryAltitudePoints& repairedAltitudePoints() const { return repairedAltitudePoints_; }
    const std::optional<TelemetryRepairSummary>& repairSummary() const { return repairSummary_; }

    // True when the repaired GPS, its track points and its altitude points are all non-empty.
    bool hasRepairedData() const;

    // The repaired list in `repaired` mode when the dataset has repaired data, else the recorded one.
    const TelemetrySamples& gpsSamplesFor(TelemetryDataMode mode) const;
    const TelemetryTrackPoints& trackPointsFor(TelemetryDataMode mode) const;
    const SmoothedHeadingSamples& headingSeriesFor(TelemetryDataMode mode) const;
    const TelemetryAltitudePoints& altitudePointsFor(TelemetryDataMode mode) const;

    // The length the telemetry covers in seconds: the video duration or the last sample time of
    // gps, accl, gyro, grav and the track, whichever is larger.
    double effectiveDurationSeconds() const;

    // Every telemetry value at `positionUs` microseconds of recording time (cut to whole
    // milliseconds toward zero), with the GPS series of `mode`; the accelerometer, gravity and
    // tilt series are never the repaired ones. Pitch and roll are read in the dataset's motion
    // axes (attitudeFromGravity), so level footage reads level whatever the frame. A position that is not finite gives the empty
    // snapshot. Const and lock-free: safe from any thread.
    TelemetrySnapshot snapshotAt(double positionUs, TelemetryDataMode mode) const;

    // True when at least one of the five streams has samples.
    bool hasAnySamples() const;

    static bool hasGps(const TelemetryDataset* dataset);
    static bool hasGps(const std::shared_ptr<const TelemetryDataset>& dataset) { return hasGps(dataset.get()); }

private:
    TelemetryDataset() = default;
    bool usesRepaired(TelemetryDataMode mode) const;
    // Only while the dataset is being built.
    void setRepairedGps(const TelemetrySamples& samples, std::optional<TelemetryRepairSummary> summary);

    double durationSeconds_ = 0.0;
    double frameRate_ = 30.0;
    TelemetryStreams streams_;
    TelemetryMotionAxes motionAxes_ = TelemetryMotionAxes::zUp;
    TelemetryTrackPoints trackPoints_;
    SmoothedHeadingSamples headingSamples_;
    TelemetryAltitudePoints altitudePoints_;
    FourByFourTiltSamples fourByFourTiltSamples_;
    TelemetrySamples repairedGps_;
    TelemetryTrackPoints repairedTrackPoints_;
    SmoothedHeadingSamples repairedHeadingSamples_;
    TelemetryAltitudePoints repairedAltitudePoints_;
    std::optional<TelemetryRepairSummary> repairSummary_;
};

}  // namespace orvelle
