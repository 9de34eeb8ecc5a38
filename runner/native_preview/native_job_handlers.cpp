/*
 * Connects the bridge's export, cancel, stills and stop slots to closures over shared state.
 * Exports and stills start on one threads object, which the stop slot ends; a cancel finds its
 * export by output path in the registry both closures hold. The closures are the only owners kept
 * here.
 */
#include "native_preview/native_job_handlers.h"

#include <memory>
#include <utility>

#include "native_preview/native_export_cancels.h"
#include "native_preview/native_job_threads.h"
#include "native_preview/stills_job.h"

namespace orvelle::runner {

void InstallNativeJobHandlers(NativePreviewHandlers& handlers, const NativeJobOptions& options) {
    auto jobs = std::make_shared<NativeJobThreads>();
    auto cancels = std::make_shared<NativeExportCancels>();
    // Captures `options` by value, because the caller's reference may be the default argument, a
    // temporary gone before the first call.
    handlers.exportBaseVideo = [jobs, cancels, options](NativePreviewBridge& bridge, ExportArguments arguments,
                                                        NativePreviewHandlers::PendingResult result) {
        StartNativeExport(bridge, *jobs, *cancels, options, std::move(arguments), std::move(result));
    };
    handlers.cancelExport = [cancels](NativePreviewBridge&, const std::string& outputPath) {
        return cancels->Cancel(outputPath);
    };
    handlers.snapshotStills = [jobs, options](NativePreviewBridge&, StillsArguments arguments,
                                              NativePreviewHandlers::PendingResult result) {
        SnapshotStills(*jobs, options, std::move(arguments), std::move(result));
    };
    handlers.stopJobs = [jobs](NativePreviewBridge&) { jobs->StopAndJoin(); };
}

}  // namespace orvelle::runner
