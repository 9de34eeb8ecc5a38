#pragma once

#include <QFile>
#include <QString>

#include <gtest/gtest.h>

#include "support/media_probe.h"
#include "support/test_folders.h"

namespace orvelle::testing {

// FFmpeg as the export finds it (FFMPEG_BINARY_PATH), steered by its environment; every run it
// does not hold or fail is the real FFmpeg. A run is picked by a text in its arguments.
//   HOLD_RUN / HOLD_PID_FILE  the run to hold: writes its pid there, then sleeps in its place
//   FAIL_RUN                  once the held run has started, fails as on a full disk
//   HOLD_PROBE_FILE           each stream probe ("-hide_banner -i") creates it, then waits
//   RELEASE_PROBE_FILE        until this exists before it answers
//   ENDED_LOG                 every other run appends its arguments there once it has ended
inline QString writeSteeredFfmpeg(const TempFolder& folder) {
    const QString path = folder.file(QStringLiteral("ffmpeg"));
    QFile script(path);
    EXPECT_TRUE(script.open(QIODevice::WriteOnly));
    script.write(QStringLiteral("#!/bin/sh\n"
                                "if [ -n \"$HOLD_PROBE_FILE\" ] && [ \"$1 $2\" = \"-hide_banner -i\" ]; then\n"
                                "  : > \"$HOLD_PROBE_FILE\"\n"
                                "  while [ ! -e \"$RELEASE_PROBE_FILE\" ]; do sleep 0.05; done\n"
                                "  exec '%1' \"$@\"\n"
                                "fi\n"
                                "if [ -n \"$HOLD_RUN\" ]; then case \"$*\" in *\"$HOLD_RUN\"*)\n"
                                "  echo $$ > \"$HOLD_PID_FILE.new\"; mv \"$HOLD_PID_FILE.new\" \"$HOLD_PID_FILE\"; exec sleep 60;; esac; fi\n"
                                "if [ -n \"$FAIL_RUN\" ]; then case \"$*\" in *\"$FAIL_RUN\"*)\n"
                                "  while [ ! -s \"$HOLD_PID_FILE\" ]; do sleep 0.05; done\n"
                                "  echo 'Error writing trailer of out.mp4: No space left on device' >&2; exit 1;; esac; fi\n"
                                "if [ -n \"$ENDED_LOG\" ] && [ \"$1 $2\" != \"-hide_banner -i\" ]; then\n"
                                "  '%1' \"$@\"; code=$?; echo \"$*\" >> \"$ENDED_LOG\"; exit $code\n"
                                "fi\n"
                                "exec '%1' \"$@\"\n")
                     .arg(ffmpegOnPath())
                     .toUtf8());
    script.close();
    script.setPermissions(script.permissions() | QFileDevice::ExeOwner);
    return path;
}

}  // namespace orvelle::testing
