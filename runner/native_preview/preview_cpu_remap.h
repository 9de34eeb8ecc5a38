#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>

#include "native_preview/spherical_cpu_remap.h"

// A preview's 360 view drawn by the CPU on a software rasteriser, where the GL pass is the
// rasteriser's general sampling code on the CPU as well (tens of milliseconds a frame at 960 x 540)
// and a remap from a kept table a few. The table costs far more than a frame to build, so a view is
// drawn on GL until it has held for two renders; then the table is built on a thread of its own
// while GL goes on drawing, and every later render of that view reads it. A moving view (a drag)
// never waits for a table, and a build whose view is left before it is done stops, leaving the
// cores to the draws of the views that followed. Owned by one PreviewTexture, called under its lock.

namespace orvelle::runner {

class PreviewCpuRemap {
public:
    explicit PreviewCpuRemap(int threads);
    // Waits for a table still being built.
    ~PreviewCpuRemap();

    PreviewCpuRemap(const PreviewCpuRemap&) = delete;
    PreviewCpuRemap& operator=(const PreviewCpuRemap&) = delete;

    // The remap holding `key`'s RGBA view of `projection`, or null: the caller draws on GL. Counts
    // the renders the view has held (those the table draws among them) and starts the table's build
    // once it has held for two; a build of another view is abandoned.
    const SphericalCpuRemap* For(CpuRemapProjection projection, const DualLensMapKey& key);
    int threads() const { return threads_; }
    // Tables whose build has begun, and whether one is being built (tests).
    int64_t buildsStarted() const { return buildsStarted_; }
    bool building() const { return builder_.joinable() && !built_.load(); }

private:
    void CollectBuild();

    const int threads_;
    std::shared_ptr<SphericalCpuRemap> ready_;
    std::shared_ptr<SphericalCpuRemap> building_;
    std::thread builder_;
    std::atomic<bool> built_{false};
    // Set when the view being built is left: the build stops at its next chunk of rows.
    std::atomic<bool> abandoned_{false};
    CpuRemapProjection buildingProjection_ = CpuRemapProjection::dualLens;
    DualLensMapKey buildingKey_;
    int64_t buildsStarted_ = 0;
    CpuRemapProjection lastProjection_ = CpuRemapProjection::dualLens;
    DualLensMapKey lastKey_;
    int32_t heldRenders_ = 0;
};

}  // namespace orvelle::runner
