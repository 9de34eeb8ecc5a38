// A voice-over as a person records it in the real `orvelle` on a private X server with openbox,
// driven only through the X server: the timeline's microphone opens the Record panel, the
// teleprompter is switched on, a script typed and a custom reading speed chosen, Record counts
// down over the picture while the script shows beside it, Stop puts the take on the timeline, and
// a press on the new clip opens the Audio panel, where the clip is renamed from the keyboard, its
// fade-in dragged and its adjustments reset. The machine has no microphone:
// the program hears a generated tone (ORVELLE_AUDIO_INPUT=tone), and the take must hold it.
//
// Where to point is read from a twin: the same studio offscreen in this process, with its own user
// folders, brought through the same steps.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QTest>
#include <QToolButton>

#include <cmath>
#include <memory>
#include <optional>

#include "audio/model/recording_controller.h"
#include "audio/view/recording_input_level_meter.h"
#include "audio_panels/view/audio_clip_editor.h"
#include "audio_panels/view/audio_recording_section.h"
#include "audio_panels/view/audio_right_panel.h"
#include "audio_panels/view/record_right_panel.h"
#include "audio_panels/view/recording_action_bar.h"
#include "desktop/screen_checks.h"
#include "desktop/studio_process.h"
#include "desktop/x_session.h"
#include "editors/view/editor_controls.h"
#include "editors/view/identity_text_field.h"
#include "editors/view/setting_slider.h"
#include "main/model/shared_model_rows.h"
#include "main/view/orvelle_desktop_app.h"
#include "state/model/project_state.h"
#include "state/model/studio_state.h"
#include "support/event_loop.h"
#include "support/slider_handle.h"
#include "support/studio_program.h"
#include "support/test_folders.h"
#include "support/test_paths.h"
#include "timeline_panel/view/timeline_panel.h"
#include "timeline_panel/view/timeline_toolbar.h"
#include "timeline_panel/view/timeline_track_view.h"
#include "workspace/view/preview_area.h"
#include "workspace/view/video_workspace.h"

using namespace orvelle;
using namespace orvelle::testing;

namespace {

constexpr QSize kVoiceOverScreen{1600, 900};

QJsonArray voiceOverSavedClips(const QString& projectsFolder) {
    return savedTimeline(projectsFolder)["audioClips"].toArray();
}

// The bytes of the take being recorded: the largest WAV in the projects' recordings folders.
qint64 voiceOverTakeBytes(const QString& projectsFolder) {
    qint64 largest = 0;
    QDirIterator files(projectsFolder, {QStringLiteral("recording_*.wav")}, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) largest = std::max(largest, QFileInfo(files.next()).size());
    return largest;
}

// The share of `region`'s pixels that are strongly red (the REC pill, the record dot).
double voiceOverRedShare(const QImage& shot, const QRect& region) {
    return regionShare(shot, region, [](const QColor& pixel) {
        return pixel.red() > 200 && pixel.green() < 120 && pixel.blue() < 120;
    });
}

// The share of `region`'s pixels that are lit meter green or amber.
double voiceOverMeterShare(const QImage& shot, const QRect& region) {
    return regionShare(shot, region, [](const QColor& pixel) {
        return pixel.hsvSaturation() > 120 && pixel.value() > 150 && pixel.hue() >= 30 && pixel.hue() <= 150;
    });
}

double voiceOverMeanLightness(const QImage& shot, const QRect& region) {
    const QRect inside = region & shot.rect();
    double sum = 0;
    int count = 0;
    for (int y = inside.top(); y <= inside.bottom(); y += 3) {
        for (int x = inside.left(); x <= inside.right(); x += 3) {
            sum += shot.pixelColor(x, y).lightness();
            ++count;
        }
    }
    return count ? sum / count : 0.0;
}

// The frequency of a mono 16-bit WAV's samples from zero crossings, read by the real ffmpeg.
double voiceOverToneHz(const QString& path) {
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"), {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"), path,
                                            QStringLiteral("-ac"), QStringLiteral("1"), QStringLiteral("-ar"),
                                            QStringLiteral("48000"), QStringLiteral("-f"), QStringLiteral("f32le"),
                                            QStringLiteral("-")});
    ffmpeg.waitForFinished(60000);
    const QByteArray bytes = ffmpeg.readAllStandardOutput();
    const auto* samples = reinterpret_cast<const float*>(bytes.constData());
    const qsizetype count = bytes.size() / qsizetype(sizeof(float));
    int crossings = 0;
    for (qsizetype index = 1; index < count; ++index) {
        crossings += (samples[index - 1] < 0) != (samples[index] < 0);
    }
    return count > 48000 ? crossings / 2.0 / (double(count) / 48000.0) : 0.0;
}

// The middle of the first run of rows from `fromY` down where the icon font's light grey glyph is
// drawn around column `x`.
std::optional<int> voiceOverGlyphRow(const QImage& shot, int x, int fromY, int toY) {
    std::optional<int> first;
    for (int y = std::max(fromY, 0); y <= std::min(toY, shot.height() - 1); ++y) {
        int light = 0;
        for (int dx = -5; dx <= 5; ++dx) light += shot.pixelColor(x + dx, y).lightness() > 110;
        if (light >= 2 && !first) first = y;
        if (light < 2 && first) return (*first + y - 1) / 2;
    }
    return first;
}

}  // namespace

TEST(VoiceOverDesktop, APersonRecordsAVoiceOverWithTheTeleprompterAndRenamesTheTake) {
    ScopedEnvironment environment;
    environment.set("ORVELLE_API_BASE_URL", QStringLiteral("http://127.0.0.1:9"));
    environment.set("ORVELLE_AUDIO_INPUT", QStringLiteral("tone"));
    const QString shots = testOutputFolder(QStringLiteral("desktop/voice_over"));
    QDir(shots).removeRecursively();
    QDir().mkpath(shots);

    ScopedUserFolders programFolders;
    const QString projects = programFolders.roaming() + QStringLiteral("/Orvelle/projects");
    XSession session(WindowManager::openbox, kVoiceOverScreen);
    ASSERT_TRUE(session.started()) << session.failure().toStdString();
    StudioProcess studio(session, shots);
    QProcess& program = studio.process();
    std::optional<ShownWindow> window = studio.waitForDrawnWindow();
    ASSERT_TRUE(window) << "the studio showed no window, or drew nothing in it";

    // The twin, in folders of its own so that its takes and projects stay apart.
    ScopedUserFolders twinFolders;
    StudioProgram twin;
    ASSERT_TRUE(twin.started());
    QWidget* twinWindow = twin.shell().window();
    twinWindow->resize(window->rect.size());
    // The twin is laid out at the real window's size once its timeline spans that width.
    ASSERT_TRUE(waitUntil([&] {
        drainEvents();
        return twinWindow->size() == window->rect.size() &&
               twin.regionOf(&twin.timeline()).width() == window->rect.width();
    }));
    const auto onScreen = [&](const QWidget* widget) {
        drainEvents();
        return twin.regionOf(widget).translated(window->rect.topLeft());
    };
    const auto changesAfter = [&](const QRect& region, const std::function<void()>& input) {
        const QImage before = session.screenshot().copy(region);
        input();
        return waitUntil([&] { return changedShare(before, session.screenshot().copy(region)) > 0.002; }, 30000);
    };
    const auto keep = [&](const QString& name) { session.screenshot().save(shots + QLatin1Char('/') + name + ".png"); };

    // The microphone on the timeline's toolbar opens the Record panel.
    QWidget* microphone = twin.timeline().toolbar()->button(QStringLiteral("Record audio"));
    // The window settles first, where the manager leaves it; the timeline's height may differ from
    // the twin's (a window that started small keeps its squeezed timeline), so the toolbar's row is
    // read off the screen, where the microphone's glyph is drawn, and the timeline's points shift
    // with it.
    waitForStillScreen(session, QRect(QPoint(), kVoiceOverScreen));
    for (const ShownWindow& shown : session.windows()) {
        if (shown.title == QLatin1String("Orvelle") && shown.rect.width() >= 640) window = shown;
    }
    ASSERT_EQ(window->rect.size(), twinWindow->size()) << "the window changed its size after it settled";
    const QRect mappedMicrophone = onScreen(microphone);
    const std::optional<int> glyphRow = voiceOverGlyphRow(session.screenshot(), mappedMicrophone.center().x(),
                                                          mappedMicrophone.top() - 60, mappedMicrophone.bottom() + 90);
    ASSERT_TRUE(glyphRow) << "no microphone shows on the timeline's toolbar";
    const int timelineShift = *glyphRow - mappedMicrophone.center().y();
    session.screenshot().save(shots + QStringLiteral("/00_started.png"));
    const QRect rightSide(window->rect.right() - 340, window->rect.top(), 340, window->rect.height() / 2);
    ASSERT_TRUE(changesAfter(rightSide, [&] { session.click(mappedMicrophone.center() + QPoint(0, timelineShift)); }))
        << "the microphone opened no panel";
    QTest::mouseClick(microphone, Qt::LeftButton);
    RecordRightPanel* panel = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        panel = twin.app().findChild<RecordRightPanel*>();
        return panel && panel->isVisible() && panel->section()->deviceBox()->isVisible() &&
               panel->section()->meter()->isVisible();
    })) << "the twin's record panel shows no input";
    AudioRecordingSection& section = *panel->section();
    EXPECT_EQ(section.deviceBox()->currentText(), QStringLiteral("Tone input"));
    // The idle monitor hears the tone: the meter lights up on the real screen.
    const QRect meter = onScreen(section.meter()->segments());
    EXPECT_TRUE(waitUntil([&] { return voiceOverMeterShare(session.screenshot(), meter) > 0.3; }))
        << "the input level meter stays dark while the tone plays";
    keep(QStringLiteral("01_record_panel"));

    // The teleprompter switched on, and a script typed into its field.
    const QRect teleprompterSwitch = onScreen(section.teleprompterRow()->switchButton());
    ASSERT_TRUE(changesAfter(onScreen(panel), [&] { session.click(teleprompterSwitch.center()); }));
    QTest::mouseClick(section.teleprompterRow()->switchButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return section.scriptField()->isVisible(); }));
    const QRect script = onScreen(section.scriptField());
    ASSERT_TRUE(changesAfter(script, [&] { session.click(script.center()); })) << "the script field shows no focus";
    const QString words = QStringLiteral("Morning light over the ridge as we drop in");
    ASSERT_TRUE(changesAfter(script, [&] { session.type(words); })) << "typing into the script field shows nothing";
    section.scriptField()->setPlainText(words);
    ASSERT_TRUE(waitUntil([&] { return twin.app().findChild<RecordRightPanel*>() == panel; }));
    keep(QStringLiteral("02_script_typed"));

    // A custom reading speed: the settings scroll down to the speed chips, "Custom" shows the
    // field with its label, and the speed typed there goes with the take's script. The panel is
    // as much taller on the screen as the timeline sits lower there, so the twin scrolls that much
    // less to show what the screen shows.
    QScrollArea* settings = panel->findChild<QScrollArea*>();
    ASSERT_TRUE(settings);
    QScrollBar* settingsBar = settings->verticalScrollBar();
    drainEvents();
    const int settingsScroll = std::max(0, settingsBar->maximum() - timelineShift);
    if (settingsScroll > 0) {
        const QRect bar = onScreen(settingsBar);
        session.moveTo(QPoint(bar.center().x(), bar.top() + 8));
        session.press();
        for (int step = 1; step <= 8; ++step) session.moveTo(QPoint(bar.center().x(), bar.top() + 8 + step * 120));
        session.release();
        settingsBar->setValue(settingsScroll);
    }
    const QRect customChip = onScreen(section.speedChip(3));
    ASSERT_TRUE(changesAfter(customChip, [&] { session.click(customChip.center()); })) << "Custom did not show chosen";
    QTest::mouseClick(section.speedChip(3), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return section.wpmField()->isVisible(); }));
    const QRect wpm = onScreen(section.wpmField());
    ASSERT_TRUE(waitUntil([&] { return lightShare(session.screenshot(), wpm.adjusted(6, 4, -6, -4)) > 0.02; }))
        << "the custom speed field shows no number";
    EXPECT_GT(lightShare(session.screenshot(), wpm.adjusted(wpm.width() / 2, 4, -6, -4)), 0.03)
        << "the custom speed field does not say \"WPM\" beside its number";
    ASSERT_TRUE(changesAfter(wpm, [&] { session.click(wpm.center()); }));
    session.key("a", {"Control_L"});
    ASSERT_TRUE(changesAfter(wpm, [&] { session.type(QStringLiteral("150")); })) << "typing the speed shows nothing";
    keep(QStringLiteral("02b_custom_speed"));

    // Record: the picture dims with the countdown, the script beside it; then the REC pill.
    const QRect picture = onScreen(twin.workspace().preview());
    const double pictureBefore = voiceOverMeanLightness(session.screenshot(), picture);
    session.click(onScreen(panel->actionBar()->recordButton()).center());
    QTest::mouseClick(panel->actionBar()->recordButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] {
        const QImage shot = session.screenshot();
        return voiceOverMeanLightness(shot, picture.adjusted(0, 0, -picture.width() / 2, -picture.height() / 2)) <
               pictureBefore * 0.8;
    }, 30000)) << "Record did not dim the picture for the countdown";
    keep(QStringLiteral("03_countdown"));
    auto* controller = twin.app().models().findExisting<RecordingController>();
    ASSERT_TRUE(controller);
    ASSERT_TRUE(waitUntil([&] { return controller->phase() == RecordingPhase::recording; }, 30000));
    drainEvents();
    const QRect pillArea = onScreen(twin.workspace().preview()).adjusted(0, 60, 0, 0);
    ASSERT_TRUE(waitUntil([&] {
        const QImage shot = session.screenshot();
        return voiceOverRedShare(shot, QRect(pillArea.center().x() - 60, pillArea.top(), 120, 50)) > 0.02;
    }, 30000)) << "the take shows no REC pill";
    const QRect teleprompter = onScreen(twin.workspace().findChild<QWidget*>(QStringLiteral("recording-teleprompter-panel")));
    EXPECT_GT(distinctColours(session.screenshot().copy(teleprompter), 16), 3) << "no teleprompter beside the picture";
    keep(QStringLiteral("04_recording"));

    // Three seconds of the file on disk (the first of them before the take begins), then Stop.
    ASSERT_TRUE(waitUntil([&] { return voiceOverTakeBytes(projects) > 48000 * 2 * 3; }, 60000))
        << "the take's file does not grow";
    const QRect stopButton = onScreen(panel->actionBar()->stopButton());
    session.click(stopButton.center());
    ASSERT_TRUE(waitUntil([&] { return voiceOverSavedClips(projects).size() == 1; }, 60000))
        << "Stop put no clip on the saved timeline";
    QTest::mouseClick(panel->actionBar()->stopButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return twin.project().timeline()->audioClips->size() == 1; }, 60000));
    const QJsonObject saved = savedProject(projects);
    const QJsonObject clip = voiceOverSavedClips(projects).at(0).toObject();
    EXPECT_EQ(clip["name"].toString(), QStringLiteral("Recording 1"));
    EXPECT_GT(clip["durationMs"].toDouble(), 1500.0);
    const QJsonObject asset = saved["audioAssets"].toArray().at(0).toObject();
    EXPECT_EQ(asset["kind"].toString(), QStringLiteral("recording"));
    EXPECT_EQ(asset["teleprompterScript"].toString(), words);
    EXPECT_NEAR(voiceOverToneHz(asset["sourcePath"].toString()), 440.0, 15.0) << "the take does not hold the tone";
    EXPECT_EQ(asset["teleprompterWordsPerMinute"].toInt(), 150);
    keep(QStringLiteral("05_recorded"));

    // A press on the new clip opens the Audio panel; its name typed and Enter renames it.
    TimelineTrackView& track = *twin.timeline().trackView();
    const std::string twinClipId = twin.project().timeline()->audioClips->front()->id;
    QRect box;
    ASSERT_TRUE(waitUntil([&] {
        box = track.hitRegion(QString::fromStdString("audio-clip-" + twinClipId));
        return !box.isEmpty();
    }));
    const QRect twinViewport = onScreen(track.viewport());
    const QPoint onClip = twinViewport.topLeft() + QPoint(box.left() + 30, box.center().y() + timelineShift);
    ASSERT_TRUE(changesAfter(QRect(QPoint(), kVoiceOverScreen), [&] { session.click(onClip); }));
    QTest::mouseClick(track.viewport(), Qt::LeftButton, {}, QPoint(box.left() + 30, box.center().y()));
    AudioRightPanel* audio = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        audio = twin.app().findChild<AudioRightPanel*>();
        return audio && audio->clipInspector()->isVisible();
    }));
    const QRect name = onScreen(audio->clipInspector()->nameField());
    ASSERT_TRUE(changesAfter(name, [&] { session.click(name.center()); })) << "the clip name field shows no focus";
    session.key("a", {"Control_L"});
    session.type(QStringLiteral("Ridge narration"));
    session.key("Return");
    EXPECT_TRUE(waitUntil([&] {
        const QJsonArray clips = voiceOverSavedClips(projects);
        return !clips.isEmpty() && clips.at(0).toObject()["name"].toString() == QStringLiteral("Ridge narration");
    }, 30000)) << "the name typed in the Audio panel was not saved";
    keep(QStringLiteral("06_audio_panel_renamed"));

    // The fade-in's thumb dragged to the middle of its track gives half the fade's range: the
    // track stays where it was drawn while the value's text grows beside it. Then the reset.
    QSlider* fadeIn = audio->clipInspector()->fadeInSlider()->track();
    const auto handleAt = [&](int position) {
        return onScreen(fadeIn).topLeft() + sliderHandleRect(fadeIn, position).center();
    };
    ASSERT_EQ(fadeIn->value(), 0);
    const QPoint fadeFrom = handleAt(0);
    const QPoint fadeTo = handleAt(fadeIn->maximum() / 2);
    session.moveTo(fadeFrom);
    session.press();
    for (int step = 1; step <= 10; ++step) session.moveTo(fadeFrom + (fadeTo - fadeFrom) * step / 10);
    session.release();
    const double takeMs = voiceOverSavedClips(projects).at(0).toObject()["durationMs"].toDouble();
    const double fadeTop = std::min(takeMs, 10000.0);
    double savedFade = -1;
    EXPECT_TRUE(waitUntil([&] {
        const QJsonArray clips = voiceOverSavedClips(projects);
        savedFade = clips.isEmpty() ? -1 : clips.at(0).toObject()["fadeInMs"].toDouble();
        return std::abs(savedFade - fadeTop / 2) <= fadeTop / 100 + 1;
    }, 30000)) << "the thumb at the middle of the track saved a fade of " << savedFade << " ms of " << fadeTop;
    keep(QStringLiteral("07_fade_dragged"));
    const QRect reset = onScreen(audio->clipInspector()->resetButton());
    session.click(reset.center());
    EXPECT_TRUE(waitUntil([&] {
        const QJsonArray clips = voiceOverSavedClips(projects);
        return !clips.isEmpty() && clips.at(0).toObject()["fadeInMs"].toDouble() == 0.0;
    }, 30000)) << "Reset audio adjustments left the fade";

    session.closeWindow(window->id);
    EXPECT_TRUE(program.waitForFinished(60000) && program.exitStatus() == QProcess::NormalExit);
    twin.close();
}
