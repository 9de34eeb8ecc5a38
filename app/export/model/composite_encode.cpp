/*
 * Feeds rendered overlay frames to one FFmpeg process through a pipe and answers a future when
 * that process has ended or the run has failed. After the start, frames are requested a few ahead,
 * and each is awaited, written and counted before the next is taken, so they reach FFmpeg in
 * order. When the last one is in, the pipe is flushed and closed and the exit code decides. A
 * failed write is also judged by the exit code, while a cancel or a failed render kills the
 * process at once. The run's counters and stopwatch are shared by these steps, which works because
 * only one wait is under way at a time.
 */
#include "export/model/composite_encode.h"

#include <QElapsedTimer>
#include <QProcess>

#include <algorithm>
#include <deque>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

#include "export/model/export_failures.h"
#include "export/model/export_process.h"
#include "export/model/ffmpeg_frame_feeder.h"
#include "export/model/ffmpeg_stderr.h"
#include "export/model/spliced_frame_input.h"
#include "util/model/child_process.h"
#include "util/model/future_outcome.h"
#include "util/model/started_promise.h"
#include "util/model/subprocess_registry.h"

namespace orvelle {

namespace {

constexpr int64_t kProgressEveryFrames = 10;

// An exception_ptr can only be read by rethrowing it. The pointer must not be null, as rethrowing
// a null one is undefined.
QString failureText(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& caught) {
        return QString::fromUtf8(caught.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

// One encode from start to answer. Lives in the continuations; answered once.
class EncodeRun : public std::enable_shared_from_this<EncodeRun> {
public:
    EncodeRun(ExportStepContext context, CompositeEncodeRequest request)
        : context_(std::move(context)),
          request_(std::move(request)),
          threshold_(stdinFlushThreshold(request_.frameBytes)) {}

    QFuture<CompositeEncodeResult> start() {
        QFuture<CompositeEncodeResult> answer = promise_->future();
        auto self = shared_from_this();
        // The frames go in by reference, through a pipe made here.
        try {
            // The pipe has to exist before FFmpeg is started, because the process is given its
            // read end.
            input_ = SplicedFrameInput::make(kFramePipeBytes);
        } catch (...) {
            fail(std::current_exception());
            return answer;
        }
        whenFutureEnds<std::shared_ptr<QProcess>>(
            startExportProcess(*context_.registry, request_.ffmpegPath, request_.arguments, true, kFramePipeBytes, 0,
                               input_->readEnd()),
            context_.registry,
            [self](QFuture<std::shared_ptr<QProcess>> started) {
                // FFmpeg must be the only reader left. While a read end stays open here, writing
                // to the pipe would not fail after FFmpeg has gone. This comes before the start's
                // result is looked at, so it also happens when the start failed.
                self->input_->closeReadEnd();
                try {
                    self->attach(takeFutureValue(std::move(started)));
                    self->requestAhead();
                } catch (...) {
                    // The process may already be running when the first frame request throws, so
                    // it has to be killed too; after a failed start there is no process and only
                    // the failure is answered.
                    self->abandon(std::current_exception());
                    return;
                }
                self->writeNext();
            });
        return answer;
    }

private:
    void attach(std::shared_ptr<QProcess> process) {
        process_ = std::move(process);
        QProcess* raw = process_.get();
        auto self = shared_from_this();
        // These connections hold the run, the run holds the process, and the process holds the
        // connections. Both ways out, release and abandon, disconnect them, otherwise none of the
        // three would be freed. Standard output is read only to be thrown away, so that it does
        // not pile up in QProcess's buffer.
        watches_.push_back(QObject::connect(raw, &QProcess::readyReadStandardError, raw,
                                            [self, raw] { self->errors_.append(raw->readAllStandardError()); }));
        watches_.push_back(
            QObject::connect(raw, &QProcess::readyReadStandardOutput, raw, [raw] { raw->readAllStandardOutput(); }));
    }

    void requestAhead() {
        // At least one frame is always asked for, since writeNext takes the front of the queue
        // without checking that there is one.
        const auto ahead = static_cast<size_t>(std::max<int64_t>(request_.framesAhead, 1));
        while (outstanding_.size() < ahead && nextRequest_ < request_.frameCount) {
            // The counter starts at 0 and the renderer gets the absolute frame: with startFrame
            // 100 and frameCount 50 it is asked for 100 to 149.
            outstanding_.push_back(request_.renderFrame(request_.startFrame + nextRequest_++));
        }
    }

    void writeNext() {
        // With a frameCount of 0 this is true at once, and FFmpeg's input is closed without a
        // frame.
        if (nextWrite_ >= request_.frameCount) {
            finishFrames();
            return;
        }
        try {
            context_.throwIfCanceled();
        } catch (...) {
            abandon(std::current_exception());
            return;
        }
        QFuture<QByteArray> frame = outstanding_.front();
        outstanding_.pop_front();
        auto self = shared_from_this();
        stopwatch_.start();
        whenFutureEnds<QByteArray>(frame, context_.registry, [self](QFuture<QByteArray> rendered) {
            // This is the time spent waiting for the frame, not the time it took to draw. A frame
            // that was finished ahead adds almost nothing.
            self->overlayNs_ += self->stopwatch_.nsecsElapsed();
            QByteArray bytes;
            try {
                bytes = takeFutureValue(std::move(rendered));
                // Refilled before the write begins, so the next frame is drawn while FFmpeg takes
                // this one, even with framesAhead at 1.
                self->requestAhead();
            } catch (...) {
                self->abandon(std::current_exception());
                return;
            }
            self->stopwatch_.start();
            whenFutureEnds<int64_t>(self->input_->write(self->pending_, bytes, self->threshold_),
                                    self->context_.registry, [self](QFuture<int64_t> written) {
                                        self->pipeNs_ += self->stopwatch_.nsecsElapsed();
                                        try {
                                            self->pending_ = takeFutureValue(std::move(written));
                                        } catch (...) {
                                            // Unlike a failed render, a failed write does not kill
                                            // FFmpeg, because its exit code may still show a
                                            // complete encode.
                                            self->inputClosed(std::current_exception());
                                            return;
                                        }
                                        self->countWritten(self->nextWrite_++);
                                        self->writeNext();
                                    });
        });
    }

    void countWritten(int64_t index) {
        // A frame callback replaces the progress callback; onProgress is not called when both are
        // set.
        if (request_.onFrameWritten) {
            request_.onFrameWritten(index + 1);
            return;
        }
        // With 25 frames the reports come after indexes 0, 10, 20 and 24, as 0.04, 0.44, 0.84 and
        // 1.0. The last frame is tested separately so that the progress reaches 1.0 for any count.
        if (request_.onProgress && (index % kProgressEveryFrames == 0 || index == request_.frameCount - 1)) {
            request_.onProgress(static_cast<double>(index + 1) / static_cast<double>(request_.frameCount));
        }
    }

    void finishFrames() {
        auto self = shared_from_this();
        // The last write can leave data unflushed. It has to be out before the pipe is closed, so
        // this method calls itself again once the flush has ended and pending_ is 0.
        if (pending_ > 0) {
            stopwatch_.start();
            whenFutureEnds<void>(input_->flush(), context_.registry, [self](QFuture<void> flushed) {
                self->pipeNs_ += self->stopwatch_.nsecsElapsed();
                if (std::exception_ptr failure = futureFailure(std::move(flushed))) {
                    self->inputClosed(failure);
                    return;
                }
                self->pending_ = 0;
                self->finishFrames();
            });
            return;
        }
        closeInput();
        whenFutureEnds<int>(waitForExitCode(process_), context_.registry, [self](QFuture<int> exited) {
            const int exitCode = takeFutureValue(std::move(exited));
            // Must come before the error text is used, since it collects what FFmpeg wrote to
            // standard error last.
            self->release();
            try {
                // A cancel kills FFmpeg; its exit code then says nothing about the encode.
                self->context_.throwIfCanceled();
                if (exitCode != 0) {
                    throwVideoFfmpegFailure(self->request_.label, exitCode, self->errors_.text());
                }
                // FFmpeg exits 0 when only an MPEG-TS trailer or the file's close met a full disk.
                throwIfFfmpegDiskFull(exitCode, self->errors_.text());
            } catch (...) {
                self->fail(std::current_exception());
                return;
            }
            self->succeed();
        });
    }

    // FFmpeg stopped taking frames. That alone is no failure: it may have finished on its own.
    // Stop feeding, close its input and judge it by its exit code.
    void inputClosed(std::exception_ptr error) {
        dropOutstanding();
        try {
            // A cancel kills FFmpeg, which can show up here as a failed write, so it is checked
            // first and not reported as an encoder failure.
            context_.throwIfCanceled();
        } catch (...) {
            abandon(std::current_exception());
            return;
        }
        auto self = shared_from_this();
        const QString errorText = failureText(error);
        input_->close();
        whenFutureEnds<std::optional<int>>(closeStdinAndAwaitExit(process_, *context_.registry), context_.registry,
                                           [self, errorText](QFuture<std::optional<int>> exited) {
                                               const std::optional<int> exitCode = takeFutureValue(std::move(exited));
                                               self->release();
                                               try {
                                                   self->context_.throwIfCanceled();
                                                   // An empty exit code also differs from 0, so an
                                                   // FFmpeg without a known exit code counts as failed.
                                                   // With 0 the run succeeds even though frames were
                                                   // left unwritten.
                                                   if (exitCode != 0) {
                                                       failWhileWritingFrames(self->request_.label, errorText, exitCode,
                                                                              self->errors_.text());
                                                   }
                                                   throwIfFfmpegDiskFull(0, self->errors_.text());
                                               } catch (...) {
                                                   self->fail(std::current_exception());
                                                   return;
                                               }
                                               self->succeed();
                                           });
    }

    // The encode ends without waiting for FFmpeg, which is killed: with the overlay's default
    // end-of-input handling it would not stop at the end of its frames but go on encoding the rest
    // of the source under the last overlay, into a work folder that is about to be removed (and
    // beside the retry of an encoder ladder).
    void abandon(std::exception_ptr error) {
        dropOutstanding();
        // Disconnected before the kill, so that nothing FFmpeg still prints is handled for a run
        // that is already over.
        for (const QMetaObject::Connection& watch : watches_) {
            QObject::disconnect(watch);
        }
        watches_.clear();
        if (process_) {
            closeInput();
            context_.registry->kill(process_.get());
        }
        fail(std::move(error));
    }

    // The frames asked ahead will not be written: cancelling them tells their workers not to draw
    // the ones they have not started.
    void dropOutstanding() {
        for (QFuture<QByteArray>& frame : outstanding_) {
            frame.cancel();
        }
        outstanding_.clear();
    }

    // Ends FFmpeg's input: it reads what the pipe holds, then sees the end.
    void closeInput() {
        input_->close();
        closeStdinQuietly(*process_);
    }

    // Stops reading the streams and forgets the process in the registry.
    void release() {
        if (process_) {
            errors_.append(process_->readAllStandardError());
            context_.registry->unregister(process_.get());
        }
        for (const QMetaObject::Connection& watch : watches_) {
            QObject::disconnect(watch);
        }
        watches_.clear();
    }

    void succeed() {
        // The first answer stands and later ones are ignored, so the promise is finished once and
        // the timings are reported once.
        if (answered_) {
            return;
        }
        answered_ = true;
        reportTimings();
        // The nanosecond totals are cut to whole milliseconds: 1999999 ns becomes 1.
        finishWith(*promise_, CompositeEncodeResult{overlayNs_ / 1000000, pipeNs_ / 1000000, 1});
    }

    void fail(std::exception_ptr error) {
        if (answered_) {
            return;
        }
        answered_ = true;
        reportTimings();
        finishWithFailure(*promise_, std::move(error));
    }

    void reportTimings() {
        // Called for failed runs as well, with the totals so far in nanoseconds, and before the
        // future is answered.
        if (request_.onTimings) {
            request_.onTimings(overlayNs_, pipeNs_);
        }
    }

    ExportStepContext context_;
    CompositeEncodeRequest request_;
    // Must stay declared after request_: members are initialised in declaration order, and this
    // one is computed from request_.frameBytes.
    int64_t threshold_;
    std::shared_ptr<QPromise<CompositeEncodeResult>> promise_ = startedPromise<CompositeEncodeResult>();
    std::shared_ptr<QProcess> process_;
    // Holds the frames FFmpeg may still read from its pipe; it goes with the run, after FFmpeg.
    std::unique_ptr<SplicedFrameInput> input_;
    std::vector<QMetaObject::Connection> watches_;
    StderrTail errors_;
    // Frames asked for but not yet taken, in frame order; the front is the next one to write.
    std::deque<QFuture<QByteArray>> outstanding_;
    int64_t nextRequest_ = 0;
    int64_t nextWrite_ = 0;
    // What the last write answered, handed to the next write; above 0 it means that a flush is
    // still due.
    int64_t pending_ = 0;
    QElapsedTimer stopwatch_;
    int64_t overlayNs_ = 0;
    int64_t pipeNs_ = 0;
    bool answered_ = false;
};

}  // namespace

QFuture<CompositeEncodeResult> encodeComposite(const ExportStepContext& context,
                                               const CompositeEncodeRequest& request) {
    // start() uses shared_from_this, so the run has to be owned by a shared_ptr. It copies the
    // context and the request, so the caller's objects need not outlive this call.
    return std::make_shared<EncodeRun>(context, request)->start();
}

}  // namespace orvelle
