/*
 * Supplies the English wording of each user-visible text as overrides of AppLocalizations,
 * building each string on the spot. Most methods return fixed text, while those taking arguments
 * splice them in with QString::arg or concatenation. The locale name given to the constructor is
 * passed to the base unchanged.
 */
#pragma once

#include "l10n/app_localizations.hpp"

namespace lumora {

// The English texts.
class AppLocalizationsEn : public AppLocalizations {
    Q_OBJECT
    QML_ANONYMOUS

public:
    // The "en" default lets LocalizationHelper::defaultLocalize build its fallback table without
    // arguments.
    explicit AppLocalizationsEn(QString localeName = QStringLiteral("en")) : AppLocalizations(std::move(localeName)) {}

    QString appTitle() const override { return QStringLiteral("Server GUI"); }
    QString homeTitle() const override { return QStringLiteral("Lumora Home"); }
    QString startServer() const override { return QStringLiteral("Start Server"); }
    QString stopServer() const override { return QStringLiteral("Stop Server"); }
    QString serverIsRunning() const override { return QStringLiteral("Server is running."); }
    QString serverIsStopped() const override { return QStringLiteral("Server is stopped."); }
    QString videoDirectory() const override { return QStringLiteral("Video Directory:"); }
    QString noDirectorySelected() const override { return QStringLiteral("No directory selected."); }
    QString select() const override { return QStringLiteral("Select"); }
    QString activeConnections() const override { return QStringLiteral("Active Connections"); }
    QString videoFilesInDirectory() const override { return QStringLiteral("Video files in Directory"); }
    QString noVideoFilesFound() const override
    {
        return QStringLiteral("No video files found in the selected directory.");
    }
    QString errorTitle() const override { return QStringLiteral("Error"); }
    QString okButton() const override { return QStringLiteral("OK"); }
    QString undo() const override { return QStringLiteral("Undo"); }
    QString disableVpnWarning() const override
    {
        return QStringLiteral("Please disable VPN on the server to maintain a stable and secure connection.");
    }
    QString watchInBrowser() const override { return QStringLiteral("Watch in a browser"); }
    QString tvSeen(const QString& name) const override
    {
        return QStringLiteral("TVs on this network see it as \u201C%1\u201D in their media player or Sources menu.")
            .arg(name);
    }
    QString tvOff() const override { return QStringLiteral("Not shown to TVs: the TV media server is turned off."); }
    QString tvWaiting() const override
    {
        return QStringLiteral("TVs cannot see it yet: no more files can be opened just now; the TV media server "
                              "starts as soon as they can.");
    }
    QString tvFailed(const QString& reason) const override
    {
        // An empty reason drops the parentheses instead of showing "()", and any other reason is
        // wrapped: "port busy" gives "…did not start (port busy)."
        if (reason.isEmpty()) return QStringLiteral("TVs cannot see it: the TV media server did not start.");
        return QStringLiteral("TVs cannot see it: the TV media server did not start (%1).").arg(reason);
    }
    QString webPlayerHint() const override
    {
        return QStringLiteral("Open this address on a phone, tablet or TV on the same network, "
                              "or scan the code with a phone's camera.");
    }
    QString folderMissing() const override
    {
        return QStringLiteral("The folder is not there any more. Its videos come back by themselves when it returns.");
    }
    QString countVideos(const QString& count) const override
    {
        // The count arrives already formatted as text and is prepended unchanged: "12" gives "12
        // videos are currently displayed."
        return count + QStringLiteral(" videos are currently displayed.");
    }
    QString moreVideosInSubFolders(int count) const override
    {
        // Only exactly 1 takes the singular. Zero, negative numbers and every other value use the
        // plural form: 3 gives "and 3 more videos in sub-folders: open the web player".
        return count == 1 ? QStringLiteral("and 1 more video in sub-folders: open the web player")
                          : QStringLiteral("and %1 more videos in sub-folders: open the web player").arg(count);
    }
};

} // namespace lumora
