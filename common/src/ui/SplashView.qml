import QtQuick

// The start-up page: the logo on black, growing from 90 % to 110 % of its size in one second and
// shrinking back in the next (ease in and out), without end.
Rectangle {
    id: root

    // Runs 0 -> 1 -> 0, one second each way.
    property real progress
    readonly property alias animation: pulse
    // The progress through the ease-in-out curve, onto 0.9 .. 1.1.
    readonly property real logoScale: 0.9 + 0.2 * ease(progress)

    // The standard ease-in-out cubic Bezier (0.42, 0) (0.58, 1) at x.
    function ease(x) {
        if (x <= 0) return 0;
        if (x >= 1) return 1;
        const bez = (a, b, t) => 3 * a * t * (1 - t) * (1 - t) + 3 * b * t * t * (1 - t) + t * t * t;
        let lo = 0, hi = 1, t = x;
        for (let i = 0; i < 50; ++i) {
            t = (lo + hi) / 2;
            const v = bez(0.42, 0.58, t);
            if (Math.abs(v - x) < 1e-12) break;
            if (v < x) lo = t; else hi = t;
        }
        return bez(0, 1, t);
    }

    color: "black"

    SequentialAnimation on progress {
        id: pulse
        loops: Animation.Infinite
        running: true
        NumberAnimation { from: 0; to: 1; duration: 1000 }
        NumberAnimation { from: 1; to: 0; duration: 1000 }
    }

    Image {
        id: logo
        objectName: "splashLogo"
        anchors.centerIn: parent
        width: 150
        height: 150
        source: "qrc:/assets/svg/logo.svg"
        sourceSize.width: 300
        sourceSize.height: 300
        fillMode: Image.PreserveAspectFit
        scale: root.logoScale
        transformOrigin: Item.Center
    }
}
