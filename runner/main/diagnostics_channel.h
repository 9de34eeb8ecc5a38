#pragma once

#include <memory>

#include "channels/method_channel.h"

namespace orvelle::runner {

// The native side of "orvelle/diagnostics": the application switches native crash capture on
// with `start` ({directory, release, environment}, each an optional text; the reply is true when
// capture is installed) and off with `stop`. Anything else, or `start` without a map, is not
// implemented.
//
// UI thread only. The handler is removed when the object is destroyed; capture itself stays as
// the application last set it.
class DiagnosticsChannel {
public:
    static constexpr const char* channelName = "orvelle/diagnostics";

    explicit DiagnosticsChannel(channels::ChannelMessenger& messenger);

private:
    channels::MethodChannel channel_;
};

}  // namespace orvelle::runner
