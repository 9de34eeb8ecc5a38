#pragma once

#include <string>

#include <QFuture>

#include "channels/encodable_value.h"
#include "channels/method_call.h"

namespace orvelle::channels {

class MethodChannel;

// Calls `method` on the other side of `channel` and hands back its reply as a future that settles
// on the UI thread: the success value, or a failure of
// - ChannelError for an error reply (its code, message and details),
// - MissingChannelHandler when no handler is registered or the method is not implemented,
// - ChannelSendRefused when the UI thread takes no more work (the future has failed on return).
QFuture<EncodableValue> invokeMethodForReply(MethodChannel& channel, const std::string& method,
                                             EncodableValue arguments = EncodableValue());

// The failure a reply stands for, or null for a success.
std::exception_ptr replyFailure(const MethodReply& reply, const std::string& channel, const std::string& method);

}  // namespace orvelle::channels
