// Saves one large project over and over, for the test that kills a saving process at random
// moments.
//
//   project_save_child <main file path> <first version>
//
// Version N is the project named "v<N>" whose every video telemetry entry carries "version": N
// and whose GPS telemetry is a dataset (written by the save from the dataset itself, as an
// embedded GPS import leaves it) lasting N seconds, so a reader can tell whether a document and
// its sidecars belong together.
// Prints "writing <N>" when the file work of version N starts (its project already built) and
// the version number alone once that write is complete.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>

#include "core/json.h"
#include "project/model/project.h"
#include "project/model/project_storage.h"

namespace {

constexpr int kAssetCount = 2000;
constexpr int kTelemetryAssets = 8;
constexpr int kSamplesPerAsset = 6000;

orvelle::Json projectDocument(long version) {
    orvelle::Json assets = orvelle::Json::array();
    for (int index = 0; index < kAssetCount; ++index) {
        const std::string id = "asset-" + std::to_string(index);
        assets.push_back({{"assetId", id}, {"filePath", "/media/" + id + ".mp4"}, {"durationMs", 60000.0 + index}});
    }
    return {{"projectId", "kill-test"},
            {"name", "v" + std::to_string(version)},
            {"assets", assets},
            {"timeline", orvelle::Json::object()}};
}

// The telemetry of one asset at a version; the samples are built once.
orvelle::Json telemetry(long version, int asset) {
    static const orvelle::Json samples = [] {
        orvelle::Json list = orvelle::Json::array();
        for (int index = 0; index < kSamplesPerAsset; ++index) {
            list.push_back({{"cts", index * 55.5}, {"value", {47.0 + index * 1e-5, 8.0, 500.5, 12.25}}});
        }
        return list;
    }();
    return {{"version", version}, {"asset", asset}, {"streams", {{"gps", samples}}}};
}

// A dataset of 20,000 dated GPS samples lasting `seconds`; the samples are built once.
std::shared_ptr<const orvelle::TelemetryDataset> gpsDataset(double seconds) {
    static const orvelle::TelemetrySamples samples = [] {
        std::vector<orvelle::TelemetryRawSample> list;
        for (int index = 0; index < 20000; ++index) {
            list.push_back({index * 55.5, {47.0 + index * 1e-5, 8.0, 500.5, 12.25, 12.3}, 1.7e12 + index * 55.0});
        }
        return orvelle::makeSharedList(std::move(list));
    }();
    return orvelle::TelemetryDataset::create(seconds, 29.97, {.gps = samples});
}

orvelle::Project::Ptr project(long version) {
    orvelle::TelemetryJsonMap videoTelemetry;
    orvelle::TelemetryJsonMap gpsTelemetry;
    for (int asset = 0; asset < kTelemetryAssets; ++asset) {
        videoTelemetry.set("asset-" + std::to_string(asset),
                           std::make_shared<const orvelle::Json>(telemetry(version, asset)));
    }
    gpsTelemetry.set("gps-0", gpsDataset(static_cast<double>(version)));
    return orvelle::Project::fromJson(projectDocument(version))
        ->copyWith({.telemetryByAssetId = std::move(videoTelemetry), .gpsTelemetryByAssetId = std::move(gpsTelemetry)});
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: project_save_child <main file path> <first version>\n");
        return 2;
    }
    const QString path = QString::fromLocal8Bit(argv[1]);
    long version = std::strtol(argv[2], nullptr, 10);
    try {
        for (;; ++version) {
            orvelle::ProjectWriteRequest request;
            request.path = path;
            request.project = project(version);
            request.includeTelemetry = true;
            request.includeGpsTelemetry = true;
            std::printf("writing %ld\n", version);
            std::fflush(stdout);
            orvelle::writeStoredProject(request);
            std::printf("%ld\n", version);
            std::fflush(stdout);
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "write failed: %s\n", error.what());
        return 1;
    }
}
