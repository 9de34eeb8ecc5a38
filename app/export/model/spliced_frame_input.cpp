/*
 * Feeds frames to FFmpeg through a pipe by lending it the frames' own memory instead of copying
 * the bytes. Three running byte totals drive it: what was queued, what the pipe took, and, from
 * those still unread, what the reader has consumed. A write queues its frame and splices at once;
 * when the pipe is full, the notifier resumes the work from the event loop. A frame stays held
 * until its last byte is read, since the pipe refers to its pages. The first failure is final and
 * rejects later writes and flushes.
 */
#include "export/model/spliced_frame_input.h"

#include <QSocketNotifier>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <stdexcept>
#include <string>
#include <fcntl.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <sys/uio.h>
#include <unistd.h>

#include "export/model/ffmpeg_frame_feeder.h"
#include "util/model/started_promise.h"

namespace orvelle {

namespace {

// Frames handed over in one call at most.
constexpr std::size_t kFramesACall = 8;

// vmsplice that fails with EPIPE instead of ending a program that did not ignore SIGPIPE: the
// signal goes to the writing thread, so it is blocked here and a pending one taken back.
ssize_t spliceWithoutSignal(int fd, const iovec* pieces, std::size_t count) {
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    sigset_t before;
    pthread_sigmask(SIG_BLOCK, &pipeSignal, &before);
    ssize_t taken = 0;
    do {
        taken = ::vmsplice(fd, pieces, count, SPLICE_F_NONBLOCK);
    } while (taken < 0 && errno == EINTR);
    // The calls below can overwrite errno, and feed() chooses between waiting and failing by it.
    const int error = errno;
    // If the caller had SIGPIPE blocked already, a pending one is left for the caller. The zero
    // timeout makes sigtimedwait poll rather than wait.
    if (taken < 0 && error == EPIPE && !sigismember(&before, SIGPIPE)) {
        const timespec none{};
        while (sigtimedwait(&pipeSignal, nullptr, &none) < 0 && errno == EINTR) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    errno = error;
    return taken;
}

}  // namespace

std::unique_ptr<SplicedFrameInput> SplicedFrameInput::make(int pipeBytes) {
    std::array<int, 2> ends{-1, -1};
    if (::pipe2(ends.data(), O_CLOEXEC) != 0) {
        throw std::runtime_error(std::string("Could not make FFmpeg's input pipe: ") + std::strerror(errno));
    }
    if (pipeBytes > 0) {
        // Past the system's limit it stays as it is.
        ::fcntl(ends[1], F_SETPIPE_SZ, pipeBytes);
    }
    // The two ends have separate status flags, so the reader's end stays blocking.
    if (::fcntl(ends[1], F_SETFL, ::fcntl(ends[1], F_GETFL) | O_NONBLOCK) != 0) {
        const int error = errno;
        ::close(ends[0]);
        ::close(ends[1]);
        throw std::runtime_error(std::string("Could not make FFmpeg's input pipe: ") + std::strerror(error));
    }
    return std::unique_ptr<SplicedFrameInput>(new SplicedFrameInput(ends[0], ends[1]));
}

SplicedFrameInput::SplicedFrameInput(int readEnd, int writeEnd) : readEnd_(readEnd), writeEnd_(writeEnd) {
    writable_ = new QSocketNotifier(writeEnd_, QSocketNotifier::Write, this);
    // A pipe with room counts as writable, so an enabled notifier would fire again and again with
    // nothing to send.
    writable_->setEnabled(false);
    QObject::connect(writable_, &QSocketNotifier::activated, this, [this] { feed(); });
}

SplicedFrameInput::~SplicedFrameInput() {
    close();
    closeReadEnd();
}

void SplicedFrameInput::closeReadEnd() {
    if (readEnd_ >= 0) {
        ::close(readEnd_);
        readEnd_ = -1;
    }
}

// Holds the producer back by size. With 6 bytes pending, a frame of 3 and a threshold of 8, the
// sum 9 waits for a flush and yields 0; with a threshold of 10 it returns 9 at once.
QFuture<int64_t> SplicedFrameInput::write(int64_t pendingBytes, const QByteArray& frame, int64_t flushThreshold) {
    if (broken_) {
        return QtFuture::makeExceptionalFuture<int64_t>(
            std::make_exception_ptr(StdinWriteError(broken_->toStdString())));
    }
    queued_ += frame.size();
    frames_.push_back({frame, queued_});
    feed();
    const int64_t pending = pendingBytes + frame.size();
    if (pending < flushThreshold) {
        // The feed() above may have failed during this very call.
        return broken_ ? QtFuture::makeExceptionalFuture<int64_t>(
                             std::make_exception_ptr(StdinWriteError(broken_->toStdString())))
                       : QtFuture::makeReadyFuture(pending);
    }
    return flush().then([] { return int64_t{0}; });
}

// Done once the pipe has taken every queued byte, which is earlier than the reader having read
// them. Calls made while one is waiting share its promise.
QFuture<void> SplicedFrameInput::flush() {
    if (broken_) {
        return QtFuture::makeExceptionalFuture<void>(std::make_exception_ptr(StdinWriteError(broken_->toStdString())));
    }
    if (spliced_ == queued_) {
        // The frames the reader has read since are let go here too.
        releaseRead();
        return QtFuture::makeReadyFuture();
    }
    if (!flushed_) {
        flushed_ = startedPromise<void>();
    }
    return flushed_->future();
}

void SplicedFrameInput::close() {
    if (writeEnd_ < 0) {
        return;
    }
    // The notifier goes before the descriptor is closed, or it would watch a number the system may
    // hand out again.
    delete writable_;
    writable_ = nullptr;
    ::close(writeEnd_);
    writeEnd_ = -1;
    // Rejects a waiting flush; if an earlier failure is recorded, later calls keep reporting that
    // one.
    fail(QStringLiteral("FFmpeg's input was closed"));
}

void SplicedFrameInput::feed() {
    if (writeEnd_ < 0 || broken_) {
        return;
    }
    while (spliced_ < queued_) {
        // The unspliced bytes: the first frames whose end lies past what the pipe took.
        std::array<iovec, kFramesACall> pieces{};
        std::size_t count = 0;
        for (const Held& held : frames_) {
            if (held.end <= spliced_) {
                continue;
            }
            // Frames taken but still unread remain in the list, hence the skip above. With two
            // frames of 100 bytes and 130 spliced, the second starts at 100 and is sent from byte
            // 30, 70 bytes long.
            const int64_t start = held.end - held.bytes.size();
            const int64_t from = std::max<int64_t>(spliced_ - start, 0);
            // The pipe only reads these pages; vmsplice takes them as writable memory.
            pieces[count].iov_base = const_cast<char*>(held.bytes.constData()) + from;
            pieces[count].iov_len = static_cast<size_t>(held.bytes.size() - from);
            if (++count == pieces.size()) {
                break;
            }
        }
        const ssize_t taken = spliceWithoutSignal(writeEnd_, pieces.data(), count);
        if (taken > 0) {
            spliced_ += taken;
            continue;
        }
        // The pipe is full: the rest stays queued for the notifier.
        if (taken < 0 && errno == EAGAIN) {
            break;
        }
        fail(taken < 0 && errno == EPIPE ? QStringLiteral("FFmpeg closed its input: the process has exited")
                                         : QStringLiteral("Could not write to FFmpeg's input: ") +
                                               QString::fromLocal8Bit(std::strerror(errno)));
        return;
    }
    releaseRead();
    writable_->setEnabled(spliced_ < queued_);
    if (spliced_ == queued_ && flushed_) {
        // Taken out of the member first, because finishing can run a continuation at once that
        // writes or flushes again and needs a fresh promise.
        const std::shared_ptr<QPromise<void>> waiting = std::move(flushed_);
        flushed_.reset();
        waiting->finish();
    }
}

// Drops the frames the reader is done with. With 250 bytes spliced and 120 unread, 130 are read: a
// frame ending at 100 goes, one ending at 200 stays whole, as its pages are still in the pipe.
// After close() nothing is dropped here, and the remaining frames live as long as this object.
void SplicedFrameInput::releaseRead() {
    int unread = 0;
    if (writeEnd_ < 0 || ::ioctl(writeEnd_, FIONREAD, &unread) != 0) {
        return;
    }
    const int64_t read = spliced_ - unread;
    while (!frames_.empty() && frames_.front().end <= read) {
        frames_.pop_front();
    }
}

void SplicedFrameInput::fail(const QString& why) {
    if (!broken_) {
        broken_ = why;
    }
    if (flushed_) {
        const std::shared_ptr<QPromise<void>> waiting = std::move(flushed_);
        flushed_.reset();
        finishWithFailure(*waiting, std::make_exception_ptr(StdinWriteError(why.toStdString())));
    }
}

}  // namespace orvelle
