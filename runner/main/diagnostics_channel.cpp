/*
 * Connects the diagnostics method channel to native crash capture: the constructor registers one
 * stateless handler, which turns each call into an install, a stop or a "not implemented" reply.
 */
#include "main/diagnostics_channel.h"

#include <string>

#include "main/native_crash_capture.h"
#include "main/strict_utf8.h"

namespace orvelle::runner {

namespace {

// A missing key and a value that is not a string both give an empty text, so `start` still goes
// ahead without them.
std::string textOrEmpty(const channels::EncodableValue& arguments, const char* key) {
    const channels::EncodableValue* value = arguments.find(key);
    const std::string* text = value ? value->getIf<std::string>() : nullptr;
    return text ? *text : std::string();
}

void handleDiagnosticsCall(const channels::MethodCall& call, std::unique_ptr<channels::MethodResult> result) {
    if (call.method == "stop") {
        stopNativeCrashCapture();
        result->success();
        return;
    }
    if (call.method == "start" && call.arguments.getIf<channels::EncodableMap>()) {
        const QString directory = textFromStrictUtf8(textOrEmpty(call.arguments, "directory"));
        const bool installed = installNativeCrashCapture(directory, textOrEmpty(call.arguments, "release"),
                                                         textOrEmpty(call.arguments, "environment"));
        // A failed install is still an answered call: the reply is false, not a channel error.
        result->success(installed);
        return;
    }
    result->notImplemented();
}

}  // namespace

DiagnosticsChannel::DiagnosticsChannel(channels::ChannelMessenger& messenger)
    : channel_(messenger, channels::ChannelSide::native, channelName) {
    channel_.setMethodCallHandler(handleDiagnosticsCall);
}

}  // namespace orvelle::runner
