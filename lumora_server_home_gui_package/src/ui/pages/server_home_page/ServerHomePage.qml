import QtQuick
import QtQuick.Controls.Basic
import Lumora.Common
import Lumora.ServerHome

// The home screen: the server's state and the user's three commands (choose the folder, start,
// stop). Everything shown comes from `viewModel`; the page keeps nothing of the server's own.
Item {
    id: page

    required property ServerHomeViewModel viewModel
    // Space kept from the window's left and right edges by the header and the body.
    readonly property real sideMargin: 100
    readonly property alias sliver: builder.content
    readonly property alias errorDialog: errorDialog
    property bool initialized: false

    function withAlpha(c, a) { return Qt.rgba(c.r, c.g, c.b, a) }

    // After the first frame: restore the stored state.
    FirstFrame {
        onDrawn: {
            page.initialized = true;
            Qt.callLater(() => page.viewModel.init());
        }
    }
    Connections {
        target: page.viewModel
        function onErrorRaised(text) { errorDialog.show(text) }
    }
    Component.onDestruction: viewModel.dispose()

    AppBackgroundWrapper {
        id: background
        anchors.fill: parent

        // The frosted panels and cards show these blurred copies of the background.
        BackdropBlur { id: frost4; source: background.backdrop; sigma: 4 }
        BackdropBlur { id: frost8; source: background.backdrop; sigma: 8 }
        // The same card picture for every file, drawn by each card with rounded corners.
        Image {
            id: cardPicture
            source: "qrc:/assets/images/video.webp"
            width: 56
            height: 56
            visible: false
        }

        AppBuilder {
            id: builder
            objectName: "builder"
            anchors.fill: parent
            status: page.viewModel.status
            backdrop: background.backdrop
            builder: sliverComponent
        }
    }

    Component {
        id: sliverComponent

        AppSliverBar {
            id: sliver
            expandedHeight: 240
            collapsedHeight: 130
            backgroundColor: "transparent"
            expandedContent: expandedHeader
            collapsedContent: collapsedHeader
            body: bodyComponent
        }
    }

    Component {
        id: expandedHeader

        Item {
            height: 240
            Image {
                id: logo
                x: page.sideMargin
                y: 36
                width: 89
                height: 47
                source: "qrc:/assets/svg/logo.svg"
                sourceSize: Qt.size(178, 94)
            }
            Loader {
                anchors.top: logo.bottom
                anchors.topMargin: 20
                x: page.sideMargin
                width: parent.width - 2 * page.sideMargin
                sourceComponent: headingRow
            }
        }
    }

    Component {
        id: collapsedHeader

        Rectangle {
            height: 130
            color: "#04152A"
            Loader {
                anchors.verticalCenter: parent.verticalCenter
                x: page.sideMargin
                width: parent.width - 2 * page.sideMargin
                sourceComponent: headingRow
            }
        }
    }

    Component {
        id: headingRow

        Item {
            implicitHeight: Math.max(title.implicitHeight, button.height)
            StyledText {
                id: title
                anchors.verticalCenter: parent.verticalCenter
                textStyle: Theme.textTheme.displaySmall
                weight: 600
                text: Localizations.texts.homeTitle
            }
            Loader {
                id: button
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                sourceComponent: startStopButton
            }
        }
    }

    Component {
        id: startStopButton

        AppButton {
            id: control
            objectName: "startStopButton"
            readonly property bool running: page.viewModel.serverRunning
            readonly property color accent: running ? Theme.designs.negativeAccent : Theme.designs.positiveLight
            width: buttonRow.implicitWidth + 40
            height: 52
            borderRadius: 16
            onTap: page.viewModel.startStopServer(running)

            BlurFilter {
                anchors.fill: parent
                filter: frost8
                borderRadius: 16
            }
            Rectangle {
                objectName: "startStopFill"
                anchors.fill: parent
                radius: 16
                color: control.running ? withAlpha(Theme.designs.negative, 0.2) : Theme.designs.positiveBackground
                border.width: 1
                border.color: control.accent
            }
            Row {
                id: buttonRow
                anchors.centerIn: parent
                spacing: 10
                TintedIcon {
                    anchors.verticalCenter: parent.verticalCenter
                    width: 20
                    height: 20
                    source: control.running ? "qrc:/assets/svg/pause.svg" : "qrc:/assets/svg/play-tv.svg"
                    color: control.accent
                }
                StyledText {
                    objectName: "startStopLabel"
                    anchors.verticalCenter: parent.verticalCenter
                    textStyle: Theme.textTheme.titleMedium
                    color: control.accent
                    text: control.running ? Localizations.texts.stopServer : Localizations.texts.startServer
                }
            }
        }
    }

    Component {
        id: iconTile

        Item {
            property url icon
            width: 44
            height: 44
            GradientBox {
                anchors.fill: parent
                radius: 12
                gradient: Theme.designs.iconFillGradient
            }
            GradientBoxBorder {
                anchors.fill: parent
                radius: 12
                borderWidth: 1
                gradient: Theme.designs.iconBorderGradient
            }
            Image {
                anchors.centerIn: parent
                width: 20
                height: 20
                source: parent.icon
                sourceSize: Qt.size(40, 40)
            }
        }
    }

    // A frosted panel: the blurred background behind a translucent gradient fill.
    component FrostedPanel: Item {
        property real radius: 32
        required property BackdropBlur filter
        BlurFilter {
            anchors.fill: parent
            filter: parent.filter
            borderRadius: parent.radius
        }
        GradientBox {
            anchors.fill: parent
            radius: parent.radius
            gradient: Theme.designs.cardGradient
        }
    }

    Component {
        id: bodyComponent

        Column {
            id: body
            readonly property real sideMargin: page.sideMargin
            x: 0
            width: parent ? parent.width : 0
            topPadding: 8
            bottomPadding: 48
            spacing: 24

            // The server indicator.
            Item {
                x: body.sideMargin
                width: indicator.width
                height: indicator.height
                Rectangle {
                    id: indicator
                    objectName: "serverIndicator"
                    readonly property color tone: page.viewModel.serverRunning ? Theme.designs.positiveLight
                                                                               : Theme.designs.negativeLight
                    width: indicatorRow.implicitWidth + 28
                    height: indicatorRow.implicitHeight + 16
                    radius: 12
                    color: page.viewModel.serverRunning ? Theme.designs.positiveBackground
                                                        : withAlpha(Theme.designs.negative, 0.3)
                    Row {
                        id: indicatorRow
                        anchors.centerIn: parent
                        spacing: 8
                        Rectangle {
                            objectName: "serverIndicatorDot"
                            anchors.verticalCenter: parent.verticalCenter
                            width: 10
                            height: 10
                            radius: 5
                            color: indicator.tone
                        }
                        StyledText {
                            anchors.verticalCenter: parent.verticalCenter
                            textStyle: Theme.textTheme.bodyMedium
                            weight: 500
                            color: indicator.tone
                            text: page.viewModel.serverRunning ? Localizations.texts.serverIsRunning
                                                               : Localizations.texts.serverIsStopped
                        }
                    }
                }
            }

            // The information row: the video directory (one button) and the active connections.
            Row {
                id: infoRow
                x: body.sideMargin
                width: body.width - 2 * body.sideMargin
                spacing: 24
                readonly property real panelWidth: (width - spacing) / 2

                AppButton {
                    objectName: "directoryPanel"
                    width: infoRow.panelWidth
                    height: 92
                    borderRadius: 32
                    onTap: page.viewModel.pickVideoDirectory()

                    FrostedPanel { anchors.fill: parent; filter: frost4 }
                    Item {
                        anchors.fill: parent
                        anchors.leftMargin: 24
                        anchors.rightMargin: 28
                        Loader {
                            id: folderTile
                            anchors.verticalCenter: parent.verticalCenter
                            sourceComponent: iconTile
                            onLoaded: item.icon = "qrc:/assets/svg/folder.svg"
                        }
                        StyledText {
                            id: directoryLabel
                            anchors.left: folderTile.right
                            anchors.leftMargin: 16
                            anchors.verticalCenter: parent.verticalCenter
                            textStyle: Theme.textTheme.titleMedium
                            opacity: 0.8
                            text: Localizations.texts.videoDirectory
                        }
                        Row {
                            objectName: "directoryPrompt"
                            visible: page.viewModel.currentDirectory === ""
                            anchors.right: parent.right
                            anchors.verticalCenter: parent.verticalCenter
                            StyledText {
                                textStyle: Theme.textTheme.titleMedium
                                text: Localizations.texts.noDirectorySelected
                            }
                            StyledText {
                                textStyle: Theme.textTheme.titleMedium
                                text: "   "
                            }
                            StyledText {
                                textStyle: Theme.textTheme.titleMedium
                                color: Theme.designs.link
                                text: Localizations.texts.select
                            }
                        }
                        StyledText {
                            objectName: "directoryPath"
                            visible: page.viewModel.currentDirectory !== ""
                            anchors.left: directoryLabel.right
                            anchors.leftMargin: 16
                            anchors.right: parent.right
                            anchors.verticalCenter: parent.verticalCenter
                            horizontalAlignment: Text.AlignRight
                            elide: Text.ElideLeft
                            textStyle: Theme.textTheme.titleMedium
                            opacity: 0.8
                            text: page.viewModel.currentDirectory
                        }
                    }
                }

                FrostedPanel {
                    objectName: "connectionsPanel"
                    filter: frost4
                    width: infoRow.panelWidth
                    height: 92
                    Loader {
                        id: computerTile
                        x: 24
                        anchors.verticalCenter: parent.verticalCenter
                        sourceComponent: iconTile
                        onLoaded: item.icon = "qrc:/assets/svg/computer.svg"
                    }
                    StyledText {
                        anchors.left: computerTile.right
                        anchors.leftMargin: 16
                        anchors.verticalCenter: parent.verticalCenter
                        textStyle: Theme.textTheme.titleMedium
                        opacity: 0.8
                        text: Localizations.texts.activeConnections
                    }
                    StyledText {
                        objectName: "connectionsCount"
                        anchors.right: parent.right
                        anchors.rightMargin: 28
                        anchors.verticalCenter: parent.verticalCenter
                        textStyle: Theme.textTheme.titleMedium
                        opacity: 0.8
                        text: page.viewModel.connectionsCount.toString()
                    }
                }
            }

            // The web player: its address to type on another device, and the same address as a QR
            // code for a phone's camera.
            FrostedPanel {
                id: webPlayerPanel
                objectName: "webPlayerPanel"
                readonly property real padding: 32
                readonly property real gap: 32
                filter: frost4
                visible: page.viewModel.serverRunning && page.viewModel.webPlayerUrl !== ""
                x: body.sideMargin
                width: body.width - 2 * body.sideMargin
                height: Math.max(codeFrame.height, webPlayerText.height) + 2 * padding

                // A white frame around the code's own quiet zone, so the rounded corners never
                // eat into it.
                Rectangle {
                    id: codeFrame
                    objectName: "webPlayerCodeFrame"
                    x: webPlayerPanel.padding
                    y: Math.round((webPlayerPanel.height - height) / 2)
                    width: code.width + 16
                    height: width
                    radius: 16
                    color: "white"

                    QrCodeItem {
                        id: code
                        objectName: "webPlayerCode"
                        // Whole pixels per module, about 180 pixels across in all.
                        readonly property int modulePixels: moduleCount > 0
                                                            ? Math.max(3, Math.min(6, Math.floor(190 / moduleCount)))
                                                            : 0
                        x: 8
                        y: 8
                        width: moduleCount * modulePixels
                        height: width
                        text: page.viewModel.webPlayerUrl
                        Accessible.role: Accessible.Graphic
                        Accessible.name: text
                    }
                }

                Column {
                    id: webPlayerText
                    anchors.left: codeFrame.right
                    anchors.leftMargin: webPlayerPanel.gap
                    anchors.verticalCenter: parent.verticalCenter
                    // Lines of readable length on a wide window.
                    width: Math.min(640, webPlayerPanel.width - x - webPlayerPanel.padding)
                    spacing: 8

                    StyledText {
                        objectName: "webPlayerTitle"
                        width: parent.width
                        wrapMode: Text.Wrap
                        textStyle: Theme.textTheme.headlineSmall
                        weight: 600
                        text: Localizations.texts.watchInBrowser
                    }
                    StyledText {
                        objectName: "webPlayerHint"
                        width: parent.width
                        wrapMode: Text.Wrap
                        textStyle: Theme.textTheme.bodyLarge
                        opacity: 0.7
                        text: Localizations.texts.webPlayerHint
                    }
                    Item { width: 1; height: 8 }

                    // The address as it is typed: a fixed-width face, as large as the column allows
                    // (so that a long address rather shrinks than wraps), and selectable for copying.
                    Rectangle {
                        id: addressBox
                        readonly property real inset: 16
                        width: address.width + 2 * inset
                        height: address.height + 2 * 12
                        radius: 12
                        color: withAlpha(Theme.designs.textPrimary, 0.06)
                        border.width: 1
                        border.color: withAlpha(Theme.designs.textPrimary, 0.14)

                        TextMetrics {
                            id: fullSize
                            font.family: address.font.family
                            font.weight: address.font.weight
                            font.pixelSize: 26
                            text: address.text
                        }
                        TextMetrics {
                            id: shownSize
                            font: address.font
                            text: address.text
                        }
                        TextEdit {
                            id: address
                            objectName: "webPlayerAddress"
                            readonly property real room: webPlayerText.width - 2 * addressBox.inset
                            x: addressBox.inset
                            y: 12
                            width: Math.min(Math.ceil(shownSize.advanceWidth) + 2, room)
                            // Hinting rounds each advance, so the scaled estimate keeps some slack.
                            readonly property real fitting: fullSize.advanceWidth > 0
                                                            ? Math.floor(26 * 0.92 * room / fullSize.advanceWidth) : 26
                            font.pixelSize: Math.max(16, Math.min(26, fitting))
                            font.family: "monospace"
                            font.weight: Font.DemiBold
                            color: Theme.designs.textPrimary
                            selectionColor: Theme.designs.blue
                            selectedTextColor: Theme.designs.textPrimary
                            wrapMode: TextEdit.WrapAnywhere
                            textFormat: TextEdit.PlainText
                            readOnly: true
                            selectByMouse: true
                            text: page.viewModel.webPlayerUrl
                        }
                    }
                }
            }

            // The video files block.
            FrostedPanel {
                id: filesPanel
                objectName: "filesPanel"
                filter: frost4
                x: body.sideMargin
                width: body.width - 2 * body.sideMargin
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
                        text: !page.viewModel.folderAvailable
                              ? Localizations.texts.folderMissing
                              : page.viewModel.filesCount > 0
                                ? Localizations.texts.countVideos(page.viewModel.filesCount.toString())
                                : Localizations.texts.noVideoFilesFound
                    }
                    Item { width: 1; height: 16 }

                    // Only the cards in view exist: the list covers the visible part of its area
                    // and follows the page's scrolling.
                    Item {
                        id: listArea
                        objectName: "videoList"
                        visible: page.viewModel.filesCount > 0
                        readonly property real cardHeight: 80
                        readonly property real gap: 12
                        readonly property int count: cards.count
                        readonly property var scroller: page.sliver ? page.sliver.scrollController : null
                        // Where this area starts in the scroll view's content.
                        readonly property real areaTop: (page.sliver ? page.sliver.expandedHeight : 0)
                                                    + filesPanel.y + filesColumn.topPadding + y
                        readonly property real viewTop: scroller ? scroller.contentY - areaTop : 0
                        width: filesColumn.width - 2 * filesColumn.padding
                        height: visible && count > 0 ? count * cardHeight + (count - 1) * gap : 0

                        ListView {
                            id: cards
                            interactive: false
                            reuseItems: true
                            width: parent.width
                            height: Math.min(parent.height, listArea.scroller ? listArea.scroller.height : parent.height)
                            y: Math.max(0, Math.min(listArea.viewTop, parent.height - height))
                            contentY: y
                            spacing: listArea.gap
                            cacheBuffer: 0
                            model: page.viewModel.videos
                            delegate: videoCard
                        }
                    }

                    Item {
                        visible: page.viewModel.filesCount === 0
                        width: parent.width - 2 * filesColumn.padding
                        height: 196
                        Image {
                            objectName: "noVideoPicture"
                            anchors.centerIn: parent
                            width: 196
                            height: 196
                            source: "qrc:/assets/svg/no-video.svg"
                            sourceSize: Qt.size(392, 392)
                        }
                    }
                }
            }
        }
    }

    Component {
        id: videoCard

        // A card lies on the frosted files block: blurring that smooth, already blurred panel again
        // would change nothing, so the card draws only its translucent fill over it.
        GradientBox {
            id: card
            required property string name
            required property string sizeText
            // From the media details: the cached picture, the length and whether they are known yet.
            required property url thumbnail
            required property string lengthText
            required property string detailsState
            readonly property bool hasThumbnail: thumbnail.toString() !== "" && thumbnailImage.status === Image.Ready
            width: ListView.view ? ListView.view.width : 0
            height: 80
            radius: 16
            gradient: Theme.designs.cardGradient

            // Loaded off the UI thread; drawn through the rounded-corner shader like the generic picture.
            Image {
                id: thumbnailImage
                width: 88
                height: 56
                visible: false
                asynchronous: true
                fillMode: Image.PreserveAspectCrop
                sourceSize: Qt.size(176, 112)
                source: card.thumbnail
            }
            Item {
                id: pictureArea
                objectName: "cardPicture"
                x: 12
                y: 12
                width: 88
                height: 56
                ShaderEffect {
                    id: picture
                    // The picture of the video, or the generic one (centred) while pending or unknown.
                    x: card.hasThumbnail ? 0 : (parent.width - width) / 2
                    width: card.hasThumbnail ? parent.width : 56
                    height: 56
                    opacity: card.detailsState === "pending" ? 0.45 : 1
                    readonly property var source: card.hasThumbnail ? thumbnailImage : cardPicture
                    readonly property vector2d size: Qt.vector2d(width, height)
                    readonly property real radius: 12
                    readonly property vector4d region: Qt.vector4d(0, 0, 1, 1)
                    fragmentShader: "qrc:/lumora/shaders/backdrop.frag.qsb"
                }
                // The length over the picture's corner, as video sites show it.
                Rectangle {
                    objectName: "cardLength"
                    visible: card.lengthText !== "" && card.detailsState === "ready"
                    anchors.right: parent.right
                    anchors.bottom: parent.bottom
                    anchors.margins: 4
                    width: lengthLabel.implicitWidth + 8
                    height: lengthLabel.implicitHeight + 2
                    radius: 4
                    color: Qt.rgba(0, 0, 0, 0.7)
                    StyledText {
                        id: lengthLabel
                        anchors.centerIn: parent
                        textStyle: Theme.textTheme.labelSmall
                        font.pixelSize: 11
                        color: "#FFFFFF"
                        text: card.lengthText
                    }
                }
            }
            Column {
                anchors.left: pictureArea.right
                anchors.leftMargin: 16
                anchors.right: parent.right
                anchors.rightMargin: 16
                anchors.verticalCenter: parent.verticalCenter
                spacing: 4
                StyledText {
                    width: parent.width
                    elide: Text.ElideRight
                    textStyle: Theme.textTheme.titleSmall
                    font.pixelSize: 16
                    text: card.name
                }
                StyledText {
                    objectName: "cardSubtitle"
                    width: parent.width
                    elide: Text.ElideRight
                    textStyle: Theme.textTheme.bodySmall
                    opacity: 0.5
                    text: card.detailsState === "unknown" ? card.sizeText + "  ·  " + card.lengthText : card.sizeText
                }
            }
        }
    }

    Dialog {
        id: errorDialog
        objectName: "errorDialog"
        property string text
        function show(message) {
            text = message;
            open();
        }
        x: (page.width - width) / 2
        y: (page.height - height) / 2
        width: Math.min(page.width - 80, 460)
        modal: true
        closePolicy: Popup.CloseOnPressOutside | Popup.CloseOnEscape
        padding: 24
        background: Rectangle {
            radius: 20
            color: "#0B2142"
            border.width: 1
            border.color: withAlpha(Theme.designs.textPrimary, 0.12)
        }
        header: StyledText {
            objectName: "errorTitle"
            padding: 24
            bottomPadding: 0
            textStyle: Theme.textTheme.headlineSmall
            weight: 600
            text: Localizations.texts.errorTitle
        }
        contentItem: StyledText {
            objectName: "errorText"
            textStyle: Theme.textTheme.bodyLarge
            wrapMode: Text.Wrap
            opacity: 0.85
            text: errorDialog.text
        }
        footer: Item {
            implicitHeight: okButton.height + 24
            AppButton {
                id: okButton
                objectName: "errorOk"
                anchors.right: parent.right
                anchors.rightMargin: 16
                width: okText.implicitWidth + 32
                height: okText.implicitHeight + 20
                borderRadius: 12
                onTap: errorDialog.close()
                StyledText {
                    id: okText
                    anchors.centerIn: parent
                    textStyle: Theme.textTheme.labelLarge
                    color: Theme.designs.link
                    text: Localizations.texts.okButton
                }
            }
        }
    }
}
