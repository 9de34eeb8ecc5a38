#pragma once

#include <memory>

#include "compositor/composition_plan_model.h"

// The session's view of the frame providers: one per plan source, made by a factory the program
// hands in and shut down by the session when its source leaves the plan, changes file, or the
// session ends. The decoding providers fill these in; the session only makes and stops them.

namespace orvelle::runner {

class FrameProvider {
public:
    virtual ~FrameProvider() = default;
    // Stops the provider's work for good; called once, without the session mutex.
    virtual void shutdown() = 0;
};

using FrameProviderPtr = std::shared_ptr<FrameProvider>;

class FrameProviderFactory {
public:
    virtual ~FrameProviderFactory() = default;
    // Called on the UI thread without the session mutex; null leaves the source without one.
    virtual FrameProviderPtr Create(const PlanSource& source) = 0;
};

}  // namespace orvelle::runner
