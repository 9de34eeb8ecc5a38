#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

namespace orvelle::channels {

// Starts the sound system once, on a thread of its own, and lets callers wait for it only so long.
// PortAudio's start probes every host API, JACK's among them, and libjack can stay for good in a
// thread join when no JACK server runs: a start that never returns then costs the preview its
// audio clock, not the program its window. Once started, the sound system stays started for the
// process, so later previews do not probe again.
class SoundSystemStart {
public:
    // Runs on the start's own thread; true when the sound system is usable.
    using Initialize = std::function<bool()>;
    enum class State { starting, ready, failed };

    explicit SoundSystemStart(Initialize initialize);
    SoundSystemStart(const SoundSystemStart&) = delete;
    SoundSystemStart& operator=(const SoundSystemStart&) = delete;

    // Starts the sound system on first call and waits at most `wait` for it. A start still running
    // answers `starting`; a later call may find it finished.
    State await(std::chrono::milliseconds wait);

private:
    // Shared with the start's thread, which may outlive this object when its start hangs.
    struct Shared {
        std::mutex mutex;
        std::condition_variable finished;
        State state = State::starting;
    };

    Initialize initialize_;
    std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
    std::once_flag begun_;
};

// How long a caller waits for the sound system's first start: generous, for a loaded machine's first
// probe of its devices. Past it the preview runs on the host clock and the recorder says it could not
// start the sound system.
constexpr std::chrono::milliseconds kSoundSystemStartWait{5000};

// PortAudio's start for the whole process, the preview's clock and the voice-over recorder alike
// (PortAudio's start is not safe from two threads at once). Waits at most `wait`; true once
// PortAudio is initialized. It is never terminated.
bool PortAudioStarted(std::chrono::milliseconds wait = kSoundSystemStartWait);

}  // namespace orvelle::channels
