#pragma once

#include <functional>

namespace orvelle {

class SubprocessRegistry;

// What an export's FFmpeg steps need of the export that runs them.
struct ExportStepContext {
    // Starts the export's FFmpeg runs under the export tag, so a cancel kills them. Must outlive
    // the steps; its thread (the UI thread) runs every continuation.
    SubprocessRegistry* registry = nullptr;
    // The export's cancel check: throws its cancel exception once a cancel was requested.
    std::function<void()> throwIfCanceled;
};

}  // namespace orvelle
