#pragma once

#include <gtest/gtest.h>

#include <QFuture>

#include <chrono>
#include <memory>

#include "analytics/model/desktop_analytics.h"
#include "main/model/http_client_factory.h"
#include "state/model/studio_state.h"
#include "support/event_loop.h"
#include "support/test_folders.h"

namespace orvelle::testing {

// A studio state over initialised analytics that send nowhere: what the export code reports its
// status and events to.
class ExportStudioTest : public ::testing::Test {
protected:
    ExportStudioTest() {
        using namespace std::chrono_literals;
        environment_.set("ORVELLE_API_BASE_URL", QStringLiteral("http://127.0.0.1:9"));
        DesktopAnalyticsOptions options;
        options.flushDelay = 60s;
        analytics_ = std::make_unique<DesktopAnalytics>(clients_, options);
        const QFuture<void> done = analytics_->initialize();
        EXPECT_TRUE(waitUntil([&] { return done.isFinished(); }));
        studio_ = std::make_unique<StudioState>(*analytics_);
    }

    ScopedUserFolders folders_;
    ScopedEnvironment environment_;
    HttpClientFactory clients_{QString()};
    std::unique_ptr<DesktopAnalytics> analytics_;
    std::unique_ptr<StudioState> studio_;
};

}  // namespace orvelle::testing
