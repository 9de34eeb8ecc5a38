// Frames handed into a pipe by reference: the pipe reads the frame's own pages when its reader
// gets there, so a frame must stay held (its owner sees it as not let go) until the reader has
// read its last byte, and the reader must get every frame's bytes as they were queued. A pipe
// whose reader has gone fails the writes and waits, without a signal ending the program.
#include <gtest/gtest.h>

#include <QByteArray>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <stdexcept>

#include "export/model/ffmpeg_frame_feeder.h"
#include "export/model/spliced_frame_input.h"
#include "support/event_loop.h"
#include "support/process_support.h"

using namespace orvelle;
using orvelle::testing::awaitFuture;
using orvelle::testing::waitUntil;

namespace {

constexpr int kPipeBytes = 1 << 20;

// Bytes that differ from frame to frame and along each frame.
QByteArray patterned(qsizetype size, int seed) {
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype at = 0; at < size; ++at) {
        bytes[at] = static_cast<char>((at * 7 + seed * 31 + at / 4093) & 0xFF);
    }
    return bytes;
}

// Reads `count` bytes from the non-blocking `fd`, letting the event loop hand the pipe more while
// it waits for them.
QByteArray readFrom(int fd, qsizetype count) {
    QByteArray read;
    waitUntil([&] {
        char chunk[65536];
        while (read.size() < count) {
            const ssize_t got = ::read(fd, chunk, static_cast<size_t>(std::min<qsizetype>(count - read.size(), sizeof chunk)));
            if (got <= 0) {
                break;
            }
            read.append(chunk, got);
        }
        return read.size() >= count;
    });
    return read;
}

}  // namespace

// A frame larger than the pipe goes in as the reader makes room and is held until its last byte
// is read; the next frame follows it in the stream; each is let go once read, not before.
TEST(SplicedFrameInput, AFrameIsHeldUntilItsLastByteIsRead) {
    std::unique_ptr<SplicedFrameInput> input = SplicedFrameInput::make(kPipeBytes);
    ASSERT_NE(input, nullptr);
    const int reader = input->readEnd();
    ASSERT_EQ(::fcntl(reader, F_SETFL, ::fcntl(reader, F_GETFL) | O_NONBLOCK), 0);
    QByteArray first = patterned(5 * kPipeBytes / 2, 1);
    QByteArray second = patterned(kPipeBytes / 3, 2);
    const QByteArray firstAsQueued = QByteArray(first.constData(), first.size());
    const QByteArray secondAsQueued = QByteArray(second.constData(), second.size());

    EXPECT_EQ(awaitFuture(input->write(0, first, INT64_MAX)), first.size());
    EXPECT_FALSE(first.isDetached());
    QByteArray read = readFrom(reader, first.size() - 1);
    EXPECT_EQ(awaitFuture(input->write(first.size(), second, INT64_MAX)), first.size() + second.size());
    // One byte of the first frame is still in the pipe.
    EXPECT_EQ(input->heldFrames(), 2);
    EXPECT_FALSE(first.isDetached());
    read += readFrom(reader, 1);
    awaitFuture(input->flush());
    EXPECT_EQ(input->heldFrames(), 1);
    EXPECT_TRUE(first.isDetached());
    EXPECT_FALSE(second.isDetached());
    // Written again once let go, as a worker does: the pipe no longer reads it.
    first.fill('\0');
    read += readFrom(reader, second.size());
    awaitFuture(input->flush());
    EXPECT_EQ(input->heldFrames(), 0);
    EXPECT_TRUE(second.isDetached());
    EXPECT_TRUE(read == firstAsQueued + secondAsQueued);

    // Closed: the reader sees the end, further writes fail.
    input->close();
    char byte = 0;
    EXPECT_EQ(::read(reader, &byte, 1), 0);
    EXPECT_THROW(awaitFuture(input->write(0, second, INT64_MAX)), StdinWriteError);
}

// The reader gone (FFmpeg ended): a write fails at once, and a flush waiting on a full pipe fails
// when the reader goes. SIGPIPE is not ignored here: a signal would end the test.
TEST(SplicedFrameInput, AReaderThatGoesFailsTheWritesAndTheWait) {
    {
        std::unique_ptr<SplicedFrameInput> input = SplicedFrameInput::make(kPipeBytes);
        ASSERT_NE(input, nullptr);
        input->closeReadEnd();
        EXPECT_THROW(awaitFuture(input->write(0, patterned(4096, 3), INT64_MAX)), StdinWriteError);
        EXPECT_THROW(awaitFuture(input->flush()), StdinWriteError);
    }
    {
        std::unique_ptr<SplicedFrameInput> input = SplicedFrameInput::make(kPipeBytes);
        ASSERT_NE(input, nullptr);
        // Three pipes' worth: the flush waits for a reader that never reads.
        QFuture<int64_t> written = input->write(0, patterned(3 * kPipeBytes, 4), 1);
        EXPECT_FALSE(written.isFinished());
        input->closeReadEnd();
        EXPECT_THROW(awaitFuture(written), StdinWriteError);
    }
}
