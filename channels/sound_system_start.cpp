/*
 * Runs a start that may hang once, on a detached thread, and lets callers wait for its outcome up
 * to a limit. Thread and callers meet in the shared state, which the thread co-owns.
 */
#include "channels/sound_system_start.h"

#include <portaudio.h>

#include <system_error>
#include <thread>

namespace orvelle::channels {

SoundSystemStart::SoundSystemStart(Initialize initialize) : initialize_(std::move(initialize)) {}

SoundSystemStart::State SoundSystemStart::await(std::chrono::milliseconds wait) {
    std::call_once(begun_, [this] {
        try {
            // Detached: a start that hangs must not hold the program's exit.
            std::thread([shared = shared_, initialize = initialize_] {
                // Runs before the lock is taken: a hanging start that held the mutex would keep
                // await() from timing out.
                const State result = initialize() ? State::ready : State::failed;
                const std::lock_guard lock(shared->mutex);
                shared->state = result;
                shared->finished.notify_all();
            }).detach();
        } catch (const std::system_error&) {
            const std::lock_guard lock(shared_->mutex);
            // No thread could be made. The once-flag still counts as used, so later calls report
            // failure at once.
            shared_->state = State::failed;
        }
    });
    std::unique_lock lock(shared_->mutex);
    // The predicate covers a start that finished before the wait began, as well as spurious
    // wake-ups.
    shared_->finished.wait_for(lock, wait, [this] { return shared_->state != State::starting; });
    return shared_->state;
}

bool PortAudioStarted(std::chrono::milliseconds wait) {
    // Never destroyed: PortAudio stays initialized until the process ends.
    static auto* const start = new SoundSystemStart([] { return Pa_Initialize() == paNoError; });
    return start->await(wait) == SoundSystemStart::State::ready;
}

}  // namespace orvelle::channels
