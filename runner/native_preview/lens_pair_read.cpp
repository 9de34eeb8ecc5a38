#include "native_preview/lens_pair_read.h"

#include <system_error>
#include <thread>

namespace orvelle::runner {

void ReadLensPairTogether(const std::function<void()>& front, const std::function<void()>& back) {
    std::thread beside;
    try {
        beside = std::thread(back);
    } catch (const std::system_error&) {
        front();
        back();
        return;
    }
    // Joined however `front` ends: a thread left joinable would end the process.
    struct JoinBeside {
        std::thread& thread;
        ~JoinBeside() { thread.join(); }
    } join{beside};
    front();
}

}  // namespace orvelle::runner
