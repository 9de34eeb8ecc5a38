// The account panel's update on one notification of each model it follows: the sign-in, the
// crash reporting state and usage analytics, each followed by the repaint of what it changed, as
// a person sees it; and the sign-in's error changing its text and height each time. The panel is
// open signed out with text typed in the form, as while a sign-in runs. Goal: under 4 ms an update.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <memory>
#include <stdexcept>

#include "account/model/account_panel_state.h"
#include "account/model/billing_state.h"
#include "account/model/billing_session_store.h"
#include "account/view/account_panel.h"
#include "account/view/login_card.h"
#include "bench_user_session.h"
#include "diagnostics/model/crash_reporting.h"
#include "main/model/web_service_billing_http.h"
#include "painter_bench_main.h"
#include "state/model/studio_state.h"
#include "theme/paint/studio_theme.h"

using namespace orvelle;

namespace {

constexpr double kUpdateGoalMs = 4.0;

template <typename T>
void waitFor(const QFuture<T>& future) {
    while (!future.isFinished()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
}

class AccountPanelWorld {
public:
    AccountPanelWorld() {
        useBenchUserFolders(folder_);
        analytics_ = holdingBenchAnalytics(clients_);
        waitFor(analytics_->initialize());
        studio_ = std::make_unique<StudioState>(*analytics_);
        BillingStateOptions options;
        options.store = std::make_unique<FileBillingSessionStore>(defaultBillingSessionFile());
        billing_ = std::make_unique<BillingState>(*analytics_, http_, std::move(options));
        waitFor(billing_->restored());
        host_ = std::make_unique<QWidget>();
        host_->setPalette(theme::studioPalette());
        host_->setStyleSheet(theme::studioStyleSheet());
        auto* layout = new QVBoxLayout(host_.get());
        layout->setContentsMargins(0, 0, 0, 0);
        panel_ = new AccountPanel({studio_.get(), billing_.get(), &reporting_, analytics_.get(),
                                   QCoreApplication::applicationDirPath() + QStringLiteral("/../bin/data")},
                                  host_.get());
        layout->addWidget(panel_);
        host_->resize(AccountPanel::kWidth, 980);
        host_->show();
        panel_->state().setEmail(QStringLiteral("rider@example.com"));
        panel_->state().setPassword(QStringLiteral("secret"));
        QApplication::processEvents();
        // The setup the figure stands for: the login form shown with what was typed.
        if (!panel_->loginCard()->isVisible() || panel_->loginCard()->emailField()->text() != "rider@example.com") {
            throw std::runtime_error("the account panel does not show the filled login form");
        }
    }
    ~AccountPanelWorld() {
        host_.reset();
        billing_->dispose();
    }

    AccountPanel& panel() { return *panel_; }
    BillingState& billing() { return *billing_; }
    CrashReporting& reporting() { return reporting_; }
    DesktopAnalytics& analytics() { return *analytics_; }

private:
    QTemporaryDir folder_;
    HttpClientFactory clients_{QString()};
    WebServiceBillingHttp http_{clients_};
    std::unique_ptr<DesktopAnalytics> analytics_;
    std::unique_ptr<StudioState> studio_;
    CrashReporting reporting_;
    std::unique_ptr<BillingState> billing_;
    std::unique_ptr<QWidget> host_;
    AccountPanel* panel_ = nullptr;
};

void runUpdates(benchmark::State& state, AccountPanelWorld& world, const std::function<void()>& notify) {
    for (auto _ : state) {
        notify();
        // What the update marked dirty is painted (Qt repaints only those regions), as on screen.
        QApplication::processEvents();
    }
    if (world.panel().loginCard()->emailField()->text() != QStringLiteral("rider@example.com")) {
        throw std::runtime_error("an update lost the typed address");
    }
    state.counters["goal_us"] = kUpdateGoalMs * 1000.0;
}

void signInNotifies(benchmark::State& state) {
    AccountPanelWorld world;
    // A notification that leaves the shown texts as they were (a busy flag that turned back, a
    // renewal): the panel reads the sign-in again and changes nothing on screen.
    runUpdates(state, world, [&] { emit world.billing().changed(); });
}
BENCHMARK(signInNotifies)->Unit(benchmark::kMicrosecond);

void signInErrorChanges(benchmark::State& state) {
    AccountPanelWorld world;
    // The worst case: each notification carries another error text of another height, so the
    // column is laid out again and everything below the error box moves and is painted again.
    bool pathError = false;
    runUpdates(state, world, [&] {
        pathError = !pathError;
        world.billing().openWebPath(pathError ? QStringLiteral("no-slash") : QStringLiteral("/login"));
    });
}
BENCHMARK(signInErrorChanges)->Unit(benchmark::kMicrosecond);

void crashReportingNotifies(benchmark::State& state) {
    AccountPanelWorld world;
    runUpdates(state, world, [&] { emit world.reporting().changed(); });
}
BENCHMARK(crashReportingNotifies)->Unit(benchmark::kMicrosecond);

void analyticsNotifies(benchmark::State& state) {
    AccountPanelWorld world;
    runUpdates(state, world, [&] { emit world.analytics().changed(); });
}
BENCHMARK(analyticsNotifies)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    return runPainterBenchmarks<QApplication>(argc, argv);
}
