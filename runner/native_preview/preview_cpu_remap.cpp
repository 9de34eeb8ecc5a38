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
    // An abandoned build holds no view: the table before it stays.
    if (building_->Holds(buildingProjection_, CpuRemapOutput::rgba, buildingKey_)) {
        ready_ = std::move(building_);
    }
    building_.reset();
    built_.store(false);
}

const SphericalCpuRemap* PreviewCpuRemap::For(CpuRemapProjection projection, const DualLensMapKey& key) {
    CollectBuild();
    heldRenders_ = heldRenders_ > 0 && projection == lastProjection_ && key == lastKey_ ? heldRenders_ + 1 : 1;
    lastProjection_ = projection;
    lastKey_ = key;
    if (ready_ && ready_->Holds(projection, CpuRemapOutput::rgba, key)) {
        return ready_.get();
    }
    const bool buildingThisView =
        builder_.joinable() && projection == buildingProjection_ && key == buildingKey_ && !abandoned_.load();
    if (builder_.joinable() && !buildingThisView) {
        // Its table would draw nothing now; the next build begins once it has stopped.
        abandoned_.store(true);
    }
    if (heldRenders_ < kHeldRendersBeforeBuild || builder_.joinable()) {
        return nullptr;
    }
    building_ = std::make_shared<SphericalCpuRemap>();
    buildingProjection_ = projection;
    buildingKey_ = key;
    abandoned_.store(false);
    try {
        builder_ = std::thread([this, projection, key, table = building_] {
            table->Prepare(projection, CpuRemapOutput::rgba, key, threads_, &abandoned_);
            built_.store(true);
        });
        ++buildsStarted_;
    } catch (const std::system_error&) {
        // No thread for the build: the view stays on GL.
        building_.reset();
    }
    return nullptr;
}

}  // namespace orvelle::runner
