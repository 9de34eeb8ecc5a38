// The 360 bridge's lens reader: a file of the input's bytes opened, then read at times a preview
// asks for (forward, backward, past the end, not finite) in both configurations; every frame must
// have the size the reader promised.
#include <QFile>

#include <dlfcn.h>
#include <link.h>

#include <limits>
#include <memory>
#include <string_view>

#include "fuzz_support.h"
#include "gpu/egl_device.h"
#include "media/video_source_reader.h"
#include "native_preview/lens_reader.h"

using namespace orvelle;

namespace {

// Keeps the GL driver's libraries mapped until the process ends. The driver keeps a one-off
// allocation from eglInitialize; unloaded at exit, its frames could not be named, and the leak
// check could not tell it from one of ours (fuzz/lsan.supp names the driver).
int pinLoadedDriver(struct dl_phdr_info* info, size_t, void*) {
    const std::string_view name = info->dlpi_name != nullptr ? info->dlpi_name : "";
    if (name.find("mesa") != std::string_view::npos || name.find("_dri") != std::string_view::npos ||
        name.find("gallium") != std::string_view::npos || name.find("libGLdispatch") != std::string_view::npos) {
        dlopen(info->dlpi_name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
    }
    return 0;
}

// A GPU reader only needs a device to exist; one for the whole run, or none without EGL.
std::shared_ptr<runner::gpu::EglDevice> lensFuzzDevice() {
    static const std::shared_ptr<runner::gpu::EglDevice> device = [] {
        int32_t result = 0;
        std::shared_ptr<runner::gpu::EglDevice> made(runner::gpu::EglDevice::Create(result));
        dl_iterate_phdr(pinLoadedDriver, nullptr);
        return made;
    }();
    return device;
}

const double kLensFuzzTargets[] = {0.0, 40.0, 900.0, 100.0, -5.0, 1e12, std::numeric_limits<double>::quiet_NaN(), 20.0};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString path = fuzz::scratchFolder() + QStringLiteral("/lens.mp4");
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            return 0;
        }
        file.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
    }
    runner::LensReader gpu(lensFuzzDevice());
    if (gpu.Open(path.toStdString(), 0) && gpu.usesGpu()) {
        runner::LensGpuFrame frame;
        for (const double target : kLensFuzzTargets) {
            if (gpu.ReadGpuFrameAt(target, frame, true, true, 1.0, false) && !frame.empty()) {
                const runner::Nv12Picture& picture = *frame.texture;
                if (picture.width != gpu.outputWidth() || picture.height != gpu.outputHeight() ||
                    picture.luma.size() != static_cast<size_t>(picture.width) * static_cast<size_t>(picture.height)) {
                    fuzz::propertyFailed("a GPU frame does not have the reader's size",
                                         std::to_string(gpu.outputWidth()) + "x" + std::to_string(gpu.outputHeight()),
                                         std::to_string(picture.width) + "x" + std::to_string(picture.height));
                }
            }
        }
    }
    runner::LensReader cpu;
    if (cpu.OpenWithMode(path.toStdString(), 0, false)) {
        runner::CpuFrame frame;
        for (const double target : kLensFuzzTargets) {
            if (cpu.ReadCpuFrameAt(target, frame, true) &&
                frame.pixels.size() != static_cast<size_t>(frame.stride) * static_cast<size_t>(frame.height)) {
                fuzz::propertyFailed("a CPU frame does not have the reader's size",
                                     std::to_string(frame.stride) + "x" + std::to_string(frame.height),
                                     std::to_string(frame.pixels.size()));
            }
        }
    }
    return 0;
}
