import QtQuick

// The sweep of light when setup completes: the main band and four back glows that cross-fade as
// the sweep swells. Once its own pictures are in, it decodes the guide overlay's too, hidden, so
// that the guide never meets a picture still being decoded.
Item {
    id: swoosh

    property real sweepPosition: 0
    property real sweepOpacity: 0
    property real sweepSwell: 0
    property bool active: false

    readonly property bool ready: main.status === Image.Ready && back25.status === Image.Ready
                                  && back50.status === Image.Ready
                                  && back75.status === Image.Ready
                                  && back100.status === Image.Ready
    readonly property var guideSources: ["qrc:/guide-dew-glow.png", "qrc:/guide-dew-core.png",
        "qrc:/guide-ember.png", "qrc:/guide-droplet-cool.png", "qrc:/guide-droplet-neutral.png",
        "qrc:/guide-droplet-warm.png", "qrc:/guide-flare-ghost-0.png",
        "qrc:/guide-flare-ghost-1.png", "qrc:/guide-flare-ghost-2.png",
        "qrc:/guide-flare-ghost-3.png", "qrc:/guide-flare-ghost-4.png",
        "qrc:/guide-flare-ghost-5.png", "qrc:/guide-flare-ghost-6.png"]
    // A picture that failed will never decode: it counts as settled, so that nobody waits on it.
    readonly property bool settled: [main, back25, back50, back75, back100].every(
                                        picture => picture.status === Image.Ready
                                                   || picture.status === Image.Error)
    readonly property bool guideReady: guidePictures.loaded === guideSources.length
    readonly property bool guideSettled: guidePictures.settled === guideSources.length
    readonly property bool allReady: ready && guideReady
    // The guide's pictures are asked for only once the sweep's own are in; after a failed sweep
    // picture there are none to wait for.
    readonly property bool allSettled: settled && (!ready || guideSettled)
    readonly property string statusSummary: "main=" + main.status + ",back25=" + back25.status
                                            + ",back50=" + back50.status + ",back75="
                                            + back75.status + ",back100=" + back100.status
                                            + ",guideReady=" + guideReady
    readonly property real pictureHeight: 900 * (width / 760)
    readonly property real pictureY: sweepPosition + 110 - pictureHeight / 2

    // How much of a back glow centred on the given swell shows: at most two neighbours share it.
    function glowWeight(swell, centre) {
        if (swell <= 0)
            return 0
        if (swell <= 0.25)
            return centre === 0.25 ? 1 : 0
        return Math.max(0, 1 - Math.abs(swell - centre) / 0.25)
    }

    function glowOpacity(centre) {
        return sweepSwell * 0.92 * glowWeight(sweepSwell, centre)
    }

    visible: active

    component SweepPicture: Image {
        y: swoosh.pictureY
        width: swoosh.width
        height: swoosh.pictureHeight
        fillMode: Image.Stretch
        asynchronous: true
    }

    SweepPicture {
        id: back25
        objectName: "back25"
        source: "qrc:/setup-swoosh-back-25.png"
        opacity: swoosh.glowOpacity(0.25)
    }
    SweepPicture {
        id: back50
        objectName: "back50"
        source: "qrc:/setup-swoosh-back-50.png"
        opacity: swoosh.glowOpacity(0.5)
    }
    SweepPicture {
        id: back75
        objectName: "back75"
        source: "qrc:/setup-swoosh-back-75.png"
        opacity: swoosh.glowOpacity(0.75)
    }
    SweepPicture {
        id: back100
        objectName: "back100"
        source: "qrc:/setup-swoosh-back-100.png"
        opacity: swoosh.glowOpacity(1)
    }
    SweepPicture {
        id: main
        objectName: "main"
        source: "qrc:/setup-swoosh-main.png"
        opacity: swoosh.sweepOpacity
    }

    Repeater {
        id: guidePictures
        objectName: "guidePictures"

        property int loaded: 0
        property int settled: 0

        model: swoosh.ready ? swoosh.guideSources : []

        // A picture let go takes its count with it, so the counts only ever tell of pictures held.
        onItemRemoved: (index, item) => {
            if (item.counted)
                settled -= 1
            if (item.countedReady)
                loaded -= 1
        }

        Image {
            property bool counted: false
            property bool countedReady: false

            function count() {
                if ((status === Image.Ready || status === Image.Error) && !counted) {
                    counted = true
                    countedReady = status === Image.Ready
                    guidePictures.settled += 1
                    if (countedReady)
                        guidePictures.loaded += 1
                }
            }

            visible: false
            asynchronous: true
            source: modelData
            onStatusChanged: count()
            Component.onCompleted: count()
        }
    }
}
