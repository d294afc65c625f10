#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace lumora {

// The table of every fixed text the pages show, one read-only text per key. One implementation
// per supported language (AppLocalizationsEn).
class AppLocalizations : public QObject {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(QString localeName READ localeName CONSTANT)
    Q_PROPERTY(QString appTitle READ appTitle CONSTANT)
    Q_PROPERTY(QString homeTitle READ homeTitle CONSTANT)
    Q_PROPERTY(QString startServer READ startServer CONSTANT)
    Q_PROPERTY(QString stopServer READ stopServer CONSTANT)
    Q_PROPERTY(QString serverIsRunning READ serverIsRunning CONSTANT)
    Q_PROPERTY(QString serverIsStopped READ serverIsStopped CONSTANT)
    Q_PROPERTY(QString videoDirectory READ videoDirectory CONSTANT)
    Q_PROPERTY(QString noDirectorySelected READ noDirectorySelected CONSTANT)
    Q_PROPERTY(QString select READ select CONSTANT)
    Q_PROPERTY(QString activeConnections READ activeConnections CONSTANT)
    Q_PROPERTY(QString videoFilesInDirectory READ videoFilesInDirectory CONSTANT)
    Q_PROPERTY(QString noVideoFilesFound READ noVideoFilesFound CONSTANT)
    Q_PROPERTY(QString errorTitle READ errorTitle CONSTANT)
    Q_PROPERTY(QString okButton READ okButton CONSTANT)
    Q_PROPERTY(QString undo READ undo CONSTANT)
    Q_PROPERTY(QString disableVpnWarning READ disableVpnWarning CONSTANT)
    Q_PROPERTY(QString watchInBrowser READ watchInBrowser CONSTANT)
    Q_PROPERTY(QString webPlayerHint READ webPlayerHint CONSTANT)
    Q_PROPERTY(QString folderMissing READ folderMissing CONSTANT)
    Q_PROPERTY(QString tvOff READ tvOff CONSTANT)
    Q_PROPERTY(QString tvWaiting READ tvWaiting CONSTANT)

public:
    explicit AppLocalizations(QString localeName) : _localeName(std::move(localeName)) {}

    const QString& localeName() const { return _localeName; }

    virtual QString appTitle() const = 0;
    virtual QString homeTitle() const = 0;
    virtual QString startServer() const = 0;
    virtual QString stopServer() const = 0;
    virtual QString serverIsRunning() const = 0;
    virtual QString serverIsStopped() const = 0;
    virtual QString videoDirectory() const = 0;
    virtual QString noDirectorySelected() const = 0;
    virtual QString select() const = 0;
    virtual QString activeConnections() const = 0;
    virtual QString videoFilesInDirectory() const = 0;
    virtual QString noVideoFilesFound() const = 0;
    virtual QString errorTitle() const = 0;
    virtual QString okButton() const = 0;
    virtual QString undo() const = 0;
    virtual QString disableVpnWarning() const = 0;
    virtual QString watchInBrowser() const = 0;
    virtual QString webPlayerHint() const = 0;
    virtual QString folderMissing() const = 0;
    // The web player panel's line on TVs: seen under `name`, turned off, waiting for descriptors
    // to start, or failed to start (for `reason`, when one is known).
    Q_INVOKABLE virtual QString tvSeen(const QString& name) const = 0;
    virtual QString tvOff() const = 0;
    virtual QString tvWaiting() const = 0;
    Q_INVOKABLE virtual QString tvFailed(const QString& reason) const = 0;
    // The status line of a folder with videos; `count` is the number already written in digits.
    Q_INVOKABLE virtual QString countVideos(const QString& count) const = 0;
    // Beside the folder's own list: how many more videos its sub-folders hold, which only the web
    // player lists; `count` is the number in digits.
    Q_INVOKABLE virtual QString moreVideosInSubFolders(int count) const = 0;

private:
    QString _localeName;
};

} // namespace lumora
