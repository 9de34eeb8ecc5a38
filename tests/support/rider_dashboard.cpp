/*
 * Builds a made-up ride and a set of overlay clips for a dashboard. `movingRide` computes its
 * sensor streams from sines and cosines of time, with nothing random, so the same length gives the
 * same samples. `riderDashboardClips` turns each row of the placement table into a clip of its
 * own, and `riderDashboard` exposes the same table, so clips and expected places can't drift
 * apart.
 */
#include "support/rider_dashboard.h"

#include <cmath>
#include <iterator>
#include <numbers>
#include <optional>
#include <string_view>

#include "telemetry/model/telemetry_dataset.h"

namespace orvelle::testing {

std::shared_ptr<const TelemetryDataset> movingRide(int seconds) {
    std::vector<TelemetryRawSample> gps;
    const double startEpochMs = 1.7e12;
    // Both ends are included: 10 seconds give 181 GPS samples at 18 a second, and 1001 of each
    // motion stream at 100.
    for (int i = 0; i <= seconds * 18; ++i) {
        const double t = i / 18.0;
        // One lap takes 90 seconds; the faster terms below are whole multiples of its angle, so
        // the wobbling path still closes on itself.
        const double angle = 2.0 * std::numbers::pi * t / 90.0;
        const double lat = 46.2 + 0.004 * std::sin(angle) + 0.0004 * std::sin(7.0 * angle);
        const double lon = 7.3 + 0.006 * std::cos(angle) + 0.0003 * std::cos(11.0 * angle);
        // Swings between about 4 and 14 with a slow climb, so it never reaches zero; it isn't
        // derived from the positions.
        const double speed = 9.0 + 5.0 * std::sin(t * 1.1) + 0.02 * t;
        gps.push_back({t * 1000.0,
                       {lat, lon, 600.0 + 40.0 * std::sin(t * 0.05) + t * 0.3, speed, speed},
                       startEpochMs + t * 1000.0});
    }
    std::vector<TelemetryRawSample> accl;
    std::vector<TelemetryRawSample> gyro;
    std::vector<TelemetryRawSample> grav;
    for (int i = 0; i <= seconds * 100; ++i) {
        const double t = i / 100.0;
        // Motion samples carry no epoch time; only GPS samples do. The 9.8 puts gravity mainly on
        // the second axis, as in `grav` below.
        accl.push_back(
            {t * 1000.0, {2.0 * std::sin(t * 1.3), 9.8 + std::sin(t * 2.1), 1.5 * std::cos(t * 0.9)}, std::nullopt});
        gyro.push_back(
            {t * 1000.0, {0.2 * std::sin(t), 0.3 * std::cos(t * 0.8), 0.1 * std::sin(t * 1.7)}, std::nullopt});
        const double roll = 0.4 * std::sin(t * 0.9);
        const double pitch = 0.2 * std::sin(t * 0.6);
        grav.push_back({t * 1000.0, {std::sin(roll), std::cos(roll) * std::cos(pitch), std::sin(pitch)}, std::nullopt});
    }
    TelemetryStreams streams;
    streams.gps = makeSharedList(std::move(gps));
    streams.accl = makeSharedList(std::move(accl));
    streams.gyro = makeSharedList(std::move(gyro));
    streams.grav = makeSharedList(std::move(grav));
    return TelemetryDataset::create(seconds, 30.0, std::move(streams));
}

namespace {

// Id, then x, y, width and height. Every box stays within 0 to 1, and no two overlap.
constexpr DashboardPlacement kRiderDashboard[] = {
    {"map", 0.01, 0.02, 0.18, 0.32},
    {"textOverlay", 0.25, 0.03, 0.5, 0.1},
    {"stopwatch", 0.8, 0.03, 0.18, 0.08},
    {"heading", 0.85, 0.2, 0.14, 0.25},
    {"attitude", 0.85, 0.48, 0.14, 0.25},
    {"altitude", 0.7, 0.2, 0.13, 0.23},
    {"verticalSpeed", 0.7, 0.48, 0.13, 0.23},
    {"trackOutline", 0.01, 0.4, 0.2, 0.2},
    {"carSpeed", 0.01, 0.76, 0.2, 0.2},
    {"dirtbikeAltitudeGraph", 0.25, 0.78, 0.4, 0.2},
    {"dirtbikeCompass", 0.35, 0.62, 0.3, 0.12},
    {"carGForce", 0.68, 0.74, 0.15, 0.24},
};

}  // namespace

std::span<const DashboardPlacement> riderDashboard() { return kRiderDashboard; }

std::vector<OverlayClip::Ptr> riderDashboardClips(double endMs, const TextOverlayData::Ptr& title) {
    std::vector<OverlayClip::Ptr> clips;
    int64_t track = 0;
    for (const DashboardPlacement& placed : kRiderDashboard) {
        auto clip = std::make_shared<OverlayClip>();
        clip->clipId = placed.id;
        // One id serves as both, which keeps clip ids unique only while the table names each
        // overlay once.
        clip->overlayId = placed.id;
        clip->trackIndex = track++;
        clip->timelineEndMs = endMs;
        clip->offset = {placed.x, placed.y};
        clip->size = {placed.w, placed.h};
        if (std::string_view(placed.id) == "textOverlay") {
            clip->text = title;
        }
        clips.push_back(clip);
    }
    return clips;
}

}  // namespace orvelle::testing
