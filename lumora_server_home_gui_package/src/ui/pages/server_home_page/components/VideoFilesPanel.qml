import QtQuick
import Lumora.Common
import Lumora.ServerHome

// The video files block: how many videos the folder holds (or that it is gone), then their cards
// or the empty picture.
FrostedPanel {
    id: panel

    required property bool folderAvailable
    required property int filesCount
    // Videos in sub-folders, which only the web player lists.
    required property int videosInSubFolders
    required property var videos
    // The page's scroll view, and where this panel starts in its content.
    required property Flickable scroller
    required property real contentTop
    required property Item fallbackPicture

    objectName: "filesPanel"
    height: filesColumn.implicitHeight

    Column {
        id: filesColumn
        width: parent.width
        padding: 32
        spacing: 8

        StyledText {
            textStyle: Theme.textTheme.headlineSmall
            weight: 600
            text: Localizations.texts.videoFilesInDirectory
        }
        StyledText {
            objectName: "filesStatus"
            textStyle: Theme.textTheme.titleMedium
            weight: 500
            opacity: 0.7
            wrapMode: Text.WordWrap
            width: filesColumn.width - 2 * filesColumn.padding
            text: !panel.folderAvailable
                  ? Localizations.texts.folderMissing
                  : panel.filesCount > 0
                    ? Localizations.texts.countVideos(panel.filesCount.toString())
                    : Localizations.texts.noVideoFilesFound
        }
        StyledText {
            objectName: "subFoldersLine"
            visible: panel.folderAvailable && panel.videosInSubFolders > 0
            textStyle: Theme.textTheme.bodyMedium
            opacity: 0.7
            wrapMode: Text.WordWrap
            width: filesColumn.width - 2 * filesColumn.padding
            text: Localizations.texts.moreVideosInSubFolders(panel.videosInSubFolders)
        }
        Item { width: 1; height: 16 }

        VideoList {
            id: videoList
            visible: panel.filesCount > 0
            width: filesColumn.width - 2 * filesColumn.padding
            model: panel.videos
            scroller: panel.scroller
            areaTop: panel.contentTop + filesColumn.topPadding + videoList.y
            fallbackPicture: panel.fallbackPicture
        }

        EmptyVideoState {
            visible: panel.filesCount === 0
            width: parent.width - 2 * filesColumn.padding
        }
    }
}
