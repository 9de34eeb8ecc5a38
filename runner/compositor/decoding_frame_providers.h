#pragma once

#include <functional>
#include <string_view>

#include "compositor/frame_provider.h"

// The program's provider factory: a decoding provider for each source whose file can be read, a
// placeholder for the rest. The 360 kinds are placeholders until their provider exists.

namespace orvelle::runner {

class DecodingFrameProviders final : public FrameProviderFactory {
public:
    // An empty log is CompositionLog.
    explicit DecodingFrameProviders(std::function<void(std::string_view)> log = {});

    FrameProviderPtr Create(int32_t sessionId, const PlanSource& source) override;

private:
    std::function<void(std::string_view)> log_;
};

}  // namespace orvelle::runner
