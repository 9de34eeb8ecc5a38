#include "native_preview/preview_cpu_remap.h"

#include <algorithm>
#include <system_error>

namespace orvelle::runner {

namespace {

// Renders of one view before its table is built: a drag changes the view at every render.
constexpr int32_t kHeldRendersBeforeBuild = 2;

}  // namespace

PreviewCpuRemap::PreviewCpuRemap(int threads) : threads_(std::max(threads, 1)) {}

PreviewCpuRemap::~PreviewCpuRemap() {
    if (builder_.joinable()) {
        builder_.join();
    }
}

void PreviewCpuRemap::CollectBuild() {
    if (!builder_.joinable() || !built_.load()) {
        return;
    }
    builder_.join();
    ready_ = std::move(building_);
    built_.store(false);
}

const SphericalCpuRemap* PreviewCpuRemap::For(CpuRemapProjection projection, const DualLensMapKey& key) {
    CollectBuild();
    if (ready_ && ready_->Holds(projection, CpuRemapOutput::rgba, key)) {
        return ready_.get();
    }
    heldRenders_ = heldRenders_ > 0 && projection == lastProjection_ && key == lastKey_ ? heldRenders_ + 1 : 1;
    lastProjection_ = projection;
    lastKey_ = key;
    // One build at a time; a view that changed meanwhile is built after it.
    if (heldRenders_ < kHeldRendersBeforeBuild || builder_.joinable()) {
        return nullptr;
    }
    building_ = std::make_shared<SphericalCpuRemap>();
    try {
        builder_ = std::thread([this, projection, key, table = building_] {
            table->Prepare(projection, CpuRemapOutput::rgba, key, threads_);
            built_.store(true);
        });
    } catch (const std::system_error&) {
        // No thread for the build: the view stays on GL.
        building_.reset();
    }
    return nullptr;
}

}  // namespace orvelle::runner
