/*
 * Passes one rendered picture from the render thread to a waiting caller, and writes RGBA pixels
 * to disk as a PNG. The caller raises a request flag and sleeps on a condition variable; the
 * render thread fills the shared pixels and sets the done flag, all under the state's mutex.
 */
#include "compositor/frame_dump.h"

#include <QFile>
#include <QImage>
#include <QString>

#include <cstddef>
#include <cstdio>

#include "compositor/composition_output_texture.h"
#include "compositor/gpu_composition_session.h"

namespace orvelle::runner {

std::optional<FrameDumpPicture> RequestFrameDump(FrameDumpState& state, int32_t width, int32_t height,
                                                 std::chrono::milliseconds timeout) {
    std::unique_lock lock(state.mutex);
    state.dumpRequested = true;
    state.dumpDone = false;
    state.dumpSucceeded = false;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // Waiting gives up the mutex so the render thread can serve the request; the predicate ignores
    // wakes that come without a finished dump.
    if (!state.done.wait_until(lock, deadline, [&state] { return state.dumpDone; })) {
        state.dumpRequested = false;
        return std::nullopt;
    }
    if (!state.dumpSucceeded) {
        return std::nullopt;
    }
    return FrameDumpPicture{state.dumpPixels, width, height};
}

void ServiceFrameDump(GpuCompositionSession& session) {
    FrameDumpState& state = session.frameDump();
    {
        const std::lock_guard lock(state.mutex);
        if (!state.dumpRequested) {
            return;
        }
        state.dumpRequested = false;
        // Filled with the mutex held, so the waiter cannot copy a half-written picture.
        state.dumpSucceeded = session.output().ReadOutputPixels(state.dumpPixels);
        state.dumpDone = true;
    }
    state.done.notify_all();
}

bool WritePngFile(const std::string& path, const std::vector<uint8_t>& rgba, int32_t width, int32_t height) {
    if (path.empty() || width <= 0 || height <= 0 ||
        rgba.size() < static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4) {
        return false;
    }
    const QString target = QString::fromStdString(path);
    const QString partial = target + QStringLiteral(".tmp");
    // QImage wraps these bytes without copying them. The row length is explicit: a width of 1920
    // gives 7680 bytes.
    const QImage image(rgba.data(), width, height, static_cast<qsizetype>(width) * 4, QImage::Format_RGBA8888);
    if (!image.save(partial, "PNG")) {
        QFile::remove(partial);
        return false;
    }
    // rename(2) replaces the target in one step; QFile::rename refuses an existing target.
    if (std::rename(QFile::encodeName(partial).constData(), QFile::encodeName(target).constData()) != 0) {
        QFile::remove(partial);
        return false;
    }
    return true;
}

}  // namespace orvelle::runner
