import QtQuick
import QtQuick.Layouts
import QtQuick.Window

// The setup flow as a dark panel at the right edge of the screen over a night sky: numbered
// step cards that follow the flow's phase, a completion mark, and a sweep of light on leaving.
Window {
    id: setup

    // The flow's phases, as the controller numbers them.
    readonly property int phaseNone: 0
    readonly property int phaseConnecting: 1
    readonly property int phaseCap: 2
    readonly property int phaseCapBusy: 3
    readonly property int phaseCapDone: 4
    readonly property int phaseNetwork: 5
    readonly property int phaseNetworkBusy: 6
    readonly property int phaseNetworkDone: 7
    readonly property int phaseDirect: 8
    readonly property int phaseDirectBusy: 9
    readonly property int phaseDirectDone: 10
    readonly property int phasePort: 11
    readonly property int phasePortBusy: 12
    readonly property int phasePortDone: 13
    readonly property int phaseComplete: 14

    readonly property int panelWidth: 380
    readonly property int panelLeft: width - panelWidth
    readonly property int insetTop: 60
    readonly property int insetLeft: 90
    readonly property int insetRight: 28
    readonly property int previewBarSpace: backend.setupPreview ? 52 : 0
    readonly property int insetBottom: 40 + previewBarSpace
    readonly property int columnWidth: panelWidth - insetLeft - insetRight

    // Waits that a test may shorten.
    property int completionHoldMs: 2000
    property int sweepDelayMs: 500
    property int guideReleaseMs: 5000

    readonly property bool needsNetwork: backend.setupNeedsNetwork
    readonly property bool needsDirect: backend.setupNeedsDirect
    readonly property bool needsMore: needsNetwork || needsDirect

    // The phase shown, which lags the flow's while the panel leaves.
    property int phase: phaseNone
    property real headOpacity: 0
    property real headOffset: 15
    property real descOpacity: 0
    property real descOffset: 12
    property real stepsOpacity: 0
    property real backgroundOffset: 380
    property real backgroundOpacity: 0
    property real sweepPosition: 800
    property real sweepOpacity: 0
    property real sweepSwell: 0
    property bool sweepRequested: false
    property bool holdDone: false

    readonly property bool introRunning: intro.running
    readonly property bool exitRunning: exit.running
    readonly property Item sweep: sweepLoader.status === Loader.Ready ? sweepLoader.item : null
    property bool sweepFailureLogged: false

    readonly property real floor: Math.max(1, height - previewBarSpace)
    readonly property bool overflowing: flick.contentHeight > floor + 0.5
    readonly property real maximumScroll: Math.max(0, flick.contentHeight - floor)
    readonly property real lead: 20
    readonly property Item focusedStep: phase >= phaseComplete ? completeSlot
                                        : phase >= phasePort ? portStep
                                        : phase >= phaseDirect && needsDirect ? step3
                                        : phase >= phaseNetwork && needsNetwork ? step2
                                        : phase >= phaseConnecting ? step1
                                        : null
    readonly property real focusHeight: focusedStep !== null && focusedStep.visible
                                        ? focusedStep.height : 0
    readonly property real wantedScroll: {
        if (focusHeight <= 0 || flick.contentHeight <= 0)
            return 0
        const top = panel.y + steps.y + focusedStep.y
        return Math.max(0, Math.min(maximumScroll,
                                    Math.min(top + focusHeight + lead - floor, top - lead)))
    }

    property string lastView: ""

    // The flow's own cards: their buttons lead the flow on and their retry retries.
    component FlowStep: SetupStep {
        onButtonClicked: backend.setupAction()
        onContinueClicked: backend.setupAction()
        onRetryClicked: backend.setupRetry()
    }

    width: panelWidth * 2
    height: 800
    color: "transparent"
    flags: Qt.CustomizeWindowHint | Qt.BypassWindowManagerHint | Qt.ToolTip
           | Qt.FramelessWindowHint | Qt.NoDropShadowWindowHint | Qt.WindowStaysOnTopHint
           | Qt.WindowDoesNotAcceptFocus
    visible: backend.setupActive || opacity > 0
    opacity: backend.setupActive || exit.running ? 1 : 0

    Behavior on opacity {
        NumberAnimation { duration: 800 }
    }

    function resetHead() {
        headOpacity = 0
        headOffset = 15
        descOpacity = 0
        descOffset = 12
        stepsOpacity = 0
    }

    function resetAll() {
        resetHead()
        backgroundOffset = panelWidth
        backgroundOpacity = 0
        sweepPosition = 800
        sweepOpacity = 0
        sweepSwell = 0
    }

    // Read at the moment of asking, not through a binding, which may not have caught up with
    // the change that prompted the attempt.
    function attemptCompletion() {
        // The shown phase stays at the end while the panel leaves; the flow's own phase says
        // whether this completion has already been made.
        if (phase !== phaseComplete || backend.setupPhase !== phaseComplete || backend.setupPreview
                || !holdDone)
            return
        // A picture or the loader that failed will never decode: waiting on it would keep the
        // flow at its last step for good, so it counts as settled.
        const loaderFailed = sweepLoader.status === Loader.Error
        const loaded = sweepLoader.status === Loader.Ready ? sweepLoader.item : null
        if (!loaderFailed && (loaded === null || !loaded.allSettled))
            return
        if (!sweepFailureLogged && (loaderFailed || !loaded.allReady)) {
            sweepFailureLogged = true
            console.info(loaderFailed
                         ? "[setup] the exit sweep could not be loaded: " + sweepLoader.source
                         : "[setup] exit pictures failed: " + loaded.statusSummary)
        }
        backend.completeSetup()
    }

    // The window's own coordinates of a control the user can click, or null while it is not
    // on screen.
    function rectOf(item) {
        if (item === null || !item.visible || item.width <= 0 || item.height <= 0)
            return null
        const at = item.mapToItem(null, 0, 0)
        return { x: at.x, y: at.y, w: item.width, h: item.height }
    }

    function report() {
        const named = [
            ["close", closeButton],
            ["s1.action", step1.actionButton], ["s1.continue", step1.continueButton],
            ["s1.retry", step1.retryButton],
            ["s2.action", step2.actionButton], ["s2.continue", step2.continueButton],
            ["s2.retry", step2.retryButton],
            ["s3.action", step3.actionButton], ["s3.continue", step3.continueButton],
            ["s3.retry", step3.retryButton],
            ["port.action", portStep.actionButton], ["port.continue", portStep.continueButton],
            ["port.retry", portStep.retryButton],
            ["preview.bar", previewBar]
        ]
        const found = named.map(([name, item]) => [name, rectOf(item)])
                           .filter(([name, rect]) => rect !== null)
        // Scrolling needs the wheel over the whole panel, which then takes the clicks too.
        if (overflowing)
            found.push(["panel", { x: panelLeft, y: 0, w: panelWidth, h: height }])
        backend.setSetupClickableRects(found.map(([name, rect]) => rect))
        if (!backend.setupPreview)
            return
        const view = "SETUP_VIEW phase=" + phase
                     + " win=" + x + "," + y + "," + width + "," + height
                     + " content=" + Math.round(flick.contentHeight) + " floor=" + Math.round(floor)
                     + " focus=" + Math.round(focusHeight) + " scroll=" + Math.round(flick.contentY)
                     + " max=" + Math.round(maximumScroll) + " overflow=" + (overflowing ? 1 : 0)
                     + " | " + found.map(([name, rect]) => name + " "
                                         + [rect.x, rect.y, rect.w, rect.h].map(Math.round).join(" "))
                                    .join(" | ")
        if (view === lastView)
            return
        lastView = view
        console.info(view)
    }

    function glideToWanted() {
        if (flick.handScrolled)
            return
        glide.stop()
        glide.to = wantedScroll
        glide.start()
    }

    // A glide under way started from a position of the old height and would carry the panel
    // out of range again: it starts over from the clamped position.
    function clampScroll() {
        const clamped = Math.max(0, Math.min(maximumScroll, flick.contentY))
        if (!glide.running) {
            flick.contentY = clamped
            return
        }
        glide.stop()
        flick.contentY = clamped
        glideToWanted()
    }

    onPhaseChanged: {
        // The flow advanced: a hand-scrolled panel follows it again once the new step is laid out.
        flick.handScrolled = false
        Qt.callLater(glideToWanted)
        if (phase === phaseComplete && !backend.setupPreview) {
            sweepRequested = false
            holdDone = false
            sweepFailureLogged = false
            guideRelease.stop()
            sweepDelay.restart()
        } else if (phase !== phaseNone) {
            sweepDelay.stop()
            sweepRequested = false
            holdDone = false
        }
    }
    onWantedScrollChanged: glideToWanted()
    onHeightChanged: clampScroll()
    onMaximumScrollChanged: clampScroll()

    Component.onCompleted: {
        phase = backend.setupPhase
        backend.styleSetup(setup)
        if (backend.setupActive) {
            resetHead()
            intro.start()
        }
    }

    Connections {
        target: backend

        function onSetupPhaseChanged() {
            const p = backend.setupPhase
            if (p === phaseNone && backgroundOpacity > 0.5) {
                // Both would drive the same values: the exit takes them from where the intro left.
                intro.stop()
                sweepPosition = setup.height
                sweepOpacity = 0
                sweepSwell = 0
                exit.start()
            } else if (backend.setupActive && !intro.running && backgroundOpacity < 0.01) {
                phase = p
                glide.stop()
                flick.contentY = 0
                resetAll()
                intro.start()
            } else {
                phase = p
            }
        }
    }

    ParallelAnimation {
        id: intro

        NumberAnimation {
            target: setup
            property: "backgroundOffset"
            to: 0
            duration: 1100
            easing.type: Easing.OutCubic
        }
        NumberAnimation {
            target: setup
            property: "backgroundOpacity"
            to: 1
            duration: 1100
            easing.type: Easing.OutCubic
        }
        SequentialAnimation {
            PauseAnimation { duration: 550 }
            ParallelAnimation {
                NumberAnimation {
                    target: setup
                    property: "headOpacity"
                    to: 1
                    duration: 1100
                    easing.type: Easing.OutCubic
                }
                NumberAnimation {
                    target: setup
                    property: "headOffset"
                    to: 0
                    duration: 1100
                    easing.type: Easing.OutCubic
                }
            }
        }
        SequentialAnimation {
            PauseAnimation { duration: 800 }
            ParallelAnimation {
                NumberAnimation {
                    target: setup
                    property: "descOpacity"
                    to: 1
                    duration: 1100
                    easing.type: Easing.OutCubic
                }
                NumberAnimation {
                    target: setup
                    property: "descOffset"
                    to: 0
                    duration: 1100
                    easing.type: Easing.OutCubic
                }
            }
        }
        SequentialAnimation {
            PauseAnimation { duration: 2200 }
            NumberAnimation {
                target: setup
                property: "stepsOpacity"
                from: 0
                to: 1
                duration: 1100
                easing.type: Easing.OutCubic
            }
        }
    }

    ParallelAnimation {
        id: exit

        NumberAnimation {
            target: setup
            property: "headOpacity"
            to: 0
            duration: 500
            easing.type: Easing.OutCubic
        }
        NumberAnimation {
            target: setup
            property: "descOpacity"
            to: 0
            duration: 600
            easing.type: Easing.OutCubic
        }
        NumberAnimation {
            target: setup
            property: "stepsOpacity"
            to: 0
            duration: 700
            easing.type: Easing.OutCubic
        }
        SequentialAnimation {
            PauseAnimation { duration: 320 }
            NumberAnimation {
                target: setup
                property: "backgroundOpacity"
                to: 0
                duration: 1000
                easing.type: Easing.InOutSine
            }
        }
        NumberAnimation {
            target: setup
            property: "sweepPosition"
            to: -220
            duration: 950
            easing.type: Easing.InOutCubic
        }
        SequentialAnimation {
            ParallelAnimation {
                NumberAnimation { target: setup; property: "sweepOpacity"; to: 1; duration: 180 }
                NumberAnimation {
                    target: setup
                    property: "sweepSwell"
                    from: 0
                    to: 1
                    duration: 400
                }
            }
            ParallelAnimation {
                NumberAnimation { target: setup; property: "sweepSwell"; to: 0; duration: 600 }
                NumberAnimation { target: setup; property: "sweepOpacity"; to: 0; duration: 600 }
            }
        }

        onFinished: {
            if (sweep !== null && sweep.guideReady)
                sweepRequested = false
            else
                guideRelease.restart()
        }
    }

    Timer {
        id: completionHold
        interval: setup.completionHoldMs
        running: phase === phaseComplete && !intro.running && !backend.setupPreview
        onTriggered: {
            holdDone = true
            if (sweep === null || !sweep.allReady)
                console.info("[setup] waiting for exit assets: "
                             + (sweep !== null ? sweep.statusSummary
                                               : "loader=" + sweepLoader.status))
            attemptCompletion()
        }
    }

    Timer {
        id: sweepDelay
        interval: setup.sweepDelayMs
        onTriggered: sweepRequested = true
    }

    Timer {
        id: guideRelease
        interval: setup.guideReleaseMs
        onTriggered: sweepRequested = false
    }

    Timer {
        interval: 100
        repeat: true
        running: backend.setupActive
        onTriggered: report()
    }

    SetupBackground {
        anchors.fill: parent
        backgroundOpacity: setup.backgroundOpacity
        backgroundOffset: setup.backgroundOffset
        windowWidth: setup.width
        windowHeight: setup.height
    }

    Loader {
        id: sweepLoader
        anchors.fill: parent
        active: sweepRequested
        asynchronous: true
        source: Qt.resolvedUrl("SetupSwoosh.qml")
        onStatusChanged: setup.attemptCompletion()
    }

    Binding {
        target: sweep
        when: sweep !== null
        property: "sweepPosition"
        value: setup.sweepPosition
    }
    Binding {
        target: sweep
        when: sweep !== null
        property: "sweepOpacity"
        value: setup.sweepOpacity
    }
    Binding { target: sweep; when: sweep !== null; property: "sweepSwell"; value: setup.sweepSwell }
    Binding { target: sweep; when: sweep !== null; property: "active"; value: setup.exitRunning }

    Connections {
        target: sweep
        ignoreUnknownSignals: true

        function onAllSettledChanged() {
            setup.attemptCompletion()
        }

        function onGuideReadyChanged() {
            // The shown phase keeps the last step after the exit; the flow's phase says it is over.
            if (sweep.guideReady && backend.setupPhase === phaseNone && !exit.running) {
                guideRelease.stop()
                sweepRequested = false
            }
        }
    }

    Flickable {
        id: flick
        objectName: "setupScroll"

        // Set by the wheel (VoHook) and held until the flow advances.
        property bool scrolling: false
        property alias handScrolled: flick.scrolling

        anchors.fill: parent
        contentWidth: width
        contentHeight: panel.y + panel.height + setup.insetBottom
        bottomMargin: setup.previewBarSpace

        onScrollingChanged: if (scrolling) glide.stop()

        NumberAnimation {
            id: glide
            objectName: "scrollGlide"
            target: flick
            property: "contentY"
            duration: 520
            easing.type: Easing.OutCubic
        }

        VoHook {
            hook: flick
        }

        Item {
            id: panel
            x: setup.panelLeft + setup.insetLeft
            y: setup.insetTop
            width: setup.columnWidth
            height: steps.y + steps.height

            Column {
                id: head
                width: parent.width

                Item {
                    width: parent.width
                    height: 19
                    opacity: setup.headOpacity
                    transform: Translate { y: setup.headOffset }

                    Image {
                        width: 19
                        height: 19
                        source: "qrc:/ic_brand.png"
                        sourceSize: Qt.size(38, 38)
                    }
                }

                Item { width: 1; height: 10 }

                VoLabel {
                    width: parent.width
                    style: "h1"
                    content: "Brevane Link"
                    opacity: 0.95 * setup.headOpacity
                    transform: Translate { y: setup.headOffset }
                }

                Item { width: 1; height: 6 }

                VoLabel {
                    width: parent.width
                    wrapMode: Text.WordWrap
                    style: "h4"
                    opacity: 0.45 * setup.descOpacity
                    transform: Translate { y: setup.descOffset }
                    content: setup.phase >= setup.phaseConnecting
                             ? "To view your Mac on your KV-4, macOS needs us to ask for "
                               + (setup.needsMore ? "some permissions" : "permission")
                               + " first."
                             : ""
                }
            }

            Image {
                anchors.horizontalCenter: parent.horizontalCenter
                y: steps.y - 27
                height: 22
                fillMode: Image.PreserveAspectFit
                source: "qrc:/ic_flourish@2x.png"
                opacity: setup.stepsOpacity
            }

            Column {
                id: steps
                y: head.height + 28
                width: parent.width
                opacity: setup.stepsOpacity

                FlowStep {
                    id: step1
                    width: parent.width
                    phase: setup.phase
                    basePhase: setup.phaseCap
                    waitPhase: setup.phaseConnecting
                    pulses: true
                    loading: setup.phase === setup.phaseDirectBusy && !setup.needsMore
                    number: 1
                    title: "Screen Capture"
                    description: "macOS requires this to mirror your display to your KV-4."
                    buttonText: "OK"
                    continueText: setup.needsMore ? "Continue" : "Get Started"
                    doneText: "Access granted."

                    Repeater {
                        model: step1.busy ? ["Click <b>Open System Settings</b>.",
                                             "Find <b>" + backend.appName + "</b> in the list.",
                                             "Turn it on & enter your password."] : []
                        VoWrap {
                            style: "h4"
                            textFormat: Text.StyledText
                            opacity: 0.5
                            content: modelData
                        }
                    }
                }

                SetupConnector {
                    width: parent.width
                    visible: setup.needsMore
                    active: setup.phase >= (setup.needsNetwork ? setup.phaseNetwork : setup.phaseDirect)
                    aboveHighlighted: step1.highlighted
                    belowHighlighted: setup.needsNetwork ? step2.highlighted : step3.highlighted
                }

                FlowStep {
                    id: step2
                    width: parent.width
                    visible: setup.needsNetwork
                    phase: setup.phase
                    basePhase: setup.phaseNetwork
                    number: 2
                    title: "Network Discovery"
                    description: "Needed so your KV-4 can see your Mac on your local network."
                    buttonText: "OK"
                    continueText: setup.needsDirect ? "Continue" : "Get Started"
                    busyText: "Requesting..."
                    doneText: setup.phase === setup.phaseNetworkDone
                              ? "If a popup appears, click \"Allow\"." : "Access granted."
                }

                SetupConnector {
                    width: parent.width
                    visible: setup.needsNetwork && setup.needsDirect
                    active: setup.phase >= setup.phaseDirect
                    aboveHighlighted: step2.highlighted
                    belowHighlighted: step3.highlighted
                }

                FlowStep {
                    id: step3
                    width: parent.width
                    visible: setup.needsDirect
                    phase: setup.phase
                    basePhase: setup.phaseDirect
                    number: setup.needsNetwork ? 3 : 2
                    title: "Direct Screen Access"
                    description: "This allows KV-4 to seamlessly connect to your Mac without interruption."
                    buttonText: "OK"
                    continueText: "Get Started"
                    busyText: "Requesting..."
                    doneText: setup.phase === setup.phaseDirectDone
                              ? "If a popup appears, click \"Allow For One Month\"." : "Access granted."
                }

                SetupConnector {
                    width: parent.width
                    visible: portStep.visible
                    active: true
                    belowHighlighted: true
                }

                SetupPortConflict {
                    id: portStep
                    width: parent.width
                    phase: setup.phase
                    basePhase: setup.phasePort
                    loading: backend.portConflictLoading
                    processName: backend.conflictProcessName
                    processUser: backend.conflictProcessUser
                    sameUser: backend.conflictIsSameUser
                    isVonari: backend.conflictIsVonari
                    port: backend.conflictPort
                    killFailed: backend.conflictKillFailed
                    killSuccess: backend.conflictKillSuccess
                    killCommand: backend.conflictKillCommand
                    onPrimaryClicked: {
                        if (resolved)
                            backend.setupAction()
                        else if (killSuccess)
                            backend.confirmKillSuccess()
                        else
                            backend.killConflictingProcess()
                    }
                    onRetryClicked: backend.retryFromPortConflict()
                }

                Item {
                    id: completeSlot
                    width: parent.width
                    visible: setup.phase === setup.phaseComplete
                    height: 20 + completeMark.height

                    SetupComplete {
                        id: completeMark
                        y: 20
                        width: parent.width
                        show: setup.phase === setup.phaseComplete
                    }
                }
            }
        }
    }

    // Outside the scroll, so that leaving never depends on where the panel was scrolled to.
    Item {
        x: setup.width - 28 - closeButton.width - 1
        y: setup.insetTop
        width: closeButton.width
        height: closeButton.height
        opacity: setup.headOpacity
        transform: Translate { y: setup.headOffset }

        Item {
            objectName: "closeMist"
            anchors.fill: parent
            opacity: flick.contentY > 4 ? 1 : 0

            Behavior on opacity {
                NumberAnimation { duration: 200 }
            }

            VoMist {}
        }

        SetupClose {
            id: closeButton
            objectName: "setupClose"
            onClicked: backend.quit()
        }
    }

    Rectangle {
        id: previewBar
        visible: backend.setupPreview
        x: setup.panelLeft + setup.insetLeft
        y: setup.height - 16 - height
        width: setup.columnWidth
        height: 30
        radius: 6
        color: Qt.rgba(0, 0, 0, 0.55)
        border.color: Qt.rgba(1, 1, 1, 0.12)
        border.width: 0.5

        RowLayout {
            anchors.fill: parent
            anchors.margins: 8
            spacing: 8

            VoSmallBtn {
                content: "Prev"
                onClicked: backend.previewStep(-1)
            }

            // A long phase name gives way; the count beside it is always shown whole.
            Item {
                Layout.fillWidth: true
                implicitHeight: phaseCount.implicitHeight

                Row {
                    id: phaseLine
                    anchors.centerIn: parent

                    VoLabel {
                        width: Math.min(implicitWidth, phaseLine.parent.width - phaseCount.width)
                        elide: Text.ElideRight
                        style: "h4"
                        opacity: 0.55
                        content: backend.setupPhaseName
                    }

                    VoLabel {
                        id: phaseCount
                        style: "h4"
                        opacity: 0.55
                        content: " (" + setup.phase + "/" + setup.phaseComplete + ")"
                    }
                }
            }

            VoSmallBtn {
                visible: setup.phase >= setup.phasePort && setup.phase <= setup.phasePortDone
                content: "Alt"
                onClicked: backend.previewVariant()
            }

            VoSmallBtn {
                content: "Next"
                onClicked: backend.previewStep(1)
            }
        }
    }
}
