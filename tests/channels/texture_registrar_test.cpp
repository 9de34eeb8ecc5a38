/*
 * Checks how frames pass from producers to readers through a texture registrar. A producer
 * acquires a buffer, fills it, publishes it and lets go of it; a reader takes the newest frame as
 * a shared pointer and may hold it as long as it likes. Holding a buffer is what keeps it from
 * being rewritten, so the tests steer reuse by when they reset their pointers. Publishing also
 * queues a notice for the UI thread, which is seen only once the event loop turns.
 */
#include <gtest/gtest.h>

#include <QObject>
#include <QThread>

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "channels/texture_registrar.h"
#include "channels/ui_thread_poster.h"
#include "support/event_loop.h"

using namespace orvelle::channels;
using orvelle::testing::waitUntil;

namespace {

struct TextureRegistrarTest : ::testing::Test {
    // The registrar uses the poster and the poster uses this object, so they are declared in that
    // order and destroyed in reverse.
    QObject uiContext;
    UiThreadPoster poster{&uiContext};
    TextureRegistrar registrar{poster};
};

// Every byte of a frame is its number's low byte, so a torn or rewritten frame shows.
void fillFrame(TexturePixelBuffer& buffer, uint8_t number) {
    std::fill(buffer.rgba.begin(), buffer.rgba.end(), number);
}

// Every byte is compared with the first, so the buffer must not be empty. A frame caught halfway
// between number 7 and number 8 holds both values and fails.
bool frameIsWhole(const TexturePixelBuffer& buffer) {
    const uint8_t number = buffer.rgba.front();
    return std::all_of(buffer.rgba.begin(), buffer.rgba.end(), [&](uint8_t byte) { return byte == number; });
}

}  // namespace

TEST_F(TextureRegistrarTest, NewBuffersAreOpaqueBlackAndLentBuffersAreNeverReused) {
    const int64_t texture = registrar.registerTexture();
    EXPECT_GT(texture, 0);
    // Before the first publish there is no frame to read. A zero width and an unknown id give a
    // null buffer, not an error.
    EXPECT_EQ(registrar.newestFrame(texture), nullptr);
    EXPECT_EQ(registrar.acquireBuffer(texture, 0, 4), nullptr);
    EXPECT_EQ(registrar.acquireBuffer(texture + 100, 4, 4), nullptr);

    auto first = registrar.acquireBuffer(texture, 3, 2);
    ASSERT_TRUE(first);
    ASSERT_EQ(first->rgba.size(), 3u * 2u * 4u);
    for (std::size_t i = 0; i < first->rgba.size(); ++i) {
        // Four bytes make a pixel, so indexes 3, 7, 11 and so on are alpha and start opaque.
        EXPECT_EQ(first->rgba[i], i % 4 == 3 ? 0xff : 0x00) << i;
    }
    fillFrame(*first, 1);
    ASSERT_TRUE(registrar.publish(texture, first));
    // The producer gives up its own reference; a forgotten one would count as a loan and keep the
    // buffer out of reuse.
    first.reset();

    // Double buffering: the newest frame is never handed back for writing.
    auto lentOne = registrar.newestFrame(texture);
    auto second = registrar.acquireBuffer(texture, 3, 2);
    EXPECT_NE(second.get(), lentOne.get());
    fillFrame(*second, 2);
    registrar.publish(texture, second);
    second.reset();
    EXPECT_EQ(registrar.bufferCount(texture), 2u);

    // Both buffers lent: the producer gets a third; the lent ones keep their pictures.
    auto lentTwo = registrar.newestFrame(texture);
    // The first buffer is lent, and the second is both lent and newest, so neither may be written
    // and the pool grows to three.
    auto third = registrar.acquireBuffer(texture, 3, 2);
    EXPECT_NE(third.get(), lentOne.get());
    EXPECT_NE(third.get(), lentTwo.get());
    EXPECT_EQ(registrar.bufferCount(texture), 3u);
    fillFrame(*third, 3);
    registrar.publish(texture, third);
    EXPECT_EQ(lentOne->rgba.front(), 1);
    EXPECT_EQ(lentTwo->rgba.front(), 2);

    // Returned buffers are reused; a new size starts black again.
    lentOne.reset();
    lentTwo.reset();
    third.reset();
    // The first two buffers are free now and the third is still the newest. The 5 by 1 request
    // takes a free place, so the count stays at three.
    auto resized = registrar.acquireBuffer(texture, 5, 1);
    EXPECT_EQ(registrar.bufferCount(texture), 3u);
    EXPECT_EQ(resized->rgba,
              (std::vector<uint8_t>{0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255}));

    // A buffer of another texture is refused.
    const int64_t other = registrar.registerTexture();
    EXPECT_NE(other, texture);
    EXPECT_FALSE(registrar.publish(other, resized));
}

TEST_F(TextureRegistrarTest, FrameAvailableReachesTheListenerOnTheUiThreadCoalesced) {
    const int64_t texture = registrar.registerTexture();
    int notices = 0;
    QThread* noticeThread = nullptr;
    registrar.setFrameAvailableListener(texture, [&] {
        ++notices;
        noticeThread = QThread::currentThread();
    });
    std::thread producer([&] {
        for (int frame = 0; frame < 5; ++frame) {
            auto buffer = registrar.acquireBuffer(texture, 2, 2);
            registrar.publish(texture, buffer);
        }
    });
    // The UI thread is blocked here, so all five publishes happen before a notice can run, and
    // they must merge into one.
    producer.join();
    ASSERT_TRUE(waitUntil([&] { return notices > 0; }));
    orvelle::testing::drainEvents();
    EXPECT_EQ(notices, 1);
    EXPECT_EQ(noticeThread, uiContext.thread());

    // Unregistered: the notice already queued finds no listener; later publishes are refused.
    auto buffer = registrar.acquireBuffer(texture, 2, 2);
    registrar.publish(texture, buffer);
    EXPECT_TRUE(registrar.unregisterTexture(texture));
    EXPECT_FALSE(registrar.unregisterTexture(texture));
    orvelle::testing::drainEvents();
    EXPECT_EQ(notices, 1);
    // The test's pointer keeps the buffer alive past its texture, but it can no longer be
    // published.
    EXPECT_FALSE(registrar.publish(texture, buffer));
    EXPECT_EQ(registrar.acquireBuffer(texture, 2, 2), nullptr);
}

TEST_F(TextureRegistrarTest, ReadersOnManyThreadsNeverSeeAFrameChangeWhileTheyHoldIt) {
    constexpr int kTextures = 2;
    constexpr int kFramesPerTexture = 3000;
    std::vector<int64_t> textures;
    for (int i = 0; i < kTextures; ++i) {
        textures.push_back(registrar.registerTexture());
    }
    std::atomic<bool> producing{true};
    std::atomic<int> tornFrames{0};
    std::atomic<int> framesRead{0};

    std::vector<std::thread> threads;
    for (int64_t texture : textures) {
        threads.emplace_back([&, texture] {
            for (int frame = 1; frame <= kFramesPerTexture; ++frame) {
                // The height runs through 17, 18 and 16, so the size changes with every frame
                // while readers hold older ones.
                auto buffer = registrar.acquireBuffer(texture, 64, 16 + frame % 3);
                // The number wraps at 256, yet neighbouring frames still differ.
                fillFrame(*buffer, static_cast<uint8_t>(frame));
                registrar.publish(texture, buffer);
            }
        });
    }
    for (int reader = 0; reader < 4; ++reader) {
        threads.emplace_back([&, reader] {
            const int64_t texture = textures[reader % kTextures];
            // At least one read, even for a reader a loaded machine starts after the producers ended.
            do {
                auto frame = registrar.newestFrame(texture);
                if (!frame) {
                    // In a do-while loop this jumps to the condition, so a reader without a frame
                    // still stops when producing ends.
                    continue;
                }
                // Read it over and over while holding it: a rewrite meanwhile would tear it.
                for (int pass = 0; pass < 16; ++pass) {
                    tornFrames += frameIsWhole(*frame) ? 0 : 1;
                }
                ++framesRead;
            } while (producing.load());
        });
    }
    // One reader keeps a frame across the unregistering of its texture.
    std::shared_ptr<const TexturePixelBuffer> kept;
    ASSERT_TRUE(waitUntil([&] { return (kept = registrar.newestFrame(textures[0])) != nullptr; }));
    // Producers occupy the first places in the list. They are joined before the flag drops, so the
    // readers stay active during the whole production.
    for (std::size_t i = 0; i < kTextures; ++i) {
        threads[i].join();
    }
    producing = false;
    for (std::size_t i = kTextures; i < threads.size(); ++i) {
        threads[i].join();
    }
    const std::vector<uint8_t> keptBytes = kept->rgba;
    EXPECT_TRUE(registrar.unregisterTexture(textures[0]));
    EXPECT_EQ(kept->rgba, keptBytes);
    EXPECT_TRUE(frameIsWhole(*kept));

    EXPECT_EQ(tornFrames.load(), 0);
    EXPECT_GT(framesRead.load(), 0);
    // Two readers use this texture and each holds one frame at a time, so the pool must stay small
    // however many of the 3000 frames went through it.
    EXPECT_LE(registrar.bufferCount(textures[1]), 6u);
    orvelle::testing::drainEvents();
}
