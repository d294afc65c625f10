/*
 * Drives DesktopFolderChooser through a real QFileDialog. The coroutine is started, the visible
 * dialog is found among the top-level widgets, and it is then accepted on a temporary folder or
 * rejected, after which the awaited result is checked. main builds a QApplication before gtest
 * runs, because the dialog needs one.
 */
#include <QApplication>
#include <QFileDialog>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "lumora_test/event_loop.hpp"
#include "services/desktop/desktop_folder_chooser.hpp"

namespace lumora {
namespace {

QFileDialog* openDialog()
{
    QFileDialog* found = nullptr;
    // Polls while events run, so the dialog can appear; if waitUntil returns without a match,
    // found stays null and the caller's ASSERT_NE stops the test.
    lumora_test::waitUntil([&] {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* dialog = qobject_cast<QFileDialog*>(widget); dialog && dialog->isVisible()) found = dialog;
        return found != nullptr;
    });
    return found;
}

// The dialog runs without blocking the event loop; its answer is the chosen folder or nothing.
TEST(DesktopFolderChooser, YieldsTheChosenFolderOrNothing)
{
    QTemporaryDir folder;
    DesktopFolderChooser chooser;
    bool done = false;
    std::optional<std::string> chosen;
    auto choose = [&]() -> QCoro::Task<void> {
        chosen = co_await chooser.chooseFolder();
        done = true;
    };

    auto accepted = choose();
    QFileDialog* dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->fileMode(), QFileDialog::Directory);
    // The directory and the selection both point at the temporary folder, so accepting answers
    // with that exact path.
    dialog->setDirectory(folder.path());
    dialog->selectFile(folder.path());
    static_cast<QDialog*>(dialog)->accept(); // as the dialog's own button does
    lumora_test::runUntil(done);
    EXPECT_EQ(chosen, std::optional<std::string>(folder.path().toStdString()));

    // Reset so that runUntil waits for the second choice instead of returning at once on the first
    // one's flag.
    done = false;
    auto cancelled = choose();
    dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    dialog->reject();
    lumora_test::runUntil(done);
    EXPECT_EQ(chosen, std::nullopt);
}

} // namespace
} // namespace lumora

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
