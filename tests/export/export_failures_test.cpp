/*
 * Checks what an export reports outward: the message for a failure, the tags and error type sent
 * with it, the buckets for source and timing figures, the progress value and the analytics
 * properties. Failures travel as exception pointers, so the message depends on the concrete type
 * that was thrown and on the reason it carries. The failure and bucket tests work on plain values
 * and tables. The last two run on the fixture's studio, which holds the status and progress that
 * the export calls change.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <stdexcept>

#include "analytics/model/desktop_analytics.h"
#include "channels/channel_error.h"
#include "diagnostics/model/failure_tags.h"
#include "export/model/composite_audio_mix_plan.h"
#include "export/model/export_analytics.h"
#include "export/model/export_failures.h"
#include "export/model/native_base_video.h"
#include "export/model/overlay_export_controller.h"
#include "main/model/http_client_factory.h"
#include "state/model/studio_state.h"
#include "export_studio_fixture.h"
#include "support/event_loop.h"
#include "support/test_folders.h"

using namespace orvelle;
using namespace std::chrono_literals;

namespace {

// Takes the error by value with its concrete type deduced, so the pointer holds the whole
// exception. Passing it through a base class reference would slice it, and the message would then
// be chosen for the base type.
template <typename Error>
std::exception_ptr failureOf(Error error) {
    return std::make_exception_ptr(std::move(error));
}

}  // namespace

TEST(ExportFailureMessage, EachFailureKindReadsAsTheUserSeesIt) {
    // Handed to the save exceptions as the place of the finished video. The message must repeat it
    // in full, since the user needs it to find the file.
    const QString kept = QStringLiteral("/data/export_recovery/export_ab12/completed.mp4");
    // Expected only when the exception carries a kept path. The row with an empty path expects no
    // such sentence and no space left at the end.
    const QString keptTail = QStringLiteral("Your completed video is preserved at: ") + kept +
                             QStringLiteral(". Copy it to another folder; you do not need to export again.");
    // Opens the message of a save failure, whichever publication step failed.
    const QString prefix = QStringLiteral("Could not save to the selected folder. ");
    struct Case {
        const char* what;
        std::exception_ptr error;
        QString expected;
    };
    // A save failure shows its system code as a plain number, so code 13 reads "System error 13.",
    // but a taken name hides EEXIST behind its own sentence. With neither a code nor a special
    // reason, the prefix runs straight into the tail. For FFmpeg failures the relink hint follows
    // the reason, not the file name: the mix row has no name yet gets the hint, while
    // processFailed gets none. Channel messages are trimmed, and a blank one falls back to the
    // error code. Only the plain runtime error gains the "Exception: " prefix.
    const std::vector<Case> cases{
        {"destination taken never shows the system error",
         failureOf(ExportSaveException(kept.toStdString(), EEXIST, FailureReason::destinationExists,
                                       PublicationStep::rename)),
         prefix + QStringLiteral("That output name is already in use. ") + keptTail},
        {"short copy",
         failureOf(ExportSaveException(kept.toStdString(), std::nullopt, FailureReason::incompleteCopy,
                                       PublicationStep::verifyCopy)),
         prefix + QStringLiteral("The video could not be copied in full. ") + keptTail},
        {"a full disk during the copy",
         failureOf(ExportSaveException(kept.toStdString(), 28, FailureReason::diskFull, PublicationStep::copy)),
         prefix + QStringLiteral("System error 28. ") + keptTail},
        {"the folder became unwritable during the encode",
         failureOf(ExportSaveException(kept.toStdString(), 13, FailureReason::permissionDenied,
                                       PublicationStep::createStaging)),
         prefix + QStringLiteral("System error 13. ") + keptTail},
        {"an OS error of no particular kind",
         failureOf(ExportSaveException(kept.toStdString(), 5, FailureReason::fileSystemFailed, PublicationStep::flush)),
         prefix + QStringLiteral("System error 5. ") + keptTail},
        {"checked before the encode: nothing preserved yet",
         failureOf(ExportSaveException(std::string(), 13, FailureReason::permissionDenied,
                                       PublicationStep::createStaging)),
         QStringLiteral("Could not save to the selected folder. System error 13.")},
        {"other reason without one",
         failureOf(ExportSaveException(kept.toStdString(), std::nullopt, FailureReason::fileSystemFailed,
                                       PublicationStep::copy)),
         prefix + keptTail},
        {"probe failure of a named input",
         failureOf(FfmpegFailure(QStringLiteral("ride.mp4"), QStringLiteral("/v/ride.mp4"), 1, FailureStage::probe,
                                 FailureReason::invalidInput)),
         QStringLiteral("Export media inspection failed for \u201Cride.mp4\u201D. ") +
             QString::fromStdString(failureReasonDescription(FailureReason::invalidInput)) +
             QStringLiteral(" Finish copying or downloading the original file, check that it plays, then relink it "
                            "and retry.")},
        {"mux failure without a name or hint",
         failureOf(FfmpegFailure(std::nullopt, std::nullopt, 1, FailureStage::audioMux, FailureReason::processFailed)),
         QStringLiteral("Export audio muxing failed. ") +
             QString::fromStdString(failureReasonDescription(FailureReason::processFailed))},
        {"mix stage word",
         failureOf(
             FfmpegFailure(std::nullopt, std::nullopt, 1, FailureStage::audioMix, FailureReason::missingMediaMetadata)),
         QStringLiteral("Export audio mixing failed. ") +
             QString::fromStdString(failureReasonDescription(FailureReason::missingMediaMetadata)) +
             QStringLiteral(" Finish copying or downloading the original file, check that it plays, then relink it "
                            "and retry.")},
        {"channel error with a message", failureOf(channels::ChannelError("export_failed", "  Encoder lost  ")),
         QStringLiteral("Encoder lost")},
        {"channel error with a blank message", failureOf(channels::ChannelError("gl_failed", "   ")),
         QStringLiteral("Native video export failed (gl_failed).")},
        {"plain failure", failureOf(std::runtime_error("Could not start a compatible H.264 encoder.")),
         QStringLiteral("Exception: Could not start a compatible H.264 encoder.")},
        {"a missing mix source says what to do",
         failureOf(CompositeAudioMixException("Missing audio clip source file. Relink the asset or restore the file: "
                                              "/m/a.wav")),
         QStringLiteral("Missing audio clip source file. Relink the asset or restore the file: /m/a.wav")},
        {"a 360 source without its renderer", failureOf(NativeBaseVideoUnavailable("/m/VID_0001.insv")),
         QStringLiteral("This 360 recording cannot be exported yet: VID_0001.insv")},
        {"unwrapped file error names its file", failureOf(FileSystemError("Completed export is empty", "/w/video.mp4")),
         QStringLiteral("Completed export is empty: /w/video.mp4")},
        {"cancel", failureOf(ExportCanceled()), QStringLiteral("Export canceled by user.")},
    };
    // The rows are independent, and EXPECT lets the loop go on after a mismatch, so one run shows
    // every message that changed.
    for (const Case& item : cases) {
        EXPECT_EQ(exportFailureMessage(item.error), item.expected) << item.what;
    }
}

TEST(ExportFailureMessage, ReportTagsOfThePublicationAndFfmpegFailures) {
    // The stage is not among the arguments here, yet the tags must still hold "publish". The step
    // and reason appear under their enumerator names, and the numeric code becomes text.
    const ExportSaveException save("/w/completed.mp4", 13, FailureReason::permissionDenied, PublicationStep::flush);
    const FailureTags saveTags = failureDetailTags(save);
    EXPECT_EQ(saveTags.at("publication_step"), "flush");
    EXPECT_EQ(saveTags.at("failure_stage"), "publish");
    EXPECT_EQ(saveTags.at("failure_reason"), "permissionDenied");
    EXPECT_EQ(saveTags.at("os_error_code"), "13");
    // The fixed text leaves out the path and the code, so those have to be read from the exception
    // itself or from its tags.
    EXPECT_STREQ(save.what(), "Could not save the completed export");

    // The exit code of the child process has its own tag, apart from os_error_code. Here the stage
    // comes from the exception, unlike the fixed one of a save failure.
    const FfmpegFailure ffmpeg(std::nullopt, std::nullopt, 234, FailureStage::audioMix, FailureReason::processFailed);
    const FailureTags ffmpegTags = failureDetailTags(ffmpeg);
    EXPECT_EQ(ffmpegTags.at("child_exit_code"), "234");
    EXPECT_EQ(ffmpegTags.at("failure_stage"), "audioMix");
}

TEST(ExportFailureMessage, ErrorTypeTakesTheFirstMatchingWord) {
    // Order matters when a text holds two known words: the first row contains both "FFmpeg" and
    // "permission denied" and must give ffmpeg. Matching ignores case, "Cancel" alone is enough
    // for cancelled, and a text with no known word, such as "Disk full", falls back to
    // export_failed.
    const std::vector<std::pair<QString, std::string>> cases{
        {QStringLiteral("FFmpeg could not write: permission denied"), "ffmpeg"},
        {QStringLiteral("Could not determine video duration"), "missing_duration"},
        {QStringLiteral("Permission denied"), "permission"},
        {QStringLiteral("User CANCELLED it"), "cancelled"},
        {QStringLiteral("Export Cancel"), "cancelled"},
        {QStringLiteral("Disk full"), "export_failed"},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(exportErrorTypeOfText(text), expected) << text.toStdString();
    }
    // The same word search has to work on the text taken from an exception pointer.
    EXPECT_EQ(exportErrorType(failureOf(std::runtime_error("Could not locate ffmpeg."))), "ffmpeg");
}

TEST(ExportBuckets, EdgesFallOnTheDocumentedSide) {
    // Upper edges belong to the lower bucket, with room for rates slightly above the nominal one:
    // 25 is still "24" and 25.5 is already "30", while 121 is "120" and 121.1 is "120+".
    const std::vector<std::pair<double, std::string>> fps{{24, "24"}, {25, "24"}, {25.5, "30"}, {31, "30"},
                                                          {50, "50"}, {61, "60"}, {121, "120"}, {121.1, "120+"}};
    for (const auto& [rate, expected] : fps) {
        EXPECT_EQ(sourceFpsBucket(rate), expected) << rate;
    }
    // Here the lower edge belongs to the bucket it opens, the opposite of the frame rates: 59.9
    // seconds is "<1min" and 60 is "1-5min".
    const std::vector<std::pair<double, std::string>> durations{
        {59.9, "<1min"}, {60, "1-5min"}, {300, "5-10min"}, {600, "10-30min"}, {1800, "30min+"}};
    for (const auto& [seconds, expected] : durations) {
        EXPECT_EQ(sourceDurationBucket(seconds), expected) << seconds;
    }
    // The thresholds sit below some nominal sizes, so 7000 already counts as "8k"; 1199 falls
    // under the 720p bucket.
    const std::vector<std::pair<int, std::string>> sides{{7000, "8k"},    {3840, "4k"},   {2704, "2k"},
                                                         {1920, "1080p"}, {1280, "720p"}, {1199, "sub_720p"}};
    for (const auto& [side, expected] : sides) {
        EXPECT_EQ(sourceResolutionBucket(side), expected) << side;
    }
    // Compared in milliseconds without rounding to whole seconds: 179'999ms stays in "1-3min", and
    // 600s exactly opens "10min+".
    const std::vector<std::pair<std::chrono::milliseconds, std::string>> elapsed{
        {29'900ms, "<30s"},    {30s, "30-60s"},   {60s, "1-3min"},
        {179'999ms, "1-3min"}, {599s, "3-10min"}, {600s, "10min+"}};
    for (const auto& [time, expected] : elapsed) {
        EXPECT_EQ(exportDurationBucket(time), expected) << time.count();
    }
}

using orvelle::testing::ExportStudioTest;

TEST_F(ExportStudioTest, ProgressNeverShowsTheFullBarBeforeCompletion) {
    struct Case {
        // End stands before start, in the order reportExportProgress takes them; swapping the two
        // would turn a phase round.
        double fraction, end, start, expected;
    };
    // The fraction is clamped to 0..1 and then mapped onto the phase: 0.5 between 0.03 and 0.985
    // gives 0.03 + 0.955 * 0.5 = 0.5075, and 2.0 counts as 1.0 and gives 0.985. Whatever the phase
    // end, the result is capped at 0.999.
    const std::vector<Case> cases{
        {0.5, 0.985, 0.03, 0.03 + 0.955 * 0.5},
        {2.0, 0.985, 0.03, 0.985},
        {-1.0, 0.985, 0.03, 0.03},
        {1.0, 1.0, 0.0, 0.999},
        {1.0, 5.0, 0.5, 0.999},
        {0.7, 0.2, 0.48, 0.48},  // a phase ending before it starts stays at its start
    };
    // All rows share one studio, and the value drops from 0.985 to 0.03 between the second and
    // third, so a report replaces the earlier value even when it is lower.
    for (const Case& item : cases) {
        reportExportProgress(*studio_, QStringLiteral("Rendering overlays and encoding..."), item.fraction, item.end,
                             item.start);
        EXPECT_DOUBLE_EQ(studio_->exportProgressValue(), item.expected) << item.fraction << " " << item.end;
        EXPECT_LT(studio_->exportProgressValue(), 1.0);
    }
    EXPECT_EQ(studio_->exportStatus(), QStringLiteral("Rendering overlays and encoding..."));
    // Completion is the step that brings the value to 1.0, past the 0.999 cap on reports.
    studio_->completeExport({QStringLiteral("/out/a.mp4")}, QStringLiteral("/out"));
    EXPECT_DOUBLE_EQ(studio_->exportProgressValue(), 1.0);
}

TEST_F(ExportStudioTest, CommonPropertiesKeepTheirOrderAndTakeExtrasOnTop) {
    // Taking whichever overlay the catalogue lists first keeps the test independent of its id.
    const std::vector<OverlayDefinition> overlays{overlayCatalog().front()};
    // One extra reuses a common key and one is new, to show both ways of merging: export_mode
    // changes its value from "composite" to "replaced", and codec is added.
    const Json properties =
        exportAnalyticsProperties(TelemetryDataMode::repaired, nullptr, "composite", overlays, *studio_,
                                  Json{{"export_mode", "replaced"}, {"codec", "libx264"}}, std::string("1080p"));
    std::vector<std::string> keys;
    for (const auto& [key, value] : properties.items()) {
        keys.push_back(key);
    }
    // The replaced export_mode keeps its first place instead of moving to the end, and codec comes
    // after the common keys. The comparison relies on the Json type iterating in insertion order;
    // one that sorts its keys would fail here.
    const std::vector<std::string> expected{"export_mode",
                                            "enabled_overlay_count",
                                            "video_overlay_count",
                                            "export_overlay_count",
                                            "overlay_ids",
                                            "telemetry_mode",
                                            "used_repaired_telemetry",
                                            "source_duration_bucket",
                                            "source_fps_bucket",
                                            "source_resolution",
                                            "codec",
                                            "resolution"};
    EXPECT_EQ(keys, expected);
    EXPECT_EQ(properties["export_mode"], "replaced");
    EXPECT_EQ(properties["overlay_ids"], Json::array({std::string(overlayCatalog().front().id)}));
    EXPECT_EQ(properties["telemetry_mode"], "repaired");
    EXPECT_EQ(properties["used_repaired_telemetry"], true);
    // Duration and frame rate must still be present, as "unknown", rather than be left out, so the
    // set of keys stays the same.
    EXPECT_EQ(properties["source_duration_bucket"], "unknown");
    EXPECT_EQ(properties["source_fps_bucket"], "unknown");
    EXPECT_EQ(properties["source_resolution"], "1080p");
}
