/*
 * Creates GPU composition sessions, filling in providers and a frame step where the options have
 * none. Construction starts a thread that prepares the display, and destruction waits for it.
 * Create looks up the registrar on each call and passes it on with a copy of the options; without
 * a registrar the unavailable factory answers instead.
 */
#include "compositor/program_composition_sessions.h"

#include <system_error>
#include <utility>

#include "compositor/compose_frame.h"
#include "compositor/decoding_frame_providers.h"
#include "compositor/frame_dump.h"
#include "gpu/egl_device.h"

namespace orvelle::runner {

ProgramCompositionSessions::ProgramCompositionSessions(RegistrarLookup textures, GpuCompositionSessionOptions options)
    : textures_(std::move(textures)), options_(std::move(options)) {
    if (!options_.providers) {
        options_.providers = std::make_shared<DecodingFrameProviders>(options_.log);
    }
    try {
        displayPreparation_ = std::thread([] { gpu::PrepareSurfacelessDisplay(); });
    } catch (const std::system_error&) {
        // Without the thread the first open initialises the display itself.
    }
}

ProgramCompositionSessions::~ProgramCompositionSessions() {
    // Destroying a std::thread that is still joinable terminates the program. It is not joinable
    // if it never started.
    if (displayPreparation_.joinable()) {
        displayPreparation_.join();
    }
}

std::unique_ptr<CompositionSession> ProgramCompositionSessions::Create(const CompositionSessionRequest& request,
                                                                       PreviewFailure& failure) {
    channels::TextureRegistrar* registrar = textures_ ? textures_() : nullptr;
    if (registrar == nullptr) {
        return UnavailableCompositionSessionFactory().Create(request, failure);
    }
    // A copy, so the step made below is not stored in options_ and the next session gets its own.
    GpuCompositionSessionOptions options = options_;
    if (!options.frameStep) {
        // Each session keeps its own frame-step state.
        ComposeFrameHooks hooks;
        hooks.serviceFrameDump = ServiceFrameDump;
        options.frameStep = MakeComposeFrameStep(std::move(hooks));
    }
    return GpuCompositionSessionFactory(*registrar, std::move(options)).Create(request, failure);
}

}  // namespace orvelle::runner
