/*
 * Routes the method calls of the preview channel to the handler slots and brings work from other
 * threads back to the UI thread. A call is matched by name, its arguments are read and mostly
 * checked here, and the slot then borrows the result, owns it, or gets none and null is answered
 * for it. Hover seeks and hover settings go through a mailbox to one worker thread instead. Export
 * progress and retired textures wait in a shared queue, drained by a posted wake-up or a timer.
 * Shutdown undoes this in a fixed order: jobs, worker, previews, timers, queue, channel.
 */
#include "native_preview/native_preview_bridge.h"

#include <QObject>
#include <QTimer>

#include <system_error>
#include <utility>

#include "channels/texture_registrar.h"
#include "channels/ui_thread_poster.h"
#include "native_preview/native_preview_log.h"

namespace orvelle::runner {

namespace {

const channels::EncodableMap& nativePreviewCapabilities() {
    static const channels::EncodableMap capabilities{{"backend", "nativeGpu"},         {"supportsOriginalInsv", true},
                                                     {"supportsLrv", false},           {"supportsHardwareDecode", true},
                                                     {"supportsStabilization", false}, {"prototype", false}};
    return capabilities;
}

// The texts of a method whose arguments must be a map naming an existing source.
struct NativePreviewOpenTexts {
    const char* missingArguments;
    const char* missingFile;
};

// The main open answers a missing file itself, after numbering the call.
constexpr const char* kSphericalOpenMissingArguments = "Native preview requires arguments.";
constexpr NativePreviewOpenTexts kSphericalHoverOpenTexts{"Native spherical hover preview requires arguments.",
                                                          "Native spherical hover preview source does not exist."};
constexpr NativePreviewOpenTexts kFlatOpenTexts{"Native flat preview requires arguments.",
                                                "Native flat preview source does not exist."};
constexpr NativePreviewOpenTexts kFlatHoverOpenTexts{"Native flat hover preview requires arguments.",
                                                     "Native flat hover preview source does not exist."};

bool isNativePreviewArgumentMap(const channels::EncodableValue& arguments) {
    return arguments.getIf<channels::EncodableMap>() != nullptr;
}

// Answers the open's argument errors; true when the open may go on.
bool checkNativePreviewOpenSource(const channels::EncodableValue& arguments, const std::string& sourcePath,
                                  const NativePreviewOpenTexts& texts, channels::MethodResult& result) {
    // Comes first, so a call without a map is answered "missing_args" whatever path was read from
    // it.
    if (!isNativePreviewArgumentMap(arguments)) {
        result.error("missing_args", texts.missingArguments);
        return false;
    }
    if (!SourcePathExists(sourcePath)) {
        result.error("missing_file", texts.missingFile);
        return false;
    }
    // The result is still unanswered here; after false the caller must not answer it again.
    return true;
}

// Runs a UI-thread slot that answers null, or answers "not implemented" without one.
template <typename Slot, typename... Arguments>
void runNativePreviewNullSlot(const Slot& slot, channels::MethodResult& result, NativePreviewBridge& bridge,
                              const Arguments&... arguments) {
    if (!slot) {
        result.notImplemented();
        return;
    }
    slot(bridge, arguments...);
    result.success();
}

// Lends the result for the length of the call: the slot must answer before it returns, because the
// caller destroys the result soon after.
template <typename Slot, typename Arguments>
void runNativePreviewOpenSlot(const Slot& slot, NativePreviewBridge& bridge, const Arguments& arguments,
                              channels::MethodResult& result) {
    if (slot) {
        slot(bridge, arguments, result);
    } else {
        result.notImplemented();
    }
}

// The main preview's opens keep their result until their readers have opened.
template <typename Slot, typename Arguments>
void runNativePreviewPendingOpenSlot(const Slot& slot, NativePreviewBridge& bridge, const Arguments& arguments,
                                     std::unique_ptr<channels::MethodResult> result) {
    if (slot) {
        // Ownership passes to the slot here, so the bridge cannot answer this call any more.
        slot(bridge, arguments, std::move(result));
    } else {
        result->notImplemented();
    }
}

}  // namespace

// How a wake-up reaches the bridge: the posted task holds this token, never the bridge, and finds
// nothing once the bridge is shut down or replaced. Touched on the UI thread only.
struct NativePreviewBridge::DrainTarget {
    NativePreviewBridge* bridge = nullptr;
};

NativePreviewBridge::NativePreviewBridge(const WindowServiceContext& context, NativePreviewBridgeOptions options)
    : options_(std::move(options)),
      uiThread_(context.poster.slot()),
      drainTarget_(std::make_shared<DrainTarget>(DrainTarget{this})),
      timerContext_(std::make_unique<QObject>()) {
    // Filled in before anything reads the clock: the drain and HostSecondsNow call it untested,
    // and calling an empty std::function throws.
    if (!options_.hostSeconds) {
        options_.hostSeconds = HostSeconds;
    }
    // The wake-up holds a poster and not the bridge, because jobs may keep the queue longer than
    // the bridge lives. Each accepted progress event posts one drain; if an earlier drain has
    // already taken the event, the later one finds no progress to send.
    queue_ = std::make_shared<NativePreviewQueue>([post = uiTaskPoster()] {
        post([](NativePreviewBridge& bridge) { bridge.DrainNativePreviewQueue(); });
    });
    channel_ =
        std::make_shared<channels::MethodChannel>(context.messenger, channels::ChannelSide::native, kChannelName);
    // The handler captures a bare `this`, so shutdown has to drop the channel before the bridge is
    // gone.
    channel_->setMethodCallHandler(
        [this](const channels::MethodCall& call, std::unique_ptr<channels::MethodResult> result) {
            HandleNativePreviewCall(call, std::move(result));
        });
    StartHoverWorker();
}

NativePreviewBridge::UiTaskPoster NativePreviewBridge::uiTaskPoster() const {
    // Any thread; it keeps its own reference to the poster's slot, so work that outlives the
    // window posts into a cleared slot rather than into a destroyed poster.
    return [slot = uiThread_, weakTarget = std::weak_ptr<DrainTarget>(drainTarget_)](UiTask task) {
        slot->post([weakTarget, task = std::move(task)] {
            // The lock fails once the bridge is destroyed; a null `bridge` means it has shut down
            // but may still exist. Shutdown runs on this same thread, so it cannot slip in between
            // the test and the call.
            const auto target = weakTarget.lock();
            if (target && target->bridge) {
                task(*target->bridge);
            }
        });
    };
}

NativePreviewBridge::~NativePreviewBridge() {
    // Returns at once if shutDown() has run. Otherwise the worker is joined here, since destroying
    // a joinable std::thread ends the process.
    ShutdownNativePreviewBridge();
}

void NativePreviewBridge::StartHoverWorker() {
    try {
        // std::thread throws std::system_error when it cannot start a thread. hoverWorker_ then
        // stays not joinable, and shutdown skips the join.
        hoverWorker_ = std::thread([this] { RunHoverWorker(); });
    } catch (const std::system_error& error) {
        // Without a worker every "seekHover" is answered false at once.
        NativePreviewLog(std::string("hover worker unavailable: ") + error.what());
        hoverMailbox_.Stop();
    }
}

void NativePreviewBridge::RunHoverWorker() {
    HoverRequest request;
    while (hoverMailbox_.WaitForRequest(request)) {
        if (options_.handlers.serveHoverRequest) {
            options_.handlers.serveHoverRequest(*this, request);
        }
        if (request.seekReply) {
            request.seekReply->success(false);  // ignored when the slot has answered it
        }
        // Lets go of the reply and the rest of the request before the next wait, which could
        // otherwise hold them until another request arrives.
        request = HoverRequest{};
    }
}

void NativePreviewBridge::ShutdownNativePreviewBridge() {
    if (shutDown_) {
        return;
    }
    // Set before any slot runs: a texture that a slot retires during shutdown is then unregistered
    // directly by ReleaseTextureLater, and a nested shutdown call returns at once.
    shutDown_ = true;
    // Jobs first: a stopped job drops its reply and removes what it was writing.
    if (options_.handlers.stopJobs) {
        options_.handlers.stopJobs(*this);
    }
    hoverMailbox_.Stop();
    if (hoverWorker_.joinable()) {
        // Waits for the request being served, so the dispose slots below do not run while
        // serveHoverRequest is still using the hover preview.
        hoverWorker_.join();
    }
    if (options_.handlers.disposeHover) {
        options_.handlers.disposeHover(*this);
    }
    if (options_.handlers.dispose) {
        options_.handlers.dispose(*this);
    }
    timerContext_.reset();  // cancels the release timers
    // Takes the waiting releases whether due or not. The returned vector keeps its references
    // until the loop is over, so each texture outlives its own unregistering.
    for (const PendingTextureRelease& release : queue_->Close()) {
        Unregister(release);
    }
    // A task posted earlier but not yet run now finds a null bridge and is dropped, even while
    // this object still exists.
    drainTarget_->bridge = nullptr;
    // The channel takes back only its own handler: a bridge that replaced this one keeps serving.
    channel_.reset();
}

channels::TextureRegistrar* NativePreviewBridge::textures() const {
    if (options_.textures != nullptr) {
        return options_.textures;
    }
    // May be null, when neither option is set or the lookup has no registrar yet, so callers test
    // it.
    return options_.textureLookup ? options_.textureLookup() : nullptr;
}

void NativePreviewBridge::Unregister(const PendingTextureRelease& release) const {
    if (channels::TextureRegistrar* registrar = textures()) {
        registrar->unregisterTexture(release.textureId);
    }
}

void NativePreviewBridge::RetireTexture(int64_t textureId, std::shared_ptr<PreviewTexture> texture) {
    if (textureId < 0 || textures() == nullptr) {
        return;
    }
    ReleaseTextureLater(textureId, std::move(texture));
}

void NativePreviewBridge::DrainNativePreviewQueue() {
    // channel_ is null once shutdown is over, so a late call must not get past this point.
    if (shutDown_) {
        return;
    }
    // The queue's lock is held only inside TakeDue, so the registrar and channel calls below do
    // not block a thread that is enqueuing.
    NativePreviewQueue::Taken taken = queue_->TakeDue(options_.hostSeconds());
    for (const PendingTextureRelease& release : taken.releases) {
        Unregister(release);
    }
    // Drops the texture references after all the unregistering and before any message is sent.
    taken.releases.clear();
    for (ExportProgressEvent& event : taken.progress) {
        channel_->invokeMethod("exportProgress", channels::EncodableMap{{"outputPath", std::move(event.outputPath)},
                                                                        {"progress", event.progress},
                                                                        {"mode", std::move(event.mode)}});
    }
}

void NativePreviewBridge::ReleaseTextureLater(int64_t textureId, std::shared_ptr<PreviewTexture> texture) {
    if (shutDown_) {
        // With shutdown under way no later drain will come, so the wait is skipped; the due time
        // 0.0 is not read on this path.
        Unregister({textureId, std::move(texture), 0.0});
        return;
    }
    // Retired at host second 10.0, a texture is due at 10.5 and its timer fires at about 10.55.
    // Were the timer to fire before the due time, TakeDue would leave the release waiting for some
    // later drain.
    queue_->EnqueueTextureRelease(
        {textureId, std::move(texture), options_.hostSeconds() + kTextureReleaseDelaySeconds});
    // The context object ties the timer to the bridge: resetting timerContext_ cancels it, so the
    // captured `this` is not used after shutdown.
    QTimer::singleShot(kTextureReleaseTimerMs, timerContext_.get(), [this] { DrainNativePreviewQueue(); });
}

void NativePreviewBridge::HandleNativePreviewCall(const channels::MethodCall& call,
                                                  std::unique_ptr<channels::MethodResult> result) {
    const channels::EncodableValue& arguments = call.arguments;
    const std::string& method = call.method;
    const NativePreviewHandlers& handlers = options_.handlers;
    if (method == "capabilities") {
        result->success(nativePreviewCapabilities());
    } else if (method == "open") {
        // The main open numbers every call, also one for a missing file: its slot checks the file.
        if (!isNativePreviewArgumentMap(arguments)) {
            result->error("missing_args", kSphericalOpenMissingArguments);
        } else {
            runNativePreviewPendingOpenSlot(handlers.open, *this, SphericalOpenArguments::Read(arguments),
                                            std::move(result));
        }
    } else if (method == "openHover") {
        // Read runs before the map check here and in both flat opens, so it has to accept
        // arguments that are not a map; what it returns for them goes unused.
        const SphericalOpenArguments read = SphericalOpenArguments::Read(arguments);
        if (checkNativePreviewOpenSource(arguments, read.sourcePath, kSphericalHoverOpenTexts, *result)) {
            runNativePreviewOpenSlot(handlers.openHover, *this, read, *result);
        }
    } else if (method == "openFlatVideo") {
        const FlatOpenArguments read = FlatOpenArguments::Read(arguments, 960, 540, false);
        if (checkNativePreviewOpenSource(arguments, read.sourcePath, kFlatOpenTexts, *result)) {
            runNativePreviewPendingOpenSlot(handlers.openFlatVideo, *this, read, std::move(result));
        }
    } else if (method == "openFlatHoverVideo") {
        const FlatOpenArguments read = FlatOpenArguments::Read(arguments, 192, 108, true);
        if (checkNativePreviewOpenSource(arguments, read.sourcePath, kFlatHoverOpenTexts, *result)) {
            runNativePreviewOpenSlot(handlers.openFlatHoverVideo, *this, read, *result);
        }
    } else if (method == "setViewport") {
        runNativePreviewNullSlot(handlers.setViewport, *result, *this, ReadViewportMap(arguments));
    } else if (method == "setCalibration") {
        runNativePreviewNullSlot(handlers.setCalibration, *result, *this, ParseCalibration(arguments));
    } else if (method == "setHoverViewport") {
        // Handed to the mailbox without running a slot, so the null answer does not say that a
        // hover frame has used the viewport.
        hoverMailbox_.SetViewport(ReadViewportMap(arguments));
        result->success();
    } else if (method == "setHoverCalibration") {
        hoverMailbox_.SetCalibration(ParseCalibration(arguments));
        result->success();
    } else if (method == "seek") {
        runNativePreviewNullSlot(handlers.seek, *result, *this, SeekArguments::Read(arguments));
    } else if (method == "seekHover") {
        HandleSeekHover(arguments, std::move(result));
    } else if (method == "play") {
        runNativePreviewNullSlot(handlers.play, *result, *this);
    } else if (method == "pause") {
        runNativePreviewNullSlot(handlers.pause, *result, *this);
    } else if (method == "dispose") {
        // Shutdown calls this same slot again, so it must cope with a preview that is already
        // disposed.
        runNativePreviewNullSlot(handlers.dispose, *result, *this);
    } else if (method == "disposeHover") {
        runNativePreviewNullSlot(handlers.disposeHover, *result, *this);
    } else if (method == "exportBaseVideo") {
        HandleExportBaseVideo(arguments, std::move(result));
    } else if (method == "cancelExport") {
        HandleCancelExport(arguments, std::move(result));
    } else if (method == "snapshotStills") {
        HandleSnapshotStills(arguments, std::move(result));
    } else if (method == "debugFrameStats") {
        if (handlers.debugFrameStats) {
            result->success(handlers.debugFrameStats(*this));
        } else {
            result->notImplemented();
        }
    } else {
        result->notImplemented();
    }
}

void NativePreviewBridge::HandleSeekHover(const channels::EncodableValue& arguments,
                                          std::unique_ptr<channels::MethodResult> result) {
    const HoverSeekArguments read = HoverSeekArguments::Read(arguments);
    // The reply travels with the request: serveHoverRequest may answer it on the worker, and
    // RunHoverWorker answers false if it did not.
    hoverMailbox_.PostSeek(read.sourceTimeMs, read.toleranceMs, std::move(result));
}

void NativePreviewBridge::HandleExportBaseVideo(const channels::EncodableValue& arguments,
                                                std::unique_ptr<channels::MethodResult> result) {
    if (!isNativePreviewArgumentMap(arguments)) {
        result->error("missing_export_args", "Native Insta360 export requires arguments.");
        return;
    }
    ExportArguments read = ExportArguments::Read(arguments);
    // Tested before the file, so an empty source path is answered "missing_export_args" and not
    // "missing_source".
    if (read.sourcePath.empty() || read.outputPath.empty()) {
        result->error("missing_export_args", "Native Insta360 export requires sourcePath and outputPath.");
        return;
    }
    if (!SourcePathExists(read.sourcePath)) {
        result->error("missing_source", "Native Insta360 export source does not exist.");
        return;
    }
    if (!options_.handlers.exportBaseVideo) {
        result->notImplemented();
        return;
    }
    // Arguments and result both move into the slot, since an export job may go on after this call
    // has returned.
    options_.handlers.exportBaseVideo(*this, std::move(read), std::move(result));
}

// The export's own reply ends it ("export_cancelled"); this one only says whether an export was
// running there.
void NativePreviewBridge::HandleCancelExport(const channels::EncodableValue& arguments,
                                             std::unique_ptr<channels::MethodResult> result) {
    // Stays null when the arguments are no map, the key is absent or its value is not a string;
    // these cases and an empty string share one error.
    const std::string* outputPath = nullptr;
    if (isNativePreviewArgumentMap(arguments)) {
        const channels::EncodableValue* value = arguments.find("outputPath");
        outputPath = value ? value->getIf<std::string>() : nullptr;
    }
    if (outputPath == nullptr || outputPath->empty()) {
        result->error("missing_export_args", "cancelExport requires outputPath.");
        return;
    }
    if (!options_.handlers.cancelExport) {
        result->notImplemented();
        return;
    }
    // No export running at that path is a plain false, not an error.
    result->success(channels::EncodableValue(options_.handlers.cancelExport(*this, *outputPath)));
}

void NativePreviewBridge::HandleSnapshotStills(const channels::EncodableValue& arguments,
                                               std::unique_ptr<channels::MethodResult> result) {
    if (!isNativePreviewArgumentMap(arguments)) {
        result->error("missing_args", "snapshotStills requires arguments.");
        return;
    }
    StillsArguments read = StillsArguments::Read(arguments);
    // Nothing to render: answered before the source is looked at.
    if (read.frames.empty()) {
        result->success(channels::EncodableMap{{"results", channels::EncodableList{}}});
        return;
    }
    if (!SourcePathExists(read.sourcePath)) {
        result->error("missing_source", "snapshotStills source does not exist.");
        return;
    }
    if (!options_.handlers.snapshotStills) {
        result->notImplemented();
        return;
    }
    options_.handlers.snapshotStills(*this, std::move(read), std::move(result));
}

std::unique_ptr<NativePreviewBridge> RegisterNativePreviewChannel(const WindowServiceContext& context,
                                                                  NativePreviewBridgeOptions options) {
    // The constructor opens the channel and starts the worker, so the bridge is already serving
    // when the caller receives it.
    return std::make_unique<NativePreviewBridge>(context, std::move(options));
}

}  // namespace orvelle::runner
