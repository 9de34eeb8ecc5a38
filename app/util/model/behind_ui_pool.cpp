#include "util/model/behind_ui_pool.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <sys/resource.h>
#include <unistd.h>

namespace orvelle {

namespace {

constexpr int kNiceness = 10;

QPointer<QThreadPool>& thePool() {
    static QPointer<QThreadPool> pool;
    return pool;
}

// Run as the application begins to close, before its GUI goes: a still drawing text after the
// font database went aborts the program.
void finishBehindUiPool() {
    if (QThreadPool* pool = thePool().data()) {
        pool->clear();
        pool->waitForDone();
    }
}

}  // namespace

QThreadPool& behindUiPool() {
    // Owned by the application, and finished before it closes (its children are freed only after
    // the GUI has gone); a later application (tests make one after another) gets a new one.
    QPointer<QThreadPool>& pool = thePool();
    if (!pool) {
        pool = new QThreadPool(QCoreApplication::instance());
        pool->setMaxThreadCount(std::max(1, QThread::idealThreadCount() - 1));
        pool->setExpiryTimeout(10000);
        qAddPostRoutine(finishBehindUiPool);
    }
    return *pool;
}

void niceThisThread() {
    const int tid = static_cast<int>(::gettid());
    if (::getpriority(PRIO_PROCESS, static_cast<id_t>(tid)) < kNiceness) {
        ::setpriority(PRIO_PROCESS, static_cast<id_t>(tid), kNiceness);
    }
}

}  // namespace orvelle
