#pragma once

#include "native_preview/native_export_job.h"
#include "native_preview/native_preview_handlers.h"

namespace orvelle::runner {

// Fills the "exportBaseVideo", "cancelExport" and "snapshotStills" slots with the real jobs, which
// share one set of job threads, and the shutdown's stop of those jobs.
void InstallNativeJobHandlers(NativePreviewHandlers& handlers, const NativeJobOptions& options = {});

}  // namespace orvelle::runner
