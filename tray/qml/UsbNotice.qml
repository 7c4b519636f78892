import QtQuick

// What came of installing the USB driver, when the result does not speak for itself.
VoDialog {
    id: notice

    readonly property bool failed: backend.usbNoticeFailed

    objectName: "usbnotice"
    a11yId: "usbnotice"
    shown: backend.usbNoticeShow
    heading: failed ? "The USB driver couldn't be installed." : "USB driver installed"
    primaryText: "OK"

    onPrimary: backend.dismissUsbNotice()
    onDismissed: backend.dismissUsbNotice()

    ProductFacts {
        id: product
    }

    // The package is staged and binds when the tablet next arrives in accessory mode, which
    // only its app puts it in.
    VoWrap {
        objectName: "paragraph"
        visible: !notice.failed
        style: "body"
        textFormat: Text.StyledText
        content: "Reconnect your KV-4 and open the <b>Glance</b> app on it to "
                 + "finish setting up the cable."
    }

    VoCommand {
        objectName: "deadEnd"
        visible: notice.failed
        lines: [product.reportLine,
                "<b>Install it manually:</b> open Command Prompt as an administrator and run "
                + "this command."]
        command: notice.failed ? backend.usbNoticeCommand : ""
    }
}
