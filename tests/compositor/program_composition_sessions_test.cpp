// The program's composition preview: without the application's texture registrar an open is
// unavailable; once the registrar exists the same preview opens a GPU session shown through it.
#include <gtest/gtest.h>

#include <QObject>

#include <memory>
#include <string>

#include "channels/texture_registrar.h"
#include "compositor/composition_preview.h"
#include "runner/application_side.h"
#include "support/event_loop.h"
#include "support/test_folders.h"

namespace orvelle::runner {
namespace {

using channels::EncodableMap;
using channels::EncodableValue;

TEST(ProgramCompositionSessions, OpensOnTheGpuOnceTheApplicationHasItsRegistrar) {
    const orvelle::testing::ScopedUserFolders folders;
    QObject uiContext;
    orvelle::testing::ApplicationSide application{&uiContext, CompositionPreview::channelName};
    channels::TextureRegistrar registrar(application.poster);
    channels::TextureRegistrar* available = nullptr;
    const std::unique_ptr<WindowService> service = makeCompositionPreview(
        WindowServiceContext{application.messenger, application.poster, [&available] { return available; }});
    const std::string plan = R"({"revision":1,"timelineEndUs":1000000,"sources":[],"segments":[]})";

    channels::MethodReply reply = application.call("open", EncodableMap{{"planJson", plan}});
    EXPECT_EQ(reply.kind, channels::MethodReply::Kind::error);
    EXPECT_EQ(reply.errorCode, "compositor_unavailable");

    available = &registrar;
    reply = application.call(
        "open", EncodableMap{{"planJson", plan}, {"outputWidth", int32_t{64}}, {"outputHeight", int32_t{36}}});
    ASSERT_EQ(reply.kind, channels::MethodReply::Kind::success);
    const auto& opened = std::get<EncodableMap>(reply.value);
    const int64_t textureId = std::get<int64_t>(opened.at("textureId"));
    EXPECT_TRUE(registrar.isRegistered(textureId));
    // The frame step draws the empty plan's gap: opaque black through the registrar.
    EXPECT_TRUE(orvelle::testing::waitUntil([&] { return registrar.newestFrame(textureId) != nullptr; }));
    service->shutDown();
    EXPECT_FALSE(registrar.isRegistered(textureId));
}

}  // namespace
}  // namespace orvelle::runner
