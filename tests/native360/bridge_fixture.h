#pragma once

#include <gtest/gtest.h>

#include <QFile>
#include <QObject>

#include <memory>
#include <string>

#include "channels/texture_registrar.h"
#include "native_preview/native_preview_bridge.h"
#include "runner/application_side.h"
#include "support/test_folders.h"

namespace orvelle::testing {

// The real bridge behind the real messenger, with the application's end of its channel; `source`
// is a file that exists. Each test fills `handlers` and calls build().
struct NativeBridgeFixture : ::testing::Test {
    TempFolder folder;
    std::string source = folder.stdPath(QStringLiteral("VID_front.insv"));
    QObject uiContext;
    std::unique_ptr<ApplicationSide> application =
        std::make_unique<ApplicationSide>(&uiContext, runner::NativePreviewBridge::kChannelName);
    channels::TextureRegistrar textures{application->poster};
    double hostSeconds = 100.0;
    runner::NativePreviewHandlers handlers;
    std::unique_ptr<runner::NativePreviewBridge> bridge;

    NativeBridgeFixture() { QFile(QString::fromStdString(source)).open(QIODevice::WriteOnly); }

    void build() {
        runner::NativePreviewBridgeOptions options;
        options.handlers = handlers;
        options.textures = &textures;
        options.hostSeconds = [this] { return hostSeconds; };
        bridge = runner::RegisterNativePreviewChannel({application->messenger, application->poster}, std::move(options));
    }

    channels::MethodReply call(const std::string& method, channels::EncodableValue arguments = {}) {
        return application->call(method, std::move(arguments));
    }
};

}  // namespace orvelle::testing
