#pragma once

#include <QFile>
#include <QFuture>
#include <QIODevice>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

#include <sys/types.h>

#include <gtest/gtest.h>

#include "diagnostics/model/failure_taxonomy.h"
#include "project/model/project.h"
#include "state/model/studio_state.h"
#include "support/event_loop.h"
#include "support/media_probe.h"
#include "support/process_support.h"
#include "support/test_folders.h"
#include "support/timeline_builders.h"

namespace orvelle::testing {

// FFmpeg as the export finds it (FFMPEG_BINARY_PATH), steered by its environment; every run it
// does not hold or fail is the real FFmpeg. A run is picked by a text in its arguments.
//   HOLD_RUN / HOLD_PID_FILE  the run to hold: writes its pid there, then sleeps in its place
//   FAIL_RUN                  fails as on a full disk (once the held run has started, when one is held)
//   HOLD_PROBE_FILE           each stream probe ("-hide_banner -i") creates it, then waits
//   RELEASE_PROBE_FILE        until this exists before it answers
//   ENDED_LOG                 every other run appends its arguments there once it has ended
inline QString writeSteeredFfmpeg(const TempFolder& folder) {
    const QString path = folder.file(QStringLiteral("ffmpeg"));
    QFile script(path);
    EXPECT_TRUE(script.open(QIODevice::WriteOnly));
    script.write(
        QStringLiteral("#!/bin/sh\n"
                       "if [ -n \"$HOLD_PROBE_FILE\" ] && [ \"$1 $2\" = \"-hide_banner -i\" ]; then\n"
                       "  : > \"$HOLD_PROBE_FILE\"\n"
                       "  while [ ! -e \"$RELEASE_PROBE_FILE\" ]; do sleep 0.05; done\n"
                       "  exec '%1' \"$@\"\n"
                       "fi\n"
                       "if [ -n \"$HOLD_RUN\" ]; then case \"$*\" in *\"$HOLD_RUN\"*)\n"
                       "  echo $$ > \"$HOLD_PID_FILE.new\"; mv \"$HOLD_PID_FILE.new\" \"$HOLD_PID_FILE\"; exec sleep "
                       "60;; esac; fi\n"
                       "if [ -n \"$FAIL_RUN\" ]; then case \"$*\" in *\"$FAIL_RUN\"*)\n"
                       "  while [ -n \"$HOLD_RUN\" ] && [ ! -s \"$HOLD_PID_FILE\" ]; do sleep 0.05; done\n"
                       "  echo $$ > \"$HOLD_PID_FILE.failed\"\n"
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

// The steered FFmpeg (installed as the export's FFmpeg) with every stream probe held until
// released, and the end of every other run logged, in `folder`.
class HeldProbes {
public:
    HeldProbes(const TempFolder& folder, ScopedEnvironment& environment)
        : environment_(environment),
          held_(folder.file(QStringLiteral("probe.held"))),
          release_(folder.file(QStringLiteral("probe.release"))),
          ended_(folder.file(QStringLiteral("ended.log"))),
          pidFile_(folder.file(QStringLiteral("held.pid"))) {
        environment.set("FFMPEG_BINARY_PATH", writeSteeredFfmpeg(folder));
        environment.set("HOLD_PROBE_FILE", held_);
        environment.set("RELEASE_PROBE_FILE", release_);
        environment.set("ENDED_LOG", ended_);
        environment.set("HOLD_PID_FILE", pidFile_);
    }

    // Before each export: its probes are held again, and the run whose arguments hold
    // `holdRun` (none when empty) is held until the export ends.
    // `failRun` (none when empty) fails as on a full disk.
    void reset(const QString& holdRun = QString(), const QString& failRun = QString()) {
        for (const QString& file : {held_, release_, ended_, pidFile_, pidFile_ + QStringLiteral(".failed")}) {
            QFile::remove(file);
        }
        environment_.set("HOLD_RUN", holdRun);
        environment_.set("FAIL_RUN", failRun);
    }

    // A probe has started and waits.
    bool probing() const { return QFile::exists(held_); }
    void release() const { QFile(release_).open(QIODevice::WriteOnly); }
    // A run whose arguments hold `text` has ended.
    bool ended(const QString& text) const {
        QFile log(ended_);
        return log.open(QIODevice::ReadOnly) && log.readAll().contains(text.toUtf8());
    }
    // The pid of the run that failed (0 before it has).
    pid_t failedRun() const { return readPidFile(pidFile_ + QStringLiteral(".failed"), 0); }
    // The held run's pid once it has started (0 when it did not within the time).
    pid_t heldRun() const { return readPidFile(pidFile_, 60000); }

private:
    ScopedEnvironment& environment_;
    QString held_;
    QString release_;
    QString ended_;
    QString pidFile_;
};

// How a test lets the held probes of an export answer.
enum class ProbeRelease {
    onceTheEncodeRuns,      // as soon as an encode runs while a probe waits
    onceTheVideoIsWritten,  // only after the run that writes the video has ended
    afterACancel,           // the export is canceled (and has ended) while a probe waits
    onceTheEncodeFailed,    // only after the failing encode has ended and been seen to
};

// Drives a running export to the point `release` names, then lets its probes answer: waits until
// an encode has started (`encodesStarted` counts them) while a probe waits, takes the held run's
// pid when `holdsRun`, waits for the end of the run whose arguments hold `writingRun`, or calls
// `cancel` and waits for `exported`. The held run's pid (0 when none is held), or -1 when a
// condition never came.
inline pid_t answerHeldProbes(const HeldProbes& probes, ProbeRelease release, const int& encodesStarted, bool holdsRun,
                              const QString& writingRun, const std::function<void()>& cancel,
                              const QFuture<void>& exported) {
    if (!waitUntil([&] { return probes.probing() && encodesStarted > 0; }, 60000)) {
        ADD_FAILURE() << "no encode started while the probe was still answering";
        return -1;
    }
    pid_t held = 0;
    if (holdsRun && (held = probes.heldRun()) <= 0) {
        ADD_FAILURE() << "the held run did not start";
        return -1;
    }
    if (release == ProbeRelease::onceTheVideoIsWritten && !waitUntil([&] { return probes.ended(writingRun); }, 60000)) {
        ADD_FAILURE() << "the video was never written";
        return -1;
    }
    if (release == ProbeRelease::onceTheEncodeFailed &&
        !waitUntil([&] { return probes.failedRun() > 0 && !processAlive(probes.failedRun()); }, 60000)) {
        ADD_FAILURE() << "the encode did not fail";
        return -1;
    }
    if (release == ProbeRelease::afterACancel) {
        cancel();
        if (!waitUntil([&] { return exported.isFinished(); }, 60000)) {
            ADD_FAILURE() << "the cancel did not end the export";
            return -1;
        }
    }
    probes.release();
    return held;
}

// `project` with one audio track holding one audio clip (0 to 1000 ms) of the file at `path`.
inline void addAudioClipOf(Project& project, const QString& path) {
    auto asset = std::make_shared<AudioAsset>();
    asset->id = "audio-asset-1";
    asset->sourcePath = path.toStdString();
    project.audioAssets = makeSharedList<AudioAsset::Ptr>({asset});
    auto track = std::make_shared<AudioTrack>();
    track->id = "track-1";
    project.timeline =
        project.timeline->copyWith({.audioTracks = makeSharedList<AudioTrack::Ptr>({track}),
                                    .audioClips = makeSharedList<AudioClip::Ptr>({audioClip("music", 0, 1000)})});
}

// The outcomes an export must keep while its probes answer late, in either export path.
struct HeldProbeCase {
    const char* what;
    bool sourceHasSound;   // the exported video has an audio stream
    bool silentAudioClip;  // an audio clip whose file holds a picture and no sound
    ProbeRelease release;
    bool holdEncode;          // the encode is held until the export ends
    QString error;            // the failure shown; empty: complete (or canceled after a cancel)
    bool failEncode = false;  // the encode fails at once, as on a full disk
};

// The cases, with the silent file named `silentName`.
inline std::vector<HeldProbeCase> heldProbeCases(const QString& silentName) {
    const QString inspection =
        QStringLiteral("Export media inspection failed for \u201C") + silentName + QStringLiteral("\u201D. ") +
        QString::fromStdString(failureReasonDescription(FailureReason::invalidInput)) +
        QStringLiteral(
            " Finish copying or downloading the original file, check that it plays, then relink it and "
            "retry.");
    return {
        {"a source with sound", true, false, ProbeRelease::onceTheEncodeRuns, false, {}},
        {"a source without sound, found out after the encode",
         false,
         false,
         ProbeRelease::onceTheVideoIsWritten,
         false,
         {}},
        {"an audio clip without sound", true, true, ProbeRelease::onceTheEncodeRuns, true, inspection},
        {"a cancel while the probe answers", true, false, ProbeRelease::afterACancel, false, {}},
        {"an audio clip without sound whose encode fails first", true, true, ProbeRelease::onceTheEncodeFailed, false,
         inspection, true},
    };
}

// The export ended with `error` shown, and its held encode (0: none) was stopped with it.
inline void expectFailedWithTheEncodeStopped(const StudioState& studio, const QString& error, pid_t heldEncode) {
    EXPECT_EQ(studio.exportStatus(), QStringLiteral("Export failed"));
    EXPECT_EQ(studio.exportError().value_or(QString()), error);
    EXPECT_TRUE(heldEncode == 0 || waitUntil([&] { return !processAlive(heldEncode); }, 10000))
        << "the encode was stopped with the export";
}

}  // namespace orvelle::testing
