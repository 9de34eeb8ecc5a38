/*
 * Assembles one JSON document from a dataset and turns it into indented text. The dataset's own
 * mode lookups choose between repaired and recorded GPS, and one test answers for the GPS list and
 * the three derived series, so those four come from the same source. Each list passes through one
 * shared conversion helper, with a lambda that picks the fields to write.
 */
#include "telemetry/model/repaired_telemetry_export.h"

#include "core/json_write.h"
#include "telemetry/model/telemetry_document.h"

namespace orvelle {

namespace {

template <typename T, typename Write>
Json listToJson(const std::vector<T>& items, Write write) {
    Json list = Json::array();
    // The reserve goes to the array inside the Json value, so a long stream does not make the list
    // regrow as entries are added.
    list.get_ref<Json::array_t&>().reserve(items.size());
    for (const T& item : items) {
        list.push_back(write(item));
    }
    return list;
}

Json samplesWithoutDates(const std::vector<TelemetryRawSample>& samples) {
    return listToJson(samples, [](const TelemetryRawSample& sample) {
        return Json{{"cts", sample.cts}, {"value", sample.value}};
    });
}

}  // namespace

Json buildRepairedTelemetryExport(const TelemetryDataset& dataset) {
    const TelemetryDataMode mode = TelemetryDataMode::repaired;
    Json document = Json::object();
    document["schemaVersion"] = 1;
    document["mode"] = "repaired";
    document["video"] = Json{{"duration", dataset.durationSeconds()}, {"frameRate", dataset.frameRate()}};

    Json streams = Json::object();
    // The loop pairs names and lists by index, so this order must match telemetryStreamKeys. A key
    // added there needs a list here too, or the loop would read past the end of this array.
    const TelemetrySamples lists[] = {dataset.gpsSamplesFor(mode), dataset.accl(), dataset.gyro(), dataset.grav(),
                                      dataset.magn()};
    for (size_t index = 0; index < telemetryStreamKeys.size(); ++index) {
        streams[std::string(telemetryStreamKeys[index])] = samplesWithoutDates(*lists[index]);
    }
    document["streams"] = std::move(streams);

    Json derived = Json::object();
    derived["track"] = listToJson(*dataset.trackPointsFor(mode), [](const TelemetryTrackPoint& point) {
        return Json{{"ctsMs", point.ctsMs},           {"xMeters", point.xMeters},     {"yMeters", point.yMeters},
                    {"speedMps", point.speedMps},     {"speedNorm", point.speedNorm}, {"odometerMiles", point.odometerMiles}};
    });
    derived["headingSeries"] = listToJson(*dataset.headingSeriesFor(mode), [](const SmoothedHeadingSample& sample) {
        return Json{{"ctsMs", sample.ctsMs}, {"headingDeg", sample.headingDeg}};
    });
    derived["altitudeProfile"] = listToJson(*dataset.altitudePointsFor(mode), [](const TelemetryAltitudePoint& point) {
        return Json{{"ctsMs", point.ctsMs}, {"altitudeFt", point.altitudeFt}};
    });
    document["derived"] = std::move(derived);
    // Json() is a null value, so the key stays in the document when there is no summary.
    document["repairSummary"] = dataset.repairSummary() ? dataset.repairSummary()->toJson() : Json();
    return document;
}

std::string repairedTelemetryExportText(const TelemetryDataset& dataset) {
    return dumpJson(buildRepairedTelemetryExport(dataset), 2);
}

}  // namespace orvelle
