// The studio started as a person starts it on a Linux desktop: the built `orvelle` on a private
// 1600 x 900 X server with openbox, timed from its start to a usable window (shown, and drawn with
// its dark page and controls), the same window check the desktop run makes. The first start is in
// a new home (no fontconfig cache, no settings yet); the others start again in the same home, as
// on every later day. The program runs on the cores ORVELLE_DESKTOP_CORES names (default "0,1":
// two cores, the goal's machine), with the system's own fontconfig. Goal: 1.5 s to a usable window.
#include <QApplication>
#include <QElapsedTimer>
#include <QProcessEnvironment>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "desktop/studio_process.h"
#include "desktop/x_session.h"
#include "machine_load.h"
#include "support/test_folders.h"

using namespace orvelle::testing;

int main(int argc, char** argv) {
    ::setenv("ORVELLE_DESKTOP_CORES", "0,1", 0);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication application(argc, argv);
    const int starts = argc > 1 ? std::max(2, std::atoi(argv[1])) : 6;
    constexpr qint64 kGoalMs = 1500;

    XSession session(WindowManager::openbox, QSize(1600, 900));
    if (!session.started()) {
        std::fprintf(stderr, "desktop_start: %s\n", qPrintable(session.failure()));
        return 1;
    }
    ScopedUserFolders folders;
    QProcessEnvironment environment = session.environment();
    folders.applyTo(environment);
    // Nothing of the maker's web service is reached: the update check meets a closed port.
    environment.insert(QStringLiteral("ORVELLE_API_BASE_URL"), QStringLiteral("http://127.0.0.1:9"));
    environment.remove(QStringLiteral("FONTCONFIG_FILE"));
    const QString shots = QStringLiteral("/tmp");

    std::printf("desktop_start: the studio on %s, load %.1f; goal %lld ms to a usable window\n",
                qPrintable(measuredCoresText()), orvelle::bench::oneMinuteLoad(), static_cast<long long>(kGoalMs));
    std::vector<qint64> again;
    for (int start = 0; start < starts; ++start) {
        QElapsedTimer clock;
        clock.start();
        StudioProcess studio(session, shots, environment);
        const std::optional<ShownWindow> window = studio.waitForDrawnWindow();
        const qint64 ms = window ? clock.elapsed() : -1;
        std::printf("desktop_start: %-9s %6lld ms (%s) load %.1f\n", start == 0 ? "new home" : "again",
                    static_cast<long long>(ms), ms < 0 ? "no window" : ms <= kGoalMs ? "met" : "over",
                    orvelle::bench::oneMinuteLoad());
        std::fflush(stdout);
        if (start > 0 && ms >= 0) again.push_back(ms);
        if (window) {
            // Closed as a person closes it, so the next start finds the home as a user leaves it.
            waitForStillScreen(session, window->rect);
            session.closeWindow(window->id);
            studio.process().waitForFinished(60000);
        }
    }
    if (!again.empty()) {
        std::sort(again.begin(), again.end());
        const qint64 median = again[again.size() / 2];
        std::printf("desktop_start: started again, median %lld ms, best %lld ms, worst %lld ms (goal %lld: %s)\n",
                    static_cast<long long>(median), static_cast<long long>(again.front()),
                    static_cast<long long>(again.back()), static_cast<long long>(kGoalMs),
                    median <= kGoalMs ? "met" : "over");
    }
    return 0;
}
