#pragma once

#include <functional>
#include <memory>

namespace orvelle::channels {
class ChannelMessenger;
class TextureRegistrar;
class UiThreadPoster;
}  // namespace orvelle::channels

namespace orvelle::runner {

// A native service that lives exactly as long as the main window: the composition preview and
// the 360 preview bridge. Each opens its own channel on the messenger and hands work from its
// threads to the UI thread only through the poster, which the window clears before it shuts any
// service down.
class WindowService {
public:
    virtual ~WindowService() = default;

    // Stops the service's threads and waits for them. Called once, on the UI thread, during the
    // window's teardown and before the service is destroyed; the poster is already cleared.
    virtual void shutDown() = 0;
};

// What the window gives a service when it creates it. Both outlive the service.
struct WindowServiceContext {
    channels::ChannelMessenger& messenger;
    channels::UiThreadPoster& poster;
    // The application's texture registrar once it has one (null before, and always when empty).
    // It outlives every service.
    std::function<channels::TextureRegistrar*()> textures;
};

// Creates a service for the window; an empty factory, or one that returns nothing, leaves the
// window without that service.
using WindowServiceFactory = std::function<std::unique_ptr<WindowService>(const WindowServiceContext&)>;

// Stands in for a service that is not built into the program yet: it opens no channel and starts
// no thread.
class IdleWindowService final : public WindowService {
public:
    void shutDown() override {}
};

}  // namespace orvelle::runner
