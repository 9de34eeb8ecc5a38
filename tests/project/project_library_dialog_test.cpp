/*
 * Drives the saved-projects dialog and its tile helpers against a real project library kept in a
 * temporary folder. The fixture saves projects through the library model, opens the dialog on that
 * same model, clicks its widgets, and compares the labels, tiles and notices with what the model
 * then holds. Listing and deleting finish asynchronously, so the tests run the event loop until a
 * condition holds before they check the outcome. Map snapshot storage and crash reporting are
 * replaced by stubs, and the snapshot stub can be told to fail deletions. The last two tests call
 * the tile's text and thumbnail functions directly, without a dialog.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QToolTip>

#include <stdexcept>

#include "core/atomic_file_write.h"
#include "diagnostics/model/crash_reporting.h"
#include "map/model/map_cache_registry.h"
#include "project/view/project_library_dialog.h"
#include "project_storage_test_support.h"
#include "support/event_loop.h"
#include "support/test_folders.h"
#include "support/test_paths.h"
#include "theme/view/elided_text_label.h"
#include "theme/view/transient_notice.h"

using namespace orvelle;
using orvelle::testing::storageTestProject;
using orvelle::testing::TempFolder;
using orvelle::testing::waitUntil;

namespace {

// Drops each reported failure, so a test that provokes an error judges it only by what the library
// and the dialog show.
class QuietCrashReporting : public CrashReporting {
public:
    void captureFailure(std::exception_ptr, const std::string&, FailureOperation, const FailureTags&,
                        std::optional<int64_t>, std::optional<int64_t>) override {}
};

// Snapshot operations finish at once and touch no storage, so a project's save or delete never
// waits for map data here.
class SnapshotCache : public MapCacheRegistry {
public:
    QFuture<void> saveProjectSnapshot(const QString&, const QString&) override { return QtFuture::makeReadyFuture(); }
    QFuture<void> deleteProjectSnapshot(const QString&, const QString&) override {
        // The exception leaves the call itself instead of arriving through the returned future, so
        // the delete path has to cope with a throw before it has any future to wait on.
        if (failDeletes) {
            throw std::runtime_error("snapshot store is read-only");
        }
        return QtFuture::makeReadyFuture();
    }
    // Read at the time of each delete call, so a test can let one deletion succeed and make the
    // next one fail on the same library.
    bool failDeletes = false;
};

// Runs the event loop until the future ends, for up to 20 seconds, then hands out its result. A
// timeout is recorded as a failure but does not stop the function, so result() may then still
// block. For a void future only the finish is checked; an exception stored in it is not rethrown
// here.
template <typename T>
T await(QFuture<T> future) {
    EXPECT_TRUE(waitUntil([&] { return future.isFinished(); }, 20000));
    if constexpr (!std::is_void_v<T>) {
        return future.result();
    }
}

QStringList labelTexts(const QWidget& widget) {
    QStringList texts;
    for (const QLabel* label : widget.findChildren<QLabel*>()) {
        // Visibility is asked relative to the given widget, so a label counts if it would show
        // whenever that widget does, even when the widget's own window is hidden. Labels left
        // hidden inside it are skipped.
        if (label->isVisibleTo(&widget)) {
            texts << label->text();
        }
    }
    return texts;
}

// Finds the button by its exact text and fails the test if there is none. It returns right after
// the click, because the click may close the question and the button list should not be walked any
// further.
void clickButton(QDialog& question, const QString& text) {
    for (QPushButton* button : question.findChildren<QPushButton*>()) {
        if (button->text() == text) {
            button->click();
            return;
        }
    }
    ADD_FAILURE() << "no button " << text.toStdString();
}

// The question the delete dialog asks, as a whole.
QString questionText(const QDialog& question) {
    // fullText() is the sentence without the line breaks that wrapping puts into text(). If the
    // label is not found the result is a null string, which fails the caller's comparison.
    const auto* text = question.findChild<ElidedTextLabel*>(QStringLiteral("deleteProjectText"));
    return text ? text->fullText() : QString();
}

// Members are destroyed in reverse order: the dialog goes before the library it shows, and the
// library before the two stubs it was given and the folder it writes to. Keep that order when
// adding members.
class LibraryDialog : public ::testing::Test {
protected:
    // A failed assertion leaves only this helper, not the test that called it; the test goes on
    // and fails later for lack of the project.
    void save(const std::string& id, const std::string& name) {
        ASSERT_TRUE(await(library.saveProject(storageTestProject(id, name, {"a"}))));
    }
    // Looked up afresh on each call, because the dialog rebuilds its tiles when the model changes
    // and a kept pointer could outlive its tile.
    QList<QWidget*> tiles() const { return dialog->findChildren<QWidget*>(QStringLiteral("projectTile")); }
    // Clicks the delete button of the tile at this index and waits for the question to appear.
    // Returns null if none became visible in time, so callers assert on the result before using
    // it. The index must exist.
    QDialog* askToDelete(int tile) {
        QTest::mouseClick(tiles().at(tile)->findChild<QToolButton*>(QStringLiteral("projectTileDelete")),
                          Qt::LeftButton);
        QDialog* question = nullptr;
        waitUntil([&] {
            for (QDialog* box : dialog->findChildren<QDialog*>(QStringLiteral("deleteProjectDialog"))) {
                // A question answered earlier may still be a child of the dialog, so only a
                // visible one is taken.
                if (box->isVisible()) {
                    question = box;
                }
            }
            return question != nullptr;
        });
        return question;
    }

    TempFolder folder;
    QuietCrashReporting crashReporting;
    SnapshotCache mapCache;
    ProjectLibraryState library{crashReporting, mapCache, folder.file("projects")};
    std::unique_ptr<ProjectLibraryDialog> dialog;
};

}  // namespace

TEST_F(LibraryDialog, BodyFollowsTheModel) {
    dialog = std::make_unique<ProjectLibraryDialog>(library);
    dialog->open();
    // Let the dialog's own listing on opening start and end first, so it cannot overlap the ones below.
    orvelle::testing::drainEvents();
    ASSERT_TRUE(waitUntil([&] { return !library.isBusy(); }, 20000));
    // A listing with nothing to show yet: busy, then empty.
    // A listing of an empty folder can end within the call, when the worker is quicker than the
    // wait for it is set up; the bar is checked only while it runs.
    auto first = library.refreshProjects();
    // Without this guard the check would depend on timing: once the listing has ended there is no
    // bar to find.
    if (library.isBusy()) {
        EXPECT_NE(dialog->findChild<QProgressBar*>(QStringLiteral("projectLibraryProgress")), nullptr);
    }
    await(first);
    // The body is rebuilt from the model's notification, which may arrive after the listing's result.
    EXPECT_TRUE(waitUntil([&] { return labelTexts(*dialog).contains("No saved projects yet"); }, 5000));
    EXPECT_EQ(dialog->findChild<QProgressBar*>(QStringLiteral("projectLibraryProgress")), nullptr);

    save("p1", "<i>Alps</i>");
    await(library.refreshProjects());
    // Here too the rebuild may follow the listing's result.
    ASSERT_TRUE(waitUntil([&] { return tiles().size() == 1; }, 5000));
    // A name holding markup is shown as written.
    EXPECT_TRUE(labelTexts(*tiles()[0]).contains("<i>Alps</i>"));
    // A listing that runs while entries are shown keeps them.
    auto again = library.refreshProjects();
    // Checked straight after the call, before the event loop runs again, so this is the state
    // while the new listing may still be under way: the old tile stays and no progress bar takes
    // its place.
    EXPECT_EQ(tiles().size(), 1);
    EXPECT_EQ(dialog->findChild<QProgressBar*>(QStringLiteral("projectLibraryProgress")), nullptr);
    await(again);

    std::vector<std::optional<SavedProjectInfo>> chosen;
    QObject::connect(dialog.get(), &ProjectLibraryDialog::projectChosen,
                     [&](const std::optional<SavedProjectInfo>& info) { chosen.push_back(info); });
    // The signal reaches the lambda within the click, so the choice can be checked without
    // waiting. The size is asserted first because the following lines index into the list.
    QTest::mouseClick(tiles()[0]->findChild<QPushButton*>(QStringLiteral("projectTileOpen")), Qt::LeftButton);
    ASSERT_EQ(chosen.size(), 1u);
    ASSERT_TRUE(chosen[0]);
    EXPECT_EQ(chosen[0]->projectId, "p1");
}

TEST_F(LibraryDialog, AFailedListingWithoutEntriesSaysSo) {
    // A plain file stands where the library expects its projects folder, which makes the listing
    // fail.
    writeTextFileSync(folder.file("not-a-folder"), "x");
    ProjectLibraryState broken{crashReporting, mapCache, folder.file("not-a-folder")};
    ProjectLibraryDialog view(broken);
    std::vector<std::optional<SavedProjectInfo>> chosen;
    QObject::connect(&view, &ProjectLibraryDialog::projectChosen,
                     [&](const std::optional<SavedProjectInfo>& info) { chosen.push_back(info); });
    view.open();
    // Both conditions matter: the error must be set, and the listing must be over so that the body
    // is no longer in its busy state. The assertion also guards the dereference of the error text
    // below.
    ASSERT_TRUE(waitUntil([&] { return broken.errorText().has_value() && !broken.isBusy(); }, 20000));
    // The body is rebuilt from the event loop after the model's notification.
    EXPECT_TRUE(waitUntil([&] { return labelTexts(view).contains("Could not load projects"); }));
    EXPECT_TRUE(labelTexts(view).contains(*broken.errorText()));
    QTest::mouseClick(view.findChild<QToolButton*>(QStringLiteral("projectLibraryClose")), Qt::LeftButton);
    ASSERT_EQ(chosen.size(), 1u);
    // Closing the library emits the same signal as opening a project, but with an empty optional,
    // which is how a listener tells the two apart.
    EXPECT_FALSE(chosen[0]);
}

TEST_F(LibraryDialog, DeletesOnlyOnConfirmationAndTellsTheOutcome) {
    save("p1", "Alps");
    save("p2", "Coast");
    dialog = std::make_unique<ProjectLibraryDialog>(library);
    dialog->open();
    ASSERT_TRUE(waitUntil([&] { return !library.isBusy() && tiles().size() == 2; }));
    auto* notice = dialog->findChild<QLabel*>(QStringLiteral("transientNotice"));
    ASSERT_NE(notice, nullptr);

    QDialog* question = askToDelete(0);
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(question->windowTitle(), "Delete project?");
    EXPECT_TRUE(questionText(*question).endsWith("from your saved projects? This cannot be undone."));
    clickButton(*question, "Cancel");
    question = askToDelete(0);
    ASSERT_NE(question, nullptr);
    // Closing the question's window must count as a refusal, just like Cancel.
    question->close();
    // The condition never holds, so this simply runs the event loop for 100 ms. A deletion started
    // by mistake gets time to show up before the checks that nothing changed.
    waitUntil([&] { return false; }, 100);
    EXPECT_EQ(library.projects().size(), 2u);
    EXPECT_FALSE(notice->isVisible());

    // Copied before the deletion, since the entry leaves the list. Taking the name from the model
    // also avoids assuming which of the two projects is listed first.
    const std::string first = library.projects()[0].name;
    question = askToDelete(0);
    ASSERT_NE(question, nullptr);
    clickButton(*question, "Delete");
    ASSERT_TRUE(waitUntil([&] { return notice->isVisible(); }));
    EXPECT_EQ(notice->text(), QStringLiteral("Deleted \"%1\".").arg(QString::fromStdString(first)));
    EXPECT_EQ(tiles().size(), 1);

    mapCache.failDeletes = true;
    // The wait below looks only at visibility; with the earlier notice still up it would pass at
    // once on the old text.
    notice->hide();
    question = askToDelete(0);
    ASSERT_NE(question, nullptr);
    clickButton(*question, "Delete");
    ASSERT_TRUE(waitUntil([&] { return notice->isVisible(); }));
    EXPECT_TRUE(notice->text().startsWith("Could not delete \""));
    // The list shows what the failed delete left on disk.
    EXPECT_EQ(tiles().size(), static_cast<qsizetype>(library.projects().size()));
}

// A long project name, without a space to break at, is asked about and told of whole: the
// question wraps the name inside its dialog instead of running past the dialog's edge, and the
// "Deleted" notice wraps inside the library instead of showing only its middle.
TEST_F(LibraryDialog, ALongNameWrapsInTheQuestionAndInTheNotice) {
    const std::string name =
        "Alpine_traverse_day_three_from_the_ridge_down_to_the_valley_floor_with_the_whole_crew_2026-12-20";
    save("p1", name);
    dialog = std::make_unique<ProjectLibraryDialog>(library);
    dialog->open();
    ASSERT_TRUE(waitUntil([&] { return !library.isBusy() && tiles().size() == 1; }));
    auto* notice = dialog->findChild<TransientNotice*>(QStringLiteral("transientNotice"));
    ASSERT_NE(notice, nullptr);

    QDialog* question = askToDelete(0);
    ASSERT_NE(question, nullptr);
    orvelle::testing::drainEvents();
    const auto* text = question->findChild<ElidedTextLabel*>(QStringLiteral("deleteProjectText"));
    ASSERT_NE(text, nullptr);
    const QString asked = QStringLiteral("Delete \"%1\" from your saved projects? This cannot be undone.")
                              .arg(QString::fromStdString(name));
    const QStringList lines = text->text().split(QLatin1Char('\n'));
    EXPECT_GT(lines.size(), 1) << "the question is not wrapped";
    // Taking the line breaks out must give back the sentence character for character, so an
    // ellipsis, a lost part or a space swallowed at a break all fail here.
    EXPECT_EQ(QString(text->text()).remove(QLatin1Char('\n')), asked) << "the question is cut";
    const QFontMetrics metrics(text->font());
    for (const QString& line : lines) {
        // Measured with the label's own font, so a line that is too wide is caught even where the
        // label would clip it.
        EXPECT_LE(metrics.horizontalAdvance(line), text->contentsRect().width()) << line.toStdString();
    }
    // The label, all its lines tall, lies inside the dialog.
    const QRect inDialog(text->mapTo(question, QPoint(0, 0)), text->size());
    EXPECT_TRUE(question->rect().contains(inDialog));
    EXPECT_GE(text->contentsRect().height(), int(lines.size()) * metrics.lineSpacing());
    question->grab().save(orvelle::testing::testOutputFolder(QStringLiteral("project_library")) +
                          QStringLiteral("/delete_long_name.png"));

    clickButton(*question, "Delete");
    ASSERT_TRUE(waitUntil([&] { return notice->isVisible(); }));
    const QString told = QStringLiteral("Deleted \"%1\".").arg(QString::fromStdString(name));
    EXPECT_EQ(notice->text(), told);
    // text() holds the whole message however it is drawn, so the lines actually shown are compared
    // separately.
    EXPECT_EQ(QString(notice->shownLines()).remove(QLatin1Char('\n')), told) << "the notice is cut";
    EXPECT_GT(notice->shownLines().count(QLatin1Char('\n')), 0) << "the notice is not wrapped";
    // geometry() is relative to the notice's parent, so this comparison relies on the dialog being
    // that parent.
    EXPECT_TRUE(dialog->rect().contains(notice->geometry()));
    dialog->grab().save(orvelle::testing::testOutputFolder(QStringLiteral("project_library")) +
                        QStringLiteral("/deleted_long_name.png"));
}

// The window's own project is not deleted from the library: its next save would bring it back.
// Its delete button is off and says why when pointed at; every other project is still asked about.
TEST_F(LibraryDialog, TheOpenProjectIsNotDeletedAndItsButtonSaysWhy) {
    save("p1", "Alps");
    save("p2", "Coast");
    // The third argument is the id of the project open in the window, the one whose delete button
    // must be off.
    dialog = std::make_unique<ProjectLibraryDialog>(library, nullptr, std::string("p2"));
    dialog->open();
    ASSERT_TRUE(waitUntil([&] { return !library.isBusy() && tiles().size() == 2; }));
    auto* notice = dialog->findChild<TransientNotice*>(QStringLiteral("transientNotice"));
    ASSERT_NE(notice, nullptr);
    // Turns a project id into a tile index, relying on the tiles standing in the same order as the
    // model's list. It gives -1 for an unknown id, which is no valid index for tiles().
    const auto tileOf = [&](const std::string& id) {
        for (int i = 0; i < static_cast<int>(library.projects().size()); ++i) {
            if (library.projects()[static_cast<std::size_t>(i)].projectId == id) {
                return i;
            }
        }
        return -1;
    };
    // Found again on each call: once p1 is deleted the tiles are redrawn, and p2's button is a new
    // lookup at index 0.
    const auto deleteButton = [&](const std::string& id) {
        return tiles().at(tileOf(id))->findChild<QToolButton*>(QStringLiteral("projectTileDelete"));
    };
    const QString why = "\"Coast\" is open. Start a new project or open another one before deleting it.";
    const struct {
        std::string id;
        bool enabled;
        QString tooltip;
    } buttons[] = {{"p2", false, why}, {"p1", true, "Delete project"}};
    for (const auto& expected : buttons) {
        SCOPED_TRACE(expected.id);
        QToolButton* button = deleteButton(expected.id);
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->isEnabled(), expected.enabled);
        EXPECT_EQ(button->toolTip().toStdString(), expected.tooltip.toStdString());
        // Pointing at it shows that text, switched off or not.
        QToolTip::hideText();
        const QPoint middle = button->rect().center();
        QHelpEvent pointed(QEvent::ToolTip, middle, button->mapToGlobal(middle));
        // The tooltip event is sent directly, so the result does not depend on where the real
        // pointer is or on the hover delay.
        QApplication::sendEvent(button, &pointed);
        EXPECT_TRUE(waitUntil([&] { return QToolTip::isVisible() && QToolTip::text() == expected.tooltip; }))
            << "shown: " << QToolTip::text().toStdString();
    }
    QToolTip::hideText();

    QTest::mouseClick(deleteButton("p2"), Qt::LeftButton);
    // Gives a question opened through a queued event the chance to appear before the check that
    // none did.
    QCoreApplication::processEvents();
    for (QDialog* box : dialog->findChildren<QDialog*>(QStringLiteral("deleteProjectDialog"))) {
        EXPECT_FALSE(box->isVisible());
    }
    EXPECT_EQ(library.projects().size(), 2u);
    // The model's list alone could be stale, so the project's file on disk is checked as well.
    EXPECT_TRUE(QFileInfo::exists(library.repository().projectFilePath("p2")));

    // Any other project is still asked about and deleted.
    QDialog* question = askToDelete(tileOf("p1"));
    ASSERT_NE(question, nullptr);
    clickButton(*question, "Delete");
    ASSERT_TRUE(waitUntil([&] { return notice->isVisible(); }));
    EXPECT_EQ(notice->text(), "Deleted \"Alps\".");
    ASSERT_EQ(library.projects().size(), 1u);
    EXPECT_EQ(library.projects()[0].projectId, "p2");
    // The list drawn again still keeps the open project's button off.
    ASSERT_TRUE(waitUntil([&] { return tiles().size() == 1; }));
    EXPECT_FALSE(deleteButton("p2")->isEnabled());
}

TEST(ProjectTile, DetailText) {
    // The times cover the edges of the 12-hour clock: 0:05 reads 12:05 AM, 12:30 stays 12:30 PM
    // and 23:09 becomes 11:09 PM. Month and day carry no leading zero, minutes do.
    const auto at = [](int hour, int minute) { return QDateTime(QDate(2026, 3, 4), QTime(hour, minute)); };
    // Counts of 0 and 2 take the plural and 1 the singular, for videos and overlay clips
    // independently.
    const std::vector<std::tuple<int64_t, int64_t, QDateTime, QString>> cases{
        {1, 1, at(0, 5), "1 video \u2022 1 overlay clip \u2022 3/4/2026 12:05 AM"},
        {0, 2, at(12, 30), "0 videos \u2022 2 overlay clips \u2022 3/4/2026 12:30 PM"},
        {2, 0, at(23, 9), "2 videos \u2022 0 overlay clips \u2022 3/4/2026 11:09 PM"}};
    for (const auto& [videos, overlays, when, text] : cases) {
        SavedProjectInfo info;
        info.videoCount = videos;
        info.overlayClipCount = overlays;
        info.updatedAt = when;
        EXPECT_EQ(projectTileDetailText(info), text);
    }
}

TEST(ProjectTile, ThumbnailOrNothing) {
    TempFolder folder;
    QImage wide(400, 100, QImage::Format_RGB32);
    wide.fill(Qt::red);
    ASSERT_TRUE(wide.save(folder.file("wide.png")));
    writeTextFileSync(folder.file("corrupt.png"), "\x89PNG\r\n\x1a\nnot really");
    const QSize tile(72, 44);
    // The picture is 4:1 and the tile 72 by 44. Fitting it inside with its proportions kept would
    // give 72 by 18, so the exact tile size shows that the thumbnail fills the tile.
    EXPECT_EQ(projectTileThumbnail(folder.stdPath("wide.png"), tile).size(), tile);
    // No path, an empty one, a missing file, a file that only starts like a PNG, and a path that
    // names no image file: each must give a null pixmap, not an error.
    for (const std::optional<std::string>& path :
         {std::optional<std::string>{}, std::optional<std::string>{""}, std::optional(folder.stdPath("gone.png")),
          std::optional(folder.stdPath("corrupt.png")), std::optional(folder.stdPath())}) {
        EXPECT_TRUE(projectTileThumbnail(path, tile).isNull());
    }
}
