#pragma once

#include <functional>
#include <string_view>

#include "compositor/frame_provider.h"

// The program's provider factory: a decoding provider for each source whose file can be read (the
// 360 kinds through their projection), a placeholder for the rest.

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
