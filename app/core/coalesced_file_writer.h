#pragma once

#include <QByteArray>
#include <QFuture>
#include <QFutureWatcher>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

template <typename T>
class QPromise;

namespace orvelle {

// Keeps one file holding the newest of a stream of documents without blocking the caller:
// write() hands over a function that produces the bytes; it runs on a worker thread together
// with the atomic write (writeFileAtomically). One write runs at a time, writes land in the
// order asked, and documents asked for while a write runs collapse into one: only the newest
// is written next. A document still waiting when the writer is destroyed is written then, so
// the last state is not lost.
//
// UI thread only (the thread that created it).
class CoalescedFileWriter : public QObject {
    Q_OBJECT

public:
    using Produce = std::function<QByteArray()>;

    explicit CoalescedFileWriter(QString path, QObject* parent = nullptr);
    ~CoalescedFileWriter() override;

    // Finishes, on this thread, with true once this document or a newer one is on disk, false
    // when that write failed. A producer that throws counts as a failed write.
    QFuture<bool> write(Produce produce);

    const QString& path() const { return path_; }

private:
    using Waiters = std::vector<std::shared_ptr<QPromise<bool>>>;

    void startNext();
    void writeEnded();
    static bool produceAndWrite(const QString& path, const Produce& produce);

    QString path_;
    Produce pending_;
    Waiters pendingWaiters_;
    Waiters runningWaiters_;
    QFuture<bool> running_;
    QFutureWatcher<bool> watcher_;
    bool writing_ = false;
};

}  // namespace orvelle
