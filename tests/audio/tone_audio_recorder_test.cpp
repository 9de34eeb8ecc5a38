// The generated tone input: one device, and a file that grows as time passes.
#include <gtest/gtest.h>

#include <QFileInfo>

#include "audio/model/tone_audio_recorder.h"
#include "support/test_folders.h"

using namespace orvelle;
using namespace orvelle::testing;

TEST(ToneAudioRecorder, FillsItsTakeAsTimePassesAndHearsTheToneOnlyWhileRecording) {
    TempFolder folder;
    // The recorder takes its time from this captured variable, so adding to nowMs moves its clock
    // and nothing has to sleep.
    int64_t nowMs = 5000;
    ToneAudioRecorder recorder([&nowMs] { return nowMs; });
    const std::vector<AudioInputDevice> devices = recorder.listInputDevices();
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(devices.front().label, QStringLiteral("Tone input"));
    EXPECT_LT(recorder.amplitudeDbfs(), -1000.0) << "silent before a take";

    const QString path = folder.file(QStringLiteral("take.wav"));
    recorder.start(devices.front().id, path);
    EXPECT_TRUE(recorder.isRecording());
    // 1500 ms at 48 frames per millisecond makes the 72,000 frames expected next.
    nowMs += 1500;
    EXPECT_EQ(recorder.framesCaptured(), 72000);
    EXPECT_DOUBLE_EQ(recorder.amplitudeDbfs(), ToneAudioRecorder::kToneDbfs);
    // The take now lasts 2000 ms, or 96,000 frames of two bytes. stop() has to write the last 500
    // ms too, which no call has asked about yet.
    nowMs += 500;
    EXPECT_EQ(recorder.stop(), path);
    EXPECT_EQ(QFileInfo(path).size(), 44 + 96000 * 2) << "two seconds of 48 kHz mono 16-bit after the header";
    EXPECT_FALSE(recorder.isRecording());
}
