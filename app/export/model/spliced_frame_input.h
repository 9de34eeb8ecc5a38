#pragma once

#include <QByteArray>
#include <QFuture>
#include <QObject>
#include <QPromise>
#include <QString>

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>

class QSocketNotifier;

// Overlay frames handed to an FFmpeg child's standard input by reference (vmsplice): the pipe
// takes the frame's own pages instead of a copy of them, so the feeding thread neither copies
// megabytes a frame nor has the kernel allocate pipe pages for them, and holds the pipe's lock
// only for the hand-over, not while FFmpeg waits to read.
//
// The pages stay the frame's: FFmpeg reads them when it gets there, so a frame must not be written
// again until FFmpeg has read it. The input holds each frame (a reference to its bytes, so the
// frame's owner sees it as not let go: QByteArray::isDetached) until the pipe's unread byte count
// (FIONREAD) shows FFmpeg has read past its last byte. The pipe is a first-in first-out stream:
// every byte it took before the unread ones has been copied out by the reader. Frames still unread
// when the input is closed are held until it is destroyed, which must wait for FFmpeg's exit.
//
// UI thread (the thread that makes it, whose event loop watches the pipe).

namespace orvelle {

class SplicedFrameInput : public QObject {
public:
    // A pipe of `pipeBytes` (as far as the system allows) whose read end readEnd() is the child's
    // standard input. Throws std::runtime_error when the pipe cannot be made (out of descriptors:
    // the child could not be started either).
    static std::unique_ptr<SplicedFrameInput> make(int pipeBytes);
    ~SplicedFrameInput() override;
    SplicedFrameInput(const SplicedFrameInput&) = delete;
    SplicedFrameInput& operator=(const SplicedFrameInput&) = delete;

    // The child's end (close-on-exec here: the child takes it as its standard input), and its
    // close once the child has started (or failed to).
    int readEnd() const { return readEnd_; }
    void closeReadEnd();

    // Queues `frame` and hands the pipe what it takes now. Answers the new pending byte count:
    // `pendingBytes` plus the frame, or 0 once everything queued has gone into the pipe after
    // it reached `flushThreshold`. Fails with StdinWriteError when the pipe broke (FFmpeg ended).
    QFuture<int64_t> write(int64_t pendingBytes, const QByteArray& frame, int64_t flushThreshold);

    // Finishes once everything queued has gone into the pipe; fails as write() does.
    QFuture<void> flush();

    // Closes the feeding end: FFmpeg reads to the end of what it holds, then sees its input end.
    // Waits fail. The frames it may still read stay held.
    void close();

    // Frames held (queued, or in the pipe and not yet read), for the tests.
    int heldFrames() const { return static_cast<int>(frames_.size()); }

private:
    SplicedFrameInput(int readEnd, int writeEnd);

    // Hands the pipe as much of the queue as it takes without waiting, lets go of the frames the
    // reader has read, and answers or fails the flush wait.
    void feed();
    void releaseRead();
    void fail(const QString& why);

    struct Held {
        QByteArray bytes;
        // Where the frame ends in the stream of bytes queued since the start.
        int64_t end = 0;
    };

    int readEnd_ = -1;
    int writeEnd_ = -1;
    QSocketNotifier* writable_ = nullptr;
    std::deque<Held> frames_;
    // Bytes queued and bytes the pipe took, since the start.
    int64_t queued_ = 0;
    int64_t spliced_ = 0;
    std::optional<QString> broken_;
    std::shared_ptr<QPromise<void>> flushed_;
};

}  // namespace orvelle
