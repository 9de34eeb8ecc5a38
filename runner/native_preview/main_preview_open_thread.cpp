// The main preview's opens away from the UI thread: a source on a slow disk or a network mount
// can take long to open, and the window must not wait for it.
#include <system_error>
#include <thread>
#include <utility>

#include "native_preview/main_preview_session.h"
#include "native_preview/native_preview_bridge.h"

namespace orvelle::runner {

void MainPreviewSession::SupersedePendingOpen() {
    ++openTicket_;
    viewRenders_.Cancel();
    if (pendingOpenResult_ == nullptr) {
        return;
    }
    pendingOpenResult_.reset();
    // A flat open waiting for its reader holds a texture nobody has seen yet; a 360 open's texture
    // is registered before its readers open and stays for the next open.
    if (mainTextureId_ < 0) {
        mainTexture_.reset();
    }
}

std::function<bool(LensReader&, const std::string&, int32_t)> MainPreviewSession::ReaderOpener() const {
    if (options_.openReader) {
        return options_.openReader;
    }
    return [](LensReader& reader, const std::string& path, int32_t streamIndex) {
        return reader.Open(path, streamIndex);
    };
}

void MainPreviewSession::OpenAwayFromUiThread(NativePreviewBridge& bridge, PendingResult result,
                                              std::function<void()> openReaders, FinishOpen finish) {
    SupersedePendingOpen();
    const int64_t ticket = openTicket_;
    pendingOpenResult_ = std::move(result);
    // Runs on the UI thread; the session, the bridge and the window may all have gone by then.
    NativePreviewBridge::UiTask answer = [target = std::weak_ptr<OpenTarget>(openTarget_), ticket,
                                          finish = std::move(finish)](NativePreviewBridge& uiBridge) {
        const std::shared_ptr<OpenTarget> found = target.lock();
        if (!found || found->session == nullptr || found->session->openTicket_ != ticket) {
            return;
        }
        MainPreviewSession& session = *found->session;
        const PendingResult pending = std::move(session.pendingOpenResult_);
        finish(session, uiBridge, *pending);
    };
    NativePreviewBridge::UiTaskPoster post = bridge.uiTaskPoster();
    try {
        std::thread([openReaders, answer, post] {
            openReaders();
            post(answer);
        }).detach();
    } catch (const std::system_error& error) {
        // Without a thread the open waits here rather than failing.
        Log(std::string("open thread unavailable: ") + error.what());
        openReaders();
        answer(bridge);
    }
}

}  // namespace orvelle::runner
