#pragma once

#include <functional>
#include <memory>
#include <thread>

#include "compositor/composition_session.h"
#include "compositor/gpu_composition_session.h"

// The program's composition sessions: on the GPU, with the decoding frame providers and the frame
// step, shown through the application's texture registrar. The registrar is asked for at each
// open because the application makes it after the window's services exist; without one an open
// fails as on a program without the compositor. The GPU's display is prepared on a thread of its
// own from construction, so the first open does not load the driver on the UI thread.

namespace orvelle::channels {
class TextureRegistrar;
}

namespace orvelle::runner {

class ProgramCompositionSessions final : public CompositionSessionFactory {
public:
    using RegistrarLookup = std::function<channels::TextureRegistrar*()>;

    // Empty providers and frame step in `options` get the program's.
    explicit ProgramCompositionSessions(RegistrarLookup textures, GpuCompositionSessionOptions options = {});
    ~ProgramCompositionSessions() override;

    ProgramCompositionSessions(const ProgramCompositionSessions&) = delete;
    ProgramCompositionSessions& operator=(const ProgramCompositionSessions&) = delete;

    std::unique_ptr<CompositionSession> Create(const CompositionSessionRequest& request,
                                               PreviewFailure& failure) override;

private:
    RegistrarLookup textures_;
    GpuCompositionSessionOptions options_;
    std::thread displayPreparation_;
};

}  // namespace orvelle::runner
