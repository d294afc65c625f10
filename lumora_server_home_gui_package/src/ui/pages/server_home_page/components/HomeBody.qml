import QtQuick
import Lumora.Common
import Lumora.ServerHome

// The page below its header: the status chip, the folder and connections panels, the web player
// panel and the video files. It draws the view model's state and turns taps into its commands.
Column {
    id: body

    required property ServerHomeViewModel viewModel
    // Space kept from the left and right edges.
    required property real sideMargin
    required property BackdropBlur frost
    // The page's scroll view and where the body starts in its content, so that the video list
    // knows which of its cards are in view.
    required property Flickable scroller
    required property real contentTop
    // The generic card picture.
    required property Item fallbackPicture
    readonly property real panelWidth: width - 2 * sideMargin

    topPadding: 8
    bottomPadding: 48
    spacing: 24

    ServerStatusChip {
        x: body.sideMargin
        running: body.viewModel.serverRunning
    }

    Row {
        id: infoRow
        readonly property real panelWidth: (width - spacing) / 2
        x: body.sideMargin
        width: body.panelWidth
        spacing: 24

        FolderPanel {
            width: infoRow.panelWidth
            currentDirectory: body.viewModel.currentDirectory
            frost: body.frost
            onTap: body.viewModel.pickVideoDirectory()
        }
        ConnectionsPanel {
            width: infoRow.panelWidth
            count: body.viewModel.connectionsCount
            filter: body.frost
        }
    }

    WebPlayerPanel {
        visible: body.viewModel.serverRunning && body.viewModel.webPlayerUrl !== ""
        x: body.sideMargin
        width: body.panelWidth
        url: body.viewModel.webPlayerUrl
        tvState: body.viewModel.tvState
        tvName: body.viewModel.tvName
        tvReason: body.viewModel.tvReason
        filter: body.frost
    }

    VideoFilesPanel {
        id: filesPanel
        x: body.sideMargin
        width: body.panelWidth
        filter: body.frost
        folderAvailable: body.viewModel.folderAvailable
        filesCount: body.viewModel.filesCount
        videosInSubFolders: body.viewModel.videosInSubFolders
        videos: body.viewModel.videos
        scroller: body.scroller
        contentTop: body.contentTop + filesPanel.y
        fallbackPicture: body.fallbackPicture
    }
}
