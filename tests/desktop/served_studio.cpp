#include "desktop/served_studio.h"

#include <QDir>
#include <QFileDialog>
#include <QJsonArray>
#include <QJsonObject>
#include <QTest>

#include "account/model/billing_session_store.h"
#include "editors/view/text_panel.h"
#include "shell/view/icon_rail.h"
#include "ai/view/ai_text_notices.h"
#include "state/model/project_state.h"
#include "support/test_paths.h"
#include "timeline/model/timeline.h"
#include "workspace/model/video_workspace_state.h"
#include "workspace/view/preview_area.h"
#include "workspace/view/video_workspace.h"

namespace orvelle::testing {

// A window other than the studio, holding the keyboard: the file chooser.
std::optional<ShownWindow> focusedChooser(XSession& session) {
    for (const ShownWindow& shown : session.windows()) {
        if (shown.title != QLatin1String("Orvelle") && shown.rect.width() > 100 && session.hasFocus(shown.id)) {
            return shown;
        }
    }
    return std::nullopt;
}

void writeKeptSession(const KeptSession& kept) {
    writeKeptSession(defaultBillingSessionFile(),
                     QStringLiteral(R"({"accessToken":"%1","refreshToken":"%2","userId":"%3",)"
                                    R"("email":"rider@example.com","expiresAt":null})")
                         .arg(kept.accessToken, kept.refreshToken, kept.userId)
                         .toUtf8());
}

ServedStudio::ServedStudio(const QString& serviceUrl, QSize screen, const QString& shotsName)
    : serviceUrl_(serviceUrl), screen_(screen), shots_(testOutputFolder(QStringLiteral("desktop/") + shotsName)) {
    QDir(shots_).removeRecursively();
    QDir().mkpath(shots_);
    environment_.set("ORVELLE_API_BASE_URL", serviceUrl_);
    // The program keeps its session in the owner-only file, never in a desktop keyring.
    environment_.set("DBUS_SESSION_BUS_ADDRESS", QStringLiteral("unix:path=/nonexistent/orvelle-test-bus"));
}

// Members go in the reverse order of their making: the twin before the program, the program
// before its X server.
ServedStudio::~ServedStudio() = default;

QString ServedStudio::projectsFolder() const { return programFolders_.roaming() + QStringLiteral("/Orvelle/projects"); }

QString ServedStudio::twinProjectsFolder() const {
    return twinFolders_->roaming() + QStringLiteral("/Orvelle/projects");
}

void ServedStudio::startProgram(const std::optional<KeptSession>& kept) {
    programSessionFile_ = defaultBillingSessionFile();
    if (kept) {
        ASSERT_NO_FATAL_FAILURE(writeKeptSession(*kept));
    }
    session_ = std::make_unique<XSession>(WindowManager::openbox, screen_);
    ASSERT_TRUE(session_->started()) << session_->failure().toStdString();
    program_ = std::make_unique<StudioProcess>(*session_, shots_);
    window_ = program_->waitForDrawnWindow();
    ASSERT_TRUE(window_) << "the studio showed no window, or drew nothing in it";
}

void ServedStudio::startTwin(const std::optional<KeptSession>& kept) {
    twinFolders_ = std::make_unique<ScopedUserFolders>();
    if (kept) {
        ASSERT_NO_FATAL_FAILURE(writeKeptSession(*kept));
    }
    twin_ = std::make_unique<StudioProgram>();
    ASSERT_TRUE(twin_->started());
    // The window settles where the manager leaves it; the twin takes its size.
    beside_ = std::make_unique<TwinBeside>(*session_, *twin_, *window_, screen_);
    ASSERT_TRUE(beside_->matched());
    window_ = beside_->window();
}

void ServedStudio::keep(const QString& name) { session_->screenshot().save(shots_ + QLatin1Char('/') + name + ".png"); }

void ServedStudio::clickRailEntry(const QString& label) {
    RailEntry* entry = beside_->railEntry(label);
    ASSERT_NE(entry, nullptr) << "the rail has no " << label.toStdString();
    session_->click(onScreen(entry).center());
    QTest::mouseClick(entry, Qt::LeftButton);
}

void openAiTextSegment(ServedStudio& studio, TextPanel*& pane) {
    ASSERT_NO_FATAL_FAILURE(studio.openPane<TextPanel>(QStringLiteral("Text"), pane));
    QWidget* aiSegment = pane->tabs()->segment(1);
    const QRect segment = studio.onScreen(aiSegment);
    waitForStillScreen(studio.session(), segment);
    studio.session().click(segment.center());
    QTest::mouseClick(aiSegment, Qt::LeftButton);
}

void ServedStudio::openVideoInBoth(const QString& clip) {
    QWidget* emptyPicture = twin_->workspace().preview()->surfaceWidget();
    ASSERT_NE(emptyPicture, nullptr);
    session_->click(onScreen(emptyPicture).center());
    std::optional<ShownWindow> programChooser;
    ASSERT_TRUE(waitUntil([&] { return (programChooser = focusedChooser(*session_)).has_value(); }, 30000))
        << "Open Video showed no file chooser";
    // Typed once the chooser has drawn itself whole: before that, under load, the first keys can
    // reach the chooser before its name field has the focus. On a loaded machine the keys can still
    // miss the field (its completion list opening under them): a chooser still open once the screen
    // stands still took no name, so the name is typed again over whatever the field holds.
    bool chosen = false;
    for (int attempt = 0; attempt < 3 && !chosen; ++attempt) {
        waitForStillScreen(*session_, programChooser->rect);
        if (attempt > 0) {
            session_->key("a", {"Control_L"});
        }
        session_->type(clip);
        session_->key("Return");
        chosen = waitUntil([&] { return !focusedChooser(*session_).has_value(); }, 15000);
    }
    ASSERT_TRUE(chosen) << "the chooser took no file name";
    const QString projects = projectsFolder();
    ASSERT_TRUE(waitUntil(
        [&] { return savedTimeline(projects).value(QLatin1String("videoClips")).toArray().size() == 1; }, 60000))
        << "the opened clip was never saved";
    QTest::mouseClick(emptyPicture, Qt::LeftButton, {}, emptyPicture->rect().center());
    auto* chooser = qobject_cast<QFileDialog*>(waitForDialog("openVideoDialog"));
    ASSERT_TRUE(chooser);
    chooser->selectFile(clip);
    QMetaObject::invokeMethod(chooser, "accept");
    ASSERT_TRUE(waitUntil([&] { return twin_->project().timeline()->videoClips->size() == 1; }, 30000));
    ASSERT_TRUE(waitUntil([&] { return !twin_->workspace().state().preparingPreview(); }, 30000));
}

}  // namespace orvelle::testing
