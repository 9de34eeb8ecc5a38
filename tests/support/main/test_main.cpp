// The main of every test program: a real QApplication on the offscreen platform, so models,
// timers, queued calls and widgets behave as they do in the studio, which also ignores SIGPIPE
// from its start. Fontconfig is pinned to the bundled fonts plus DejaVu before Qt starts, and the
// font registry is loaded as at start-up, so text draws the same on every machine. No session bus
// is reachable unless a test starts its own.
#include <QApplication>
#include <QtDebug>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>

#include "canvas/paint/font_registry.h"
#include "support/main/crash_backtrace.h"
#include "support/test_paths.h"

int main(int argc, char** argv) {
    ::signal(SIGPIPE, SIG_IGN);
    orvelle::testing::printBacktraceOnFatalSignals();
    // As the studio does: no JACK server is started by PortAudio's JACK host.
    ::setenv("JACK_NO_START_SERVER", "1", 0);
    // Never the developer's own keyring: every studio a test starts keeps its sign-in in the
    // owner-only file, and a test that wants a Secret Service starts its own bus.
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/orvelle-test-bus", 1);
    // Never the maker's real web service: a studio that a test starts without a service of its own
    // (its update check at start, its analytics) meets a closed port on this machine.
    ::setenv("ORVELLE_API_BASE_URL", "http://127.0.0.1:9", 0);
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    qputenv("FONTCONFIG_FILE", orvelle::testing::fontconfigFile().toLocal8Bit());
    ::testing::InitGoogleTest(&argc, argv);
    QApplication application(argc, argv);
    const auto fonts = orvelle::loadBundledFonts(orvelle::testing::bundledFontsFolder());
    if (!fonts.failedFiles.isEmpty()) {
        qWarning() << "bundled fonts that did not load:" << fonts.failedFiles;
    }
    return RUN_ALL_TESTS();
}
