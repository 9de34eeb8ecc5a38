#include <gtest/gtest.h>

#include <QFuture>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <sys/resource.h>
#include <unistd.h>

#include "util/model/behind_ui_pool.h"

namespace orvelle {
namespace {

int niceOfThisThread() {
    return ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()));
}

// The pool's tasks run behind the UI thread, and only they do: a nice value set for the whole
// process would slow the UI thread it is meant to spare.
TEST(BehindUiPool, ItsTasksRunNicedOnFewerThreadsThanTheCoresWhileTheCallerKeepsItsPriority) {
    const int callerBefore = niceOfThisThread();
    QThreadPool& pool = behindUiPool();
    EXPECT_EQ(&pool, &behindUiPool()) << "one pool for the program";
    EXPECT_EQ(pool.maxThreadCount(), std::max(1, QThread::idealThreadCount() - 1));
    int niceThere = -100;
    int niceThereAgain = -100;
    QtConcurrent::run(&pool, [&] {
        niceThisThread();
        niceThere = niceOfThisThread();
        niceThisThread();  // asked again, as every task asks: never lowered further
        niceThereAgain = niceOfThisThread();
    }).waitForFinished();
    EXPECT_GE(niceThere, 10);
    EXPECT_EQ(niceThereAgain, niceThere);
    EXPECT_EQ(niceOfThisThread(), callerBefore) << "the calling thread was slowed too";
}

}  // namespace
}  // namespace orvelle
