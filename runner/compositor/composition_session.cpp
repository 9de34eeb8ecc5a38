/*
 * Refuses every session request: the failure is filled in before null is returned, so the caller
 * can report the step and result code without a session object.
 */
#include "compositor/composition_session.h"

#include "media/native_log.h"

namespace orvelle::runner {

std::unique_ptr<CompositionSession> UnavailableCompositionSessionFactory::Create(const CompositionSessionRequest&,
                                                                                 PreviewFailure& failure) {
    failure.stage = "createDevice";
    failure.hresult = kHResultNotImplemented;
    CompositionLog("session: EGL display or OpenGL ES context unavailable " + HResultText(failure.hresult));
    return nullptr;
}

}  // namespace orvelle::runner
