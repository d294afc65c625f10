/*
 * Opens a directory-only dialog over the main window and awaits its finished signal without
 * blocking the event loop, yielding the first selected path, or nothing when cancelled.
 */
#include "services/desktop/desktop_folder_chooser.hpp"

#include <QFileDialog>
#include <QPointer>
#include <QWindow>
#include <QCoro/QCoroSignal>

#include "services/desktop/window_manager.hpp"

namespace lumora {

QCoro::Task<std::optional<std::string>> DesktopFolderChooser::chooseFolder()
{
    QPointer<QFileDialog> dialog = new QFileDialog(nullptr, QString());
    // The dialog must outlive closing so selectedFiles() is still readable after finished; it is
    // freed by deleteLater() below.
    dialog->setAttribute(Qt::WA_DeleteOnClose, false);
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly, true);
    dialog->setWindowModality(Qt::ApplicationModal);
    dialog->winId(); // makes the native window, so it can sit above the main one
    if (dialog->windowHandle()) dialog->windowHandle()->setTransientParent(WindowManager::instance().window());
    dialog->open();
    // The QPointer lets the checks after the await see whether the dialog was deleted meanwhile.
    const auto result = co_await qCoro(dialog.data(), &QFileDialog::finished);
    std::optional<std::string> chosen;
    if (dialog && result == QDialog::Accepted && !dialog->selectedFiles().isEmpty())
        chosen = dialog->selectedFiles().constFirst().toStdString();
    if (dialog) dialog->deleteLater();
    co_return chosen;
}

} // namespace lumora
