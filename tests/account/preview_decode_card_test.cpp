/*
 * Drives the shown card through its switch and compares three things: the position on screen, the
 * restart line and the JSON preference on disk. The screen is checked right after a click, while
 * the file is polled, because the write finishes later. One test goes off, on and then reopens the
 * card; the other makes the write fail by blocking its folder.
 */
#include "account/view/preview_decode_card.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QTest>

#include "account/model/preview_decode_card_state.h"
#include "editors/view/editor_controls.h"
#include "support/event_loop.h"
#include "support/process_support.h"
#include "support/test_folders.h"

namespace orvelle {
namespace {

// A missing or unreadable file gives an empty array, so a poll against the expected JSON keeps
// waiting until the write lands.
QByteArray storedPreference() {
    QFile file(PreviewDecodePreferences::preferenceFile());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST(PreviewDecodeCard, OffAndOnAgainStoresAutomaticAndAsksForARestart) {
    testing::ScopedUserFolders folders;
    // Starting from a stored "on" means the "auto" found at the end can come from the clicks
    // alone.
    testing::awaitFuture(writePreviewDecodeMode(PreviewDecodeMode::on));
    auto card = std::make_unique<PreviewDecodeCard>();
    card->resize(312, 200);
    card->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(card.get()));
    SwitchButton* toggle = card->switchRow()->switchButton();
    EXPECT_EQ(card->switchRow()->label()->text(), "Preview hardware acceleration");
    EXPECT_TRUE(toggle->isChecked());
    EXPECT_FALSE(card->restartLine()->isVisible());

    QTest::mouseClick(toggle, Qt::LeftButton);
    EXPECT_FALSE(toggle->isChecked()) << "the new position shows at once";
    EXPECT_TRUE(card->restartLine()->isVisible());
    EXPECT_EQ(card->restartLine()->text(), "Restart Orvelle for this change to take effect.");
    // The first write must be on disk before the second click, so the two cannot be mistaken for
    // one another.
    ASSERT_TRUE(testing::waitUntil([] { return readPreviewDecodeMode() == PreviewDecodeMode::off; }));

    QTest::mouseClick(toggle, Qt::LeftButton);
    EXPECT_TRUE(toggle->isChecked());
    ASSERT_TRUE(testing::waitUntil([] { return storedPreference() == R"({"mode":"auto"})"; }))
        << storedPreference().toStdString();
    EXPECT_EQ(card->state().mode(), PreviewDecodeMode::automatic);

    // Opened again: the stored mode, and no restart line.
    card = std::make_unique<PreviewDecodeCard>();
    card->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(card.get()));
    EXPECT_TRUE(card->switchRow()->switchButton()->isChecked());
    EXPECT_FALSE(card->restartLine()->isVisible());
}

TEST(PreviewDecodeCard, APreferenceThatCannotBeWrittenStillShowsTheNewPosition) {
    testing::ScopedUserFolders folders;
    // A file where the preferences folder goes.
    const QString preferences = QFileInfo(PreviewDecodePreferences::preferenceFile()).absolutePath();
    // Creates the parent alone; the empty file then takes the folder's own name.
    QDir().mkpath(QFileInfo(preferences).absolutePath());
    QFile blocker(preferences);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    PreviewDecodeCard card;
    card.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&card));
    // With no preference stored the switch starts on, so switching it off is a real change.
    ASSERT_TRUE(card.switchRow()->switchButton()->isChecked());
    QFuture<void> write = card.state().setSwitchOn(false);
    EXPECT_FALSE(card.switchRow()->switchButton()->isChecked());
    EXPECT_TRUE(card.restartLine()->isVisible());
    // Waiting rethrows the write's failure, and the check after it shows that the failure does not
    // move the switch back.
    EXPECT_THROW(testing::awaitFuture(write), std::exception);
    EXPECT_FALSE(card.switchRow()->switchButton()->isChecked());
}

}  // namespace
}  // namespace orvelle
