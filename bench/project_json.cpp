// Reading and writing a large project document: 1,000 video clips, 2,000 overlay clips and 200
// audio clips, as the save queue writes it (pretty JSON) and the library reads it back.
//
// Besides the time, each benchmark reports the peak resident memory it added ("peak_MiB": the
// process's high-water mark, reset before the timed runs, minus the resident size at that moment),
// the document size, and for the read the heap the finished records hold ("held_MiB").
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <fstream>
#include <string>

#include "core/json_write.h"
#include "project/model/project.h"
#include "project/model/project_document_read.h"
#include "project/model/project_document_write.h"

using namespace orvelle;

namespace {

constexpr int kVideoClips = 1000;
constexpr int kOverlayClips = 2000;
constexpr int kAudioClips = 200;

// Resident sizes in KiB from /proc/self/status ("VmRSS", "VmHWM").
long statusKib(const std::string& field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field + ":", 0) == 0) {
            return std::stol(line.substr(field.size() + 1));
        }
    }
    return 0;
}

// Returns freed heap to the system first, so that the baseline is what is really in use, then
// resets the high-water mark to the current resident size (writing 5 to clear_refs). Gives that
// baseline in KiB.
long resetPeakMemory() {
    malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5";
    return statusKib("VmRSS");
}

std::size_t heapBytesInUse() {
    const auto info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

SphericalViewport viewport(double yawDeg) {
    SphericalViewport view;
    view.yawDeg = yawDeg;
    view.pitchDeg = -10.0;
    return view;
}

Project::Ptr buildProject() {
    std::vector<MediaAsset::Ptr> assets;
    for (int index = 0; index < 50; ++index) {
        auto asset = std::make_shared<MediaAsset>();
        asset->assetId = "asset-" + std::to_string(index);
        asset->filePath = "/media/ride/VID_" + std::to_string(index) + ".mp4";
        asset->sourceWidth = 3840;
        asset->sourceHeight = 2160;
        asset->durationMs = 600000.0;
        asset->frameRate = 59.94;
        asset->fileSizeBytes = 4000000000LL + index;
        asset->fileMtimeMs = 1717236900000LL + index;
        asset->hasAudioStream = true;
        asset->recordingStartEpochMs = 1717236900000LL + index * 600000LL;
        assets.push_back(asset);
    }

    std::vector<VideoClip::Ptr> videoClips;
    for (int index = 0; index < kVideoClips; ++index) {
        auto clip = std::make_shared<VideoClip>();
        clip->clipId = "video-" + std::to_string(index);
        clip->assetId = "asset-" + std::to_string(index % 50);
        clip->timelineStartMs = index * 5000.0;
        clip->sourceInMs = (index % 7) * 1000.25;
        clip->sourceOutMs = clip->sourceInMs + 5000.0;
        clip->trackIndex = index % 10 == 0 ? 1 : 0;
        clip->framing = {ClipFrameMode::crop, {0.125, 0.0, 0.75, 1.0}};
        if (index % 4 == 0) {
            std::vector<ReframeKeyframe::Ptr> keyframes;
            for (int key = 0; key < 4; ++key) {
                keyframes.push_back(std::make_shared<const ReframeKeyframe>(
                    ReframeKeyframe{clip->sourceInMs + key * 1200.0, viewport(key * 40.0), "linear"}));
            }
            auto settings = std::make_shared<Insta360ClipSettings>();
            settings->keyframes = makeSharedList(std::move(keyframes));
            clip->insta360 = settings;
        }
        if (index % 5 == 0) {
            auto binding = std::make_shared<ExternalTelemetryBinding>();
            binding->bindingId = "binding-" + std::to_string(index);
            binding->gpsAssetId = "gps-0";
            binding->videoSourceInMs = clip->sourceInMs;
            binding->videoSourceOutMs = clip->sourceOutMs;
            binding->gpsSourceOutMs = 5000.0;
            clip->externalTelemetryBindings = makeSharedList<ExternalTelemetryBinding::Ptr>({binding});
            clip->preferredTelemetryBindingId = binding->bindingId;
        }
        videoClips.push_back(clip);
    }

    std::vector<OverlayClip::Ptr> overlayClips;
    for (int index = 0; index < kOverlayClips; ++index) {
        auto clip = std::make_shared<OverlayClip>();
        clip->clipId = "overlay-" + std::to_string(index);
        clip->trackIndex = index % 6;
        clip->timelineStartMs = index * 2500.0;
        clip->timelineEndMs = clip->timelineStartMs + 4000.0;
        clip->offset = {0.05, 0.7};
        clip->size = {0.3, 0.2};
        if (index % 4 == 0) {
            clip->overlayId = "text";
            clip->text =
                TextOverlayData::defaultOverlay()->copyWith({.content = "Checkpoint " + std::to_string(index)});
        } else if (index % 20 == 1) {
            clip->overlayId = "stopwatch";
            clip->stopwatch =
                StopwatchOverlayData{}.copyWith({.markers = std::vector<StopwatchMarker>{
                                                     {0.0, StopwatchAction::start}, {3000.0, StopwatchAction::stop}}});
        } else {
            clip->overlayId = index % 2 ? "speedometer" : "map";
            clip->telemetryPolicy = OverlayTelemetryPolicy::preferred(OverlayTelemetrySourceKind::gpsAsset, "gps-0");
        }
        overlayClips.push_back(clip);
    }

    std::vector<AudioClip::Ptr> audioClips;
    std::vector<AudioAsset::Ptr> audioAssets;
    for (int index = 0; index < kAudioClips; ++index) {
        auto asset = std::make_shared<AudioAsset>();
        asset->id = "audio-asset-" + std::to_string(index);
        asset->kind = AudioAssetKind::recording;
        asset->sourcePath = "/voice/take" + std::to_string(index) + ".wav";
        asset->durationMs = 8000;
        audioAssets.push_back(asset);
        auto clip = std::make_shared<AudioClip>();
        clip->id = "audio-" + std::to_string(index);
        clip->trackId = "track-" + std::to_string(index % 3);
        clip->assetId = asset->id;
        clip->timelineStartMs = index * 20000.0;
        clip->durationMs = 8000.0;
        clip->fadeInMs = 200;
        clip->name = "Take " + std::to_string(index);
        audioClips.push_back(clip);
    }
    std::vector<AudioTrack::Ptr> audioTracks;
    for (int index = 0; index < 3; ++index) {
        audioTracks.push_back(std::make_shared<const AudioTrack>(AudioTrack{"track-" + std::to_string(index)}));
    }

    auto timeline = std::make_shared<Timeline>();
    timeline->videoClips = makeSharedList(std::move(videoClips));
    timeline->overlayClips = makeSharedList(std::move(overlayClips));
    timeline->overlayTrackCount = 6;
    timeline->audioTracks = makeSharedList(std::move(audioTracks));
    timeline->audioClips = makeSharedList(std::move(audioClips));

    auto project = std::make_shared<Project>();
    project->projectId = "bench-project";
    project->name = "Long ride";
    project->assets = makeSharedList(std::move(assets));
    project->timeline = timeline;
    project->audioAssets = makeSharedList(std::move(audioAssets));
    project->timelinePxPerMs = 0.04;
    return project;
}

const std::string& documentText() {
    static const std::string text = dumpJson(buildProject()->toJson(), 2);
    return text;
}

void reportMemory(benchmark::State& state, long baselineKib) {
    state.counters["peak_MiB"] = static_cast<double>(statusKib("VmHWM") - baselineKib) / 1024.0;
    state.counters["document_KiB"] = static_cast<double>(documentText().size()) / 1024.0;
}

void writeProject(benchmark::State& state) {
    const auto project = buildProject();
    documentText();
    const long baseline = resetPeakMemory();
    for (auto _ : state) {
        benchmark::DoNotOptimize(dumpJson(project->toJson(), 2));
    }
    reportMemory(state, baseline);
}
BENCHMARK(writeProject)->Unit(benchmark::kMillisecond);

void readProject(benchmark::State& state) {
    const std::string& text = documentText();
    const long baseline = resetPeakMemory();
    for (auto _ : state) {
        const auto project = Project::fromJson(Json::parse(text));
        benchmark::DoNotOptimize(project);
    }
    reportMemory(state, baseline);

    // What an open project costs to hold: the records alone, the parsed document gone.
    const std::size_t before = heapBytesInUse();
    const auto project = Project::fromJson(Json::parse(text));
    state.counters["held_MiB"] = static_cast<double>(heapBytesInUse() - before) / (1024.0 * 1024.0);
}
BENCHMARK(readProject)->Unit(benchmark::kMillisecond);

// The read and the write split into their steps: the JSON library's parse, building the records
// from the parsed document, and building the JSON tree from the records.
void parseDocumentOnly(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(Json::parse(documentText()));
    }
}
BENCHMARK(parseDocumentOnly)->Unit(benchmark::kMillisecond);

void readRecordsOnly(benchmark::State& state) {
    const Json document = Json::parse(documentText());
    for (auto _ : state) {
        benchmark::DoNotOptimize(Project::fromJson(document));
    }
}
BENCHMARK(readRecordsOnly)->Unit(benchmark::kMillisecond);

void writeTreeOnly(benchmark::State& state) {
    const auto project = buildProject();
    for (auto _ : state) {
        benchmark::DoNotOptimize(project->toJson());
    }
}
BENCHMARK(writeTreeOnly)->Unit(benchmark::kMillisecond);

// The project after 30 edits, each moving one more video clip, saved with its edit history: 30
// whole timelines that repeat one another but for the clips moved, as a long session saves them.
constexpr int kHistorySteps = 30;

const std::string& documentWithHistoryText() {
    static const std::string text = [] {
        const Project::Ptr original = buildProject();
        std::vector<ProjectEditSnapshotData::Ptr> steps;
        Timeline::Ptr timeline = original->timeline;
        for (int step = 0; step < kHistorySteps; ++step) {
            auto data = std::make_shared<ProjectEditSnapshotData>();
            data->assets = original->assets;
            data->audioAssets = original->audioAssets;
            data->timeline = timeline;
            data->playheadMs = step * 100.0;
            steps.push_back(data);
            std::vector<VideoClip::Ptr> clips = *timeline->videoClips;
            auto moved = std::make_shared<VideoClip>(*clips[static_cast<std::size_t>(step) * 17]);
            moved->timelineStartMs += 10.0;
            clips[static_cast<std::size_t>(step) * 17] = moved;
            auto next = std::make_shared<Timeline>(*timeline);
            next->videoClips = makeSharedList(std::move(clips));
            timeline = next;
        }
        auto history = std::make_shared<ProjectEditHistory>();
        history->undoStack = makeSharedList(std::move(steps));
        auto project = std::make_shared<Project>(*original);
        project->timeline = timeline;
        project->editHistory = history;
        return dumpJson(project->toJson(), 2);
    }();
    return text;
}

// That document as the project file's reader takes it: the project's own members as a tree, its
// timeline and history record by record, unchanged records read once.
void readProjectWithHistory(benchmark::State& state) {
    const std::string& text = documentWithHistoryText();
    const long baseline = resetPeakMemory();
    for (auto _ : state) {
        const auto project = readProjectDocument(text).project;
        benchmark::DoNotOptimize(project);
    }
    state.counters["peak_MiB"] = static_cast<double>(statusKib("VmHWM") - baseline) / 1024.0;
    state.counters["document_KiB"] = static_cast<double>(text.size()) / 1024.0;
}
BENCHMARK(readProjectWithHistory)->Unit(benchmark::kMillisecond);

// The write of that project as the save queue makes it after every edit: streamed record by
// record, each record object printed once and its text reused in every step that holds it (the
// pieces go to a sink that only counts them; the file's own cost is the disk's).
void writeProjectWithHistory(benchmark::State& state) {
    const Project::Ptr project = readProjectDocument(documentWithHistoryText()).project;
    const long baseline = resetPeakMemory();
    std::size_t bytes = 0;
    for (auto _ : state) {
        bytes = 0;
        writeProjectDocument(*project, {}, [&](std::string_view piece) { bytes += piece.size(); });
    }
    benchmark::DoNotOptimize(bytes);
    state.counters["peak_MiB"] = static_cast<double>(statusKib("VmHWM") - baseline) / 1024.0;
    state.counters["document_KiB"] = static_cast<double>(bytes) / 1024.0;
}
BENCHMARK(writeProjectWithHistory)->Unit(benchmark::kMillisecond);

// The same write as one JSON tree of the whole document, history included, pretty-printed.
void writeProjectWithHistoryAsTree(benchmark::State& state) {
    const Project::Ptr project = readProjectDocument(documentWithHistoryText()).project;
    const long baseline = resetPeakMemory();
    for (auto _ : state) {
        benchmark::DoNotOptimize(dumpJson(project->toJson(), 2));
    }
    state.counters["peak_MiB"] = static_cast<double>(statusKib("VmHWM") - baseline) / 1024.0;
}
BENCHMARK(writeProjectWithHistoryAsTree)->Unit(benchmark::kMillisecond);

// The same document parsed whole into one tree and read from it.
void readProjectWithHistoryAsTree(benchmark::State& state) {
    const std::string& text = documentWithHistoryText();
    const long baseline = resetPeakMemory();
    for (auto _ : state) {
        const auto project = Project::fromJson(Json::parse(text));
        benchmark::DoNotOptimize(project);
    }
    state.counters["peak_MiB"] = static_cast<double>(statusKib("VmHWM") - baseline) / 1024.0;
}
BENCHMARK(readProjectWithHistoryAsTree)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
