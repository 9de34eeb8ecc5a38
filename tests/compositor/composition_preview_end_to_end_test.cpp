// The application's client of "orvelle/composition_preview" against the program's own end of it,
// over one messenger: what the preview controller asks reaches the compositor's handler, and the
// compositor's answers come back as the controller's state and reported failures.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "channels/channel_error.h"
#include "compositor/composition_preview.h"
#include "core/shared_list.h"
#include "preview/model/method_channel_preview_composition_backend.h"
#include "preview/model/preview_composition_controller.h"
#include "state/model/project_state.h"
#include "support/process_support.h"
#include "support/scripted_native_channel.h"
#include "support/test_folders.h"
#include "support/timeline_builders.h"

using namespace orvelle;
using orvelle::testing::awaitFuture;

namespace {

struct CompositionPreviewEndToEnd : ::testing::Test {
    // The native log of the failed opens goes to a folder of the test's own.
    const orvelle::testing::ScopedUserFolders folders;
    orvelle::testing::TestMessenger channels;
    std::unique_ptr<runner::WindowService> compositor;

    void SetUp() override {
        // The window's own factory: on this build every session fails at the device step.
        compositor = runner::makeCompositionPreview(runner::WindowServiceContext{channels.messenger, channels.poster});
    }
    void TearDown() override { compositor->shutDown(); }
};

// The error a future failed with, or nothing when it succeeded.
template <typename T>
std::optional<channels::ChannelError> channelErrorOf(QFuture<T> future) {
    try {
        awaitFuture(future);
    } catch (const channels::ChannelError& error) {
        return error;
    }
    return std::nullopt;
}

}  // namespace

TEST_F(CompositionPreviewEndToEnd, TheTypedClientReadsTheCompositorsReplies) {
    MethodChannelPreviewCompositionBackend backend(channels.messenger);
    const CompositionPreviewCapabilities capabilities = awaitFuture(backend.capabilities());
    EXPECT_TRUE(capabilities.available);
    EXPECT_TRUE(capabilities.supportsFlat);

    const std::optional<channels::ChannelError> badPlan = channelErrorOf(backend.open(std::string("{\"segments\":["), 720));
    ASSERT_TRUE(badPlan);
    EXPECT_EQ(badPlan->code(), "bad_plan");
    EXPECT_STREQ(badPlan->what(), "Invalid composition plan");

    const std::optional<channels::ChannelError> unavailable =
        channelErrorOf(backend.open(std::string(R"({"revision":1,"sources":[],"segments":[]})"), 720));
    ASSERT_TRUE(unavailable);
    EXPECT_EQ(unavailable->code(), "compositor_unavailable");
    ASSERT_TRUE(unavailable->details());
    EXPECT_EQ(*unavailable->details(),
              channels::EncodableValue(channels::EncodableMap{{"native_preview_stage", "createDevice"},
                                                              {"native_hresult", int64_t{-2147467263}}}));

    // Without a session the transport reaches the handler and is answered, not left hanging.
    EXPECT_TRUE(channelErrorOf(backend.updatePlan(R"({"revision":2})")).has_value());
    awaitFuture(backend.dispose());
}

TEST_F(CompositionPreviewEndToEnd, TheControllerTurnsAnUnavailableCompositorIntoAReportedFallback) {
    orvelle::testing::RecordingCrashReporting reporting;
    ProjectState project{nullptr};
    Project opened;
    opened.projectId = "project-1";
    opened.assets = makeSharedList<MediaAsset::Ptr>({orvelle::testing::mediaAsset("asset-1", 1920, 1080)});
    opened.timeline = orvelle::testing::timelineOf({orvelle::testing::videoClip("c1", 0, 4000)});
    project.loadProject(opened);
    PreviewCompositionController controller(channels.messenger, reporting);

    awaitFuture(controller.runSync(project));
    EXPECT_TRUE(controller.capabilitiesChecked());
    EXPECT_FALSE(controller.compositorAvailable());
    EXPECT_FALSE(controller.session());
    ASSERT_EQ(reporting.reports.size(), 1u);
    EXPECT_EQ(reporting.reports[0].contextTags.at("preview_stage"), PreviewCompositionController::kStageOpen);
    EXPECT_EQ(reporting.reports[0].contextTags.at("preview_fallback"), "legacy_selected");
    try {
        std::rethrow_exception(reporting.reports[0].error);
    } catch (const channels::ChannelError& error) {
        EXPECT_EQ(error.code(), "compositor_unavailable");
    } catch (...) {
        ADD_FAILURE() << "the report does not carry the compositor's error";
    }

    // Inactive for good: a later edit opens nothing and reports nothing more.
    project.applyTimeline(orvelle::testing::timelineOf({orvelle::testing::videoClip("c1", 300, 4000)}));
    awaitFuture(controller.runSync(project));
    EXPECT_EQ(reporting.reports.size(), 1u);
    EXPECT_FALSE(controller.session());
    controller.dispose();
}
