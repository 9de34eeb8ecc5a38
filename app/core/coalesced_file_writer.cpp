#include "core/coalesced_file_writer.h"

#include <QPromise>
#include <QtConcurrent>

#include "core/atomic_file_write.h"

namespace orvelle {

namespace {

void finishAll(std::vector<std::shared_ptr<QPromise<bool>>>& waiters, bool written) {
    for (const auto& waiter : waiters) {
        waiter->addResult(written);
        waiter->finish();
    }
    waiters.clear();
}

}  // namespace

CoalescedFileWriter::CoalescedFileWriter(QString path, QObject* parent) : QObject(parent), path_(std::move(path)) {
    // A watcher rather than a continuation: the destructor waits on the running write, and
    // waiting on a future that carries a continuation can deadlock in Qt 6.4.
    connect(&watcher_, &QFutureWatcher<bool>::finished, this, &CoalescedFileWriter::writeEnded);
}

CoalescedFileWriter::~CoalescedFileWriter() {
    watcher_.disconnect(this);
    if (writing_) {
        running_.waitForFinished();
        finishAll(runningWaiters_, running_.result());
    }
    if (pending_) {
        finishAll(pendingWaiters_, produceAndWrite(path_, pending_));
    }
}

bool CoalescedFileWriter::produceAndWrite(const QString& path, const Produce& produce) {
    try {
        return writeFileAtomically(path, produce());
    } catch (...) {
        return false;
    }
}

QFuture<bool> CoalescedFileWriter::write(Produce produce) {
    auto waiter = std::make_shared<QPromise<bool>>();
    waiter->start();
    QFuture<bool> future = waiter->future();
    pending_ = std::move(produce);
    pendingWaiters_.push_back(std::move(waiter));
    if (!writing_) {
        startNext();
    }
    return future;
}

void CoalescedFileWriter::startNext() {
    Produce produce = std::move(pending_);
    pending_ = nullptr;
    runningWaiters_ = std::move(pendingWaiters_);
    pendingWaiters_.clear();
    writing_ = true;
    running_ =
        QtConcurrent::run([path = path_, produce = std::move(produce)] { return produceAndWrite(path, produce); });
    watcher_.setFuture(running_);
}

void CoalescedFileWriter::writeEnded() {
    writing_ = false;
    const bool written = running_.result();
    // A waiter's continuation may run right here and ask for another write, so the list is
    // taken out first and the next write started before anyone is told.
    Waiters finished = std::move(runningWaiters_);
    runningWaiters_.clear();
    if (pending_) {
        startNext();
    }
    finishAll(finished, written);
}

}  // namespace orvelle
