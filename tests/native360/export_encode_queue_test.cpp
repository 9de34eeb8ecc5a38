#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "native_preview/export_encode_queue.h"

namespace orvelle::runner {
namespace {

// What an encode queue's encoder saw, in order, from its own thread.
struct EncodeLog {
    std::mutex lock;  // guards indices
    std::vector<int64_t> indices;

    std::vector<int64_t> seen() {
        const std::lock_guard guard(lock);
        return indices;
    }
};

// Frames reach the encoder in the order they were handed over, each once, with their pictures;
// the first failed encode stops the queue, keeps its text and frame, and refuses further frames.
TEST(ExportEncodeQueue, EncodesInOrderAndStopsAtTheFirstFailure) {
    struct Case {
        int64_t failingIndex;  // -1: none fails
        std::vector<int64_t> encoded;
    };
    const Case cases[] = {
        {-1, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
        {4, {0, 1, 2, 3, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failingIndex);
        EncodeLog log;
        bool picturesMatched = true;
        ExportEncodeQueue queue(3, [&](const ExportEncodeFrame& frame, std::string& error) {
            const std::lock_guard guard(log.lock);
            log.indices.push_back(frame.index);
            picturesMatched = picturesMatched && frame.nv12.width == frame.index + 1;
            if (frame.index == c.failingIndex) {
                error = "encode failed at " + std::to_string(frame.index);
                return false;
            }
            return true;
        });
        bool refused = false;
        for (int64_t index = 0; index < 10; ++index) {
            std::unique_ptr<ExportEncodeFrame> frame = queue.Acquire();
            if (!frame) {
                refused = true;
                break;
            }
            frame->index = index;
            frame->nv12.width = static_cast<int32_t>(index + 1);
            queue.Submit(std::move(frame));
        }
        const bool drained = queue.Drain();
        EXPECT_EQ(drained, c.failingIndex < 0);
        EXPECT_EQ(log.seen(), c.encoded);
        EXPECT_TRUE(picturesMatched);
        EXPECT_EQ(queue.failedIndex(), c.failingIndex);
        if (c.failingIndex >= 0) {
            EXPECT_EQ(queue.failure(), "encode failed at 4");
            EXPECT_EQ(queue.Acquire(), nullptr);
        } else {
            EXPECT_FALSE(refused);
            EXPECT_TRUE(queue.failure().empty());
        }
    }
}

}  // namespace
}  // namespace orvelle::runner
