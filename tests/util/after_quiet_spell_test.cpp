#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QKeyEvent>

#include <memory>

#include "support/event_loop.h"
#include "util/model/after_quiet_spell.h"

namespace orvelle {
namespace {

constexpr int kQuietMs = 150;

// Keys pressed one after another for a while, the task waiting meanwhile: it runs once, no sooner
// than the spell after the last key (a lower bound, which a slow machine only widens: a stall
// between two keys longer than the spell lets it run then, and the bound still holds), and never
// for a context that is gone by then.
TEST(AfterQuietSpell, RunsOnceAQuietSpellAfterTheLastInputAndNeverForAGoneContext) {
    const AfterThisFrame afterQuiet = afterQuietSpell(kQuietMs);
    QObject context;
    auto gone = std::make_unique<QObject>();
    int ran = 0;
    int ranForGone = 0;
    QElapsedTimer clock;
    clock.start();
    qint64 lastInputNs = 0;
    qint64 ranAtNs = -1;
    afterQuiet(&context, [&] {
        ++ran;
        ranAtNs = clock.nsecsElapsed();
    });
    afterQuiet(gone.get(), [&] { ++ranForGone; });
    gone.reset();

    QObject target;
    while (clock.elapsed() < 3 * kQuietMs && ran == 0) {
        QKeyEvent key(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier);
        lastInputNs = clock.nsecsElapsed();
        QCoreApplication::sendEvent(&target, &key);
        QCoreApplication::processEvents();
    }
    ASSERT_TRUE(testing::waitUntil([&] { return ran > 0; }));
    EXPECT_GE(ranAtNs - lastInputNs, qint64(kQuietMs) * 1000000) << "it ran while keys were still being pressed";
    // Another task, scheduled after the gone one, has had its spell: so has the gone one.
    bool later = false;
    afterQuiet(&context, [&] { later = true; });
    ASSERT_TRUE(testing::waitUntil([&] { return later; }));
    EXPECT_EQ(ran, 1);
    EXPECT_EQ(ranForGone, 0);
}

}  // namespace
}  // namespace orvelle
