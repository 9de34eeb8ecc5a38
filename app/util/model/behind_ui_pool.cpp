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

}  // namespace

QThreadPool& behindUiPool() {
    // Owned by the application, so it waits for its tasks before the application goes; a later
    // application (tests make one after another) gets a new one.
    static QPointer<QThreadPool> pool;
    if (!pool) {
        pool = new QThreadPool(QCoreApplication::instance());
        pool->setMaxThreadCount(std::max(1, QThread::idealThreadCount() - 1));
        pool->setExpiryTimeout(10000);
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
