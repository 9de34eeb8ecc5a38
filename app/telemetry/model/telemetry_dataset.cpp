/*
 * Builds immutable telemetry datasets, answers queries on them and writes them back as JSON.
 * Reading a document only fills plain lists; create then cleans every stream, derives the track,
 * heading, altitude and tilt series from the cleaned samples, and has setRepairedGps clean the
 * repaired GPS and derive its own three series. withRepairedGps reruns just that last step on a
 * copy that shares the other lists. The lookups that take a mode share one test for choosing
 * repaired or recorded lists, and the derived series are left out of the JSON because they are
 * rebuilt on reading.
 */
#include "telemetry/model/telemetry_dataset.h"

#include <algorithm>
#include <cmath>

#include "core/json_read.h"
#include "telemetry/model/telemetry_derived_series.h"
#include "telemetry/model/telemetry_document.h"

namespace orvelle {

namespace {

// The samples a dataset may hold: non-finite samples dropped, non-finite dates cleared. A list
// that needs neither keeps its identity.
TelemetrySamples finiteSamples(const TelemetrySamples& samples) {
    // A null list becomes an empty one here, which lets the rest of the class dereference its
    // stream lists without a null check.
    if (!samples) {
        return makeSharedList(std::vector<TelemetryRawSample>{});
    }
    const auto clean = [](const TelemetryRawSample& sample) {
        return isFiniteSample(sample) && (!sample.date || std::isfinite(*sample.date));
    };
    // An empty list passes this test as well and is returned as it is. Returning the same pointer
    // matters to caches that key on a list's identity.
    if (std::all_of(samples->begin(), samples->end(), clean)) {
        return samples;
    }
    std::vector<TelemetryRawSample> kept;
    kept.reserve(samples->size());
    for (const TelemetryRawSample& sample : *samples) {
        if (!isFiniteSample(sample)) {
            continue;
        }
        // The copy is made first because the source list is shared and const. A sample with finite
        // time and values but a NaN date is kept without its date, while one with a NaN time never
        // gets this far.
        kept.push_back(sample);
        if (kept.back().date && !std::isfinite(*kept.back().date)) {
            kept.back().date.reset();
        }
    }
    return makeSharedList(std::move(kept));
}

// Only NaN and infinities are replaced; a negative value passes through.
double finiteOr(double value, double fallback) { return std::isfinite(value) ? value : fallback; }

// A list under `key` of `container`: absent or null gives an empty list, entries that are not
// objects are skipped.
TelemetrySamples readSampleList(const Json& container, std::string_view parent, std::string_view key) {
    const Json& list = jsonMember(container, key);
    std::vector<TelemetryRawSample> samples;
    if (list.is_null()) {
        return makeSharedList(std::move(samples));
    }
    // A wrong type for the whole list is an error that names the key with its parent, whereas a
    // wrong type for a single entry only loses that entry.
    if (!list.is_array()) {
        throw StrictReadError(telemetryListKey(parent, key));
    }
    samples.reserve(list.size());
    for (const Json& entry : list) {
        if (entry.is_object()) {
            samples.push_back(TelemetryRawSample::fromJson(entry));
        }
    }
    return makeSharedList(std::move(samples));
}

// `key` of the document as an object: absent or null gives an empty object.
const Json& objectMember(const Json& document, std::string_view key) {
    const Json& value = jsonMember(document, key);
    if (!value.is_null() && !value.is_object()) {
        throw StrictReadError(std::string(key));
    }
    return value;
}

// Every sample is finite: construction dropped the others, so nothing written reads back as 0.
Json samplesToJson(const std::vector<TelemetryRawSample>& samples) {
    Json list = Json::array();
    list.get_ref<Json::array_t&>().reserve(samples.size());
    for (const TelemetryRawSample& sample : samples) {
        list.push_back(sample.toJson());
    }
    return list;
}

// A text member of the document; none when it is absent or holds no text.
std::optional<std::string_view> textMember(const Json& document, std::string_view key) {
    // The returned view points into the document's own string, so it must not outlive the
    // document.
    const Json& value = jsonMember(document, key);
    if (!value.is_string()) {
        return std::nullopt;
    }
    return std::string_view(value.get_ref<const std::string&>());
}

// This is the time of the last sample in document order, which is the largest time only if the
// samples are in ascending order.
double lastCts(const TelemetrySamples& samples) { return samples->empty() ? 0.0 : samples->back().cts; }

}  // namespace

std::shared_ptr<const TelemetryDataset> TelemetryDataset::fromJson(const Json& document) {
    // Noted before anything is checked, so a document that then fails to read is counted too.
    noteTelemetryDocumentParsed();
    const Json& streams = objectMember(document, "streams");
    const Json& video = objectMember(document, "video");
    const Json& repaired = objectMember(document, "repaired");
    TelemetryStreams read;
    // The targets stand in the order of telemetryStreamKeys, since the loop fills them by index. A
    // swap would put one sensor's samples under another's name without any error.
    TelemetrySamples* targets[] = {&read.gps, &read.accl, &read.gyro, &read.grav, &read.magn};
    for (size_t index = 0; index < telemetryStreamKeys.size(); ++index) {
        *targets[index] = readSampleList(streams, "streams", telemetryStreamKeys[index]);
    }
    TelemetrySamples repairedGps = readSampleList(repaired, "repaired", "gps");
    auto summary = TelemetryRepairSummary::fromJson(jsonMember(repaired, "summary"));
    const TelemetryVideoFigures figures = readTelemetryVideoFigures(video);
    const TelemetryMotionAxes axes = telemetryMotionAxesOfDocument(textMember(document, kTelemetryMotionAxesKey),
                                                                   textMember(document, "source"));
    return create(figures.durationSeconds, figures.frameRate, std::move(read), std::move(repairedGps),
                  std::move(summary), axes);
}

std::shared_ptr<const TelemetryDataset> TelemetryDataset::create(double durationSeconds, double frameRate,
                                                                 TelemetryStreams streams,
                                                                 TelemetrySamples repairedGps,
                                                                 std::optional<TelemetryRepairSummary> repairSummary,
                                                                 TelemetryMotionAxes motionAxes) {
    // The constructor is private, so std::make_shared cannot reach it and the object is created
    // with new. It stays non-const here while its fields are filled, and callers receive it as
    // const.
    std::shared_ptr<TelemetryDataset> dataset(new TelemetryDataset());
    dataset->motionAxes_ = motionAxes;
    dataset->durationSeconds_ = finiteOr(durationSeconds, 0.0);
    dataset->frameRate_ = finiteOr(frameRate, 30.0);
    // Cleaning has to come before the builders below, which then see only finite samples.
    dataset->streams_ = TelemetryStreams{
        finiteSamples(streams.gps),  finiteSamples(streams.accl), finiteSamples(streams.gyro),
        finiteSamples(streams.grav), finiteSamples(streams.magn),
    };
    // Refers to the cleaned list held by the dataset, not to the caller's list.
    const std::vector<TelemetryRawSample>& gps = *dataset->streams_.gps;
    dataset->trackPoints_ = makeSharedList(buildTrackPoints(gps));
    dataset->headingSamples_ = makeSharedList(buildHeadingSamples(gps));
    dataset->altitudePoints_ = makeSharedList(buildAltitudePoints(gps));
    dataset->fourByFourTiltSamples_ = makeSharedList(buildFourByFourTilt(*dataset->streams_.accl, *dataset->streams_.grav));

    dataset->setRepairedGps(repairedGps, std::move(repairSummary));
    return dataset;
}

std::shared_ptr<const TelemetryDataset> TelemetryDataset::withRepairedGps(
    std::vector<TelemetryRawSample> samples, std::optional<TelemetryRepairSummary> summary) const {
    // Copying the dataset copies shared pointers, not samples, so this is cheap even for long
    // recordings. The repaired fields of the copy are then replaced, and this dataset keeps its
    // own.
    std::shared_ptr<TelemetryDataset> dataset(new TelemetryDataset(*this));
    dataset->setRepairedGps(makeSharedList(std::move(samples)), std::move(summary));
    return dataset;
}

// Replaces the repaired samples, their three series and the summary together, so a series never
// describes a different repair than the samples beside it.
void TelemetryDataset::setRepairedGps(const TelemetrySamples& samples, std::optional<TelemetryRepairSummary> summary) {
    repairedGps_ = finiteSamples(samples);
    repairedTrackPoints_ = makeSharedList(buildTrackPoints(*repairedGps_));
    repairedHeadingSamples_ = makeSharedList(buildHeadingSamples(*repairedGps_));
    repairedAltitudePoints_ = makeSharedList(buildAltitudePoints(*repairedGps_));
    repairSummary_ = std::move(summary);
}

Json TelemetryDataset::toJson() const {
    noteTelemetryDocumentWritten();
    Json document = Json::object();
    document["video"] = Json{{"duration", durationSeconds_}, {"frameRate", frameRate_}};
    Json streams = Json::object();
    // Same order as telemetryStreamKeys again. The entries are pointers to shared pointers, hence
    // the double dereference in the loop.
    const TelemetrySamples* lists[] = {&streams_.gps, &streams_.accl, &streams_.gyro, &streams_.grav, &streams_.magn};
    for (size_t index = 0; index < telemetryStreamKeys.size(); ++index) {
        streams[std::string(telemetryStreamKeys[index])] = samplesToJson(**lists[index]);
    }
    document["streams"] = std::move(streams);
    // A summary is written only inside this object, so one held without repaired samples does not
    // reach the document.
    if (!repairedGps_->empty()) {
        Json repaired = Json::object();
        repaired["gps"] = samplesToJson(*repairedGps_);
        if (repairSummary_) {
            repaired["summary"] = repairSummary_->toJson();
        }
        document["repaired"] = std::move(repaired);
    }
    if (motionAxes_ != TelemetryMotionAxes::zUp) {
        document[std::string(kTelemetryMotionAxesKey)] = std::string(telemetryMotionAxesText(motionAxes_));
    }
    return document;
}

// The heading series is not part of the test, so with repaired data present headingSeriesFor may
// still return an empty list.
bool TelemetryDataset::hasRepairedData() const {
    return !repairedGps_->empty() && !repairedTrackPoints_->empty() && !repairedAltitudePoints_->empty();
}

// The four lookups below all decide through this test, so a caller using one mode never mixes
// repaired GPS with a recorded track.
bool TelemetryDataset::usesRepaired(TelemetryDataMode mode) const {
    return mode == TelemetryDataMode::repaired && hasRepairedData();
}

const TelemetrySamples& TelemetryDataset::gpsSamplesFor(TelemetryDataMode mode) const {
    return usesRepaired(mode) ? repairedGps_ : streams_.gps;
}

const TelemetryTrackPoints& TelemetryDataset::trackPointsFor(TelemetryDataMode mode) const {
    return usesRepaired(mode) ? repairedTrackPoints_ : trackPoints_;
}

const SmoothedHeadingSamples& TelemetryDataset::headingSeriesFor(TelemetryDataMode mode) const {
    return usesRepaired(mode) ? repairedHeadingSamples_ : headingSamples_;
}

const TelemetryAltitudePoints& TelemetryDataset::altitudePointsFor(TelemetryDataMode mode) const {
    return usesRepaired(mode) ? repairedAltitudePoints_ : altitudePoints_;
}

double TelemetryDataset::effectiveDurationSeconds() const {
    // A zero or negative duration counts as 0, leaving the length to the samples.
    const double duration = durationSeconds_ > 0.0 ? durationSeconds_ : 0.0;
    const double lastTrackCts = trackPoints_->empty() ? 0.0 : trackPoints_->back().ctsMs;
    const double lastMs = std::max({lastCts(streams_.gps), lastCts(streams_.accl), lastCts(streams_.gyro),
                                    lastCts(streams_.grav), lastTrackCts});
    // Sample times are in milliseconds and the duration in seconds. With a duration of 10 and a
    // last accl sample at 12500, the result is max(10, 12.5) = 12.5.
    return std::max(duration, lastMs / 1000.0);
}

bool TelemetryDataset::hasAnySamples() const {
    return !streams_.gps->empty() || !streams_.accl->empty() || !streams_.gyro->empty() || !streams_.grav->empty() ||
           !streams_.magn->empty();
}

// A null dataset counts as having no GPS, so callers can ask before one is loaded. Only the
// recorded stream is looked at, not the repaired one.
bool TelemetryDataset::hasGps(const TelemetryDataset* dataset) { return dataset != nullptr && !dataset->streams_.gps->empty(); }

}  // namespace orvelle
