// The studio as a new user meets it: the timeline toolbar's microphone opens the Record panel,
// and a press on an audio clip of the timeline opens the Audio panel with that clip's inspector.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "audio_panels/view/audio_clip_editor.h"
#include "audio_panels/view/audio_recording_section.h"
#include "audio_panels/view/audio_right_panel.h"
#include "audio_panels/view/record_right_panel.h"
#include "audio_panels/view/recording_action_bar.h"
#include "editors/view/identity_text_field.h"
#include "main/view/orvelle_desktop_app.h"
#include "shell/view/studio_shell.h"
#include "state/model/project_state.h"
#include "state/model/studio_state.h"
#include "support/event_loop.h"
#include "support/ffmpeg_clip.h"
#include "support/process_support.h"
#include "support/studio_program.h"
#include "support/test_folders.h"
#include "timeline_panel/view/timeline_panel.h"
#include "timeline_panel/view/timeline_toolbar.h"
#include "timeline_panel/view/timeline_track_view.h"

using namespace orvelle;
using namespace orvelle::testing;

// Drives one running studio with real mouse clicks and checks each result twice: the studio state
// must name the right panel straight after the click, while the panel widget is polled for until
// it is visible. The Record half comes first and needs no media. The second half imports a
// generated tone, clears the selection and the panel, then clicks the box the timeline reports for
// that clip.
TEST(StudioVoiceOverPanels, TheMicrophoneOpensRecordAndAnAudioClipOpensAudio) {
    ScopedUserFolders folders;
    TempFolder media;
    StudioProgram program;
    ASSERT_TRUE(program.started());

    QTest::mouseClick(static_cast<QWidget*>(program.timeline().toolbar()->button("Record audio")), Qt::LeftButton);
    EXPECT_EQ(program.studio().rightPanelId(), std::optional<std::string>("record"));
    RecordRightPanel* record = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        // Looked up afresh on every poll, so the panel may be created late; the last pointer found
        // is the one used below.
        record = program.app().findChild<RecordRightPanel*>();
        return record && record->isVisible();
    })) << "the record panel never showed";
    // The machine's own inputs are listed (or their absence said) after the first frame.
    AudioRecordingSection* section = record->section();
    EXPECT_TRUE(waitUntil([&] { return !section->loadingLabel()->isVisible(); }));
    // Either outcome passes, so the test needs no microphone on the machine.
    EXPECT_TRUE(section->noDevicesLabel()->isVisible() || section->deviceBox()->isVisible());
    EXPECT_TRUE(record->actionBar()->recordButton()->isVisible());

    const QString tone = QString::fromStdString(makeFfmpegClip(
        media, "tone.wav", {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=2"}));
    const AudioClip::Ptr clip = awaitFuture(program.project().importAudioFile(tone.toStdString()), 60000);
    ASSERT_NE(clip, nullptr);
    // With nothing selected and no panel open, the Audio panel below can only come from the click.
    program.project().selectAudioClip(std::nullopt);
    program.studio().closeRightPanel();
    TimelineTrackView& view = *program.timeline().trackView();
    QRect box;
    ASSERT_TRUE(waitUntil([&] {
        // Kept outside the lambda because its centre is where the click lands; an empty box would
        // give no usable point.
        box = view.hitRegion(QString::fromStdString("audio-clip-" + clip->id));
        return !box.isEmpty();
    })) << "the clip shows no box on the timeline";
    // In a Qt scroll area the viewport receives the mouse events, so the click goes there.
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, box.center());
    EXPECT_EQ(program.studio().rightPanelId(), std::optional<std::string>("audio"));
    AudioRightPanel* audio = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        audio = program.app().findChild<AudioRightPanel*>();
        return audio && audio->isVisible();
    })) << "the audio panel never showed";
    EXPECT_TRUE(audio->clipInspector()->isVisible());
    // Ties the inspector to the clip just imported, not merely to some audio clip.
    EXPECT_EQ(audio->clipInspector()->clipId(), clip->id);
    EXPECT_EQ(audio->clipInspector()->sourceLabel()->text(), QStringLiteral("Imported audio"));
    program.close();
}
