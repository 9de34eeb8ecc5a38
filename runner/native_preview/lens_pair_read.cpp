#include "native_preview/lens_pair_read.h"

#include <algorithm>
#include <system_error>
#include <thread>

#include "media/process_cores.h"
#include "media/video_source_reader.h"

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

int LensPairDecoderThreads() {
    return std::clamp(ProcessCoreCount() / 2, 1, VideoSourceReader::kMaxDecoderThreads);
}

}  // namespace orvelle::runner
