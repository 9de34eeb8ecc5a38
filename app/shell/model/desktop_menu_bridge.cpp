/*
 * Turns calls from the menu channel into an update check or a request posted to the menu state,
 * and sends message box requests the other way. install() connects the channel to onMethodCall(),
 * which lets handle() start the operation and then maps the outcome to one answer: success when
 * the future has finished, not implemented when handle() throws UnhandledMenuMethod.
 * showNativeDialog() works without install(), since it only sends and waits for the reply.
 */
#include "shell/model/desktop_menu_bridge.h"

#include <QFutureWatcher>
#include <QLoggingCategory>
#include <QPromise>

#include "core/json_read.h"
#include "state/model/app_menu_state.h"

namespace orvelle {

namespace {

Q_LOGGING_CATEGORY(menuLog, "orvelle.menu")

constexpr std::string_view kCheckForUpdates = "checkForUpdates";

}  // namespace

UnhandledMenuMethod::UnhandledMenuMethod(const std::string& method)
    : std::runtime_error("Unhandled menu method: " + method) {}

DesktopMenuBridge::DesktopMenuBridge(channels::ChannelMessenger& messenger, AppMenuState& menu,
                                     CheckForUpdates checkForUpdates, QObject* parent)
    : QObject(parent),
      messenger_(messenger),
      channel_(messenger, channels::ChannelSide::application, kChannelName),
      menu_(menu),
      checkForUpdates_(std::move(checkForUpdates)) {}

DesktopMenuBridge::~DesktopMenuBridge() = default;

bool DesktopMenuBridge::install() {
    // The flag covers a second install of this bridge, the messenger query a handler that
    // something else put on the same channel.
    if (installed_ || messenger_.hasHandler(channels::ChannelSide::application, kChannelName)) {
        return false;
    }
    installed_ = true;
    channel_.setMethodCallHandler(
        [this](const channels::MethodCall& call, std::unique_ptr<channels::MethodResult> result) {
            onMethodCall(call, std::move(result));
        });
    return true;
}

QFuture<void> DesktopMenuBridge::handle(const channels::MethodCall& call) {
    if (call.method == kCheckForUpdates) {
        // Without a callback the check counts as already finished, so the caller gets a success
        // and not an unknown method.
        return checkForUpdates_ ? checkForUpdates_() : QtFuture::makeReadyFuture();
    }
    // The project commands share their names with the actions they post.
    for (std::size_t index = 0; index < appMenuActionNames.size(); ++index) {
        // The position in the name table is cast straight to the enum, so both must keep the same
        // order: a match at index 1 posts the action whose value is 1.
        if (call.method == appMenuActionNames[index]) {
            menu_.request(static_cast<AppMenuAction>(index));
            return QtFuture::makeReadyFuture();
        }
    }
    throw UnhandledMenuMethod(call.method);
}

void DesktopMenuBridge::onMethodCall(const channels::MethodCall& call, std::unique_ptr<channels::MethodResult> result) {
    QFuture<void> done;
    try {
        done = handle(call);
    } catch (const UnhandledMenuMethod& failure) {
        qCWarning(menuLog) << failure.what();
        result->notImplemented();
        return;
    }
    if (done.isFinished()) {
        result->success();
        return;
    }
    // A long update check must not hold up other calls: answer when it ends, however it ends.
    auto* watcher = new QFutureWatcher<void>(this);
    std::shared_ptr<channels::MethodResult> pending(std::move(result));
    connect(watcher, &QFutureWatcher<void>::finished, this, [watcher, pending] {
        pending->success();
        watcher->deleteLater();
    });
    // Set only after the connection is made, so a future that finishes in between still reaches
    // the lambda.
    watcher->setFuture(done);
}

QFuture<void> DesktopMenuBridge::showNativeDialog(const QString& message, const QString& title) {
    auto promise = std::make_shared<QPromise<void>>();
    QFuture<void> future = promise->future();
    promise->start();
    channels::EncodableMap arguments{{"title", title.toStdString()}, {"message", message.toStdString()}};
    // The callback holds its own share of the promise, which must outlive this function:
    // destroying an unfinished promise would cancel the future.
    const bool sent = channel_.invokeMethod("showNativeDialog", std::move(arguments),
                                            [promise](const channels::MethodReply&) { promise->finish(); });
    // No reply will follow a call that was not sent, so the future is finished here or its caller
    // would wait forever.
    if (!sent) {
        promise->finish();
    }
    return future;
}

}  // namespace orvelle
