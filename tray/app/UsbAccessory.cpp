/*
 * Keeps the last reported accessory state and a separate notice about a driver installation,
 * signalling changes to each. A notice stays up until dismissed, and further outcomes update it in
 * place.
 */
#include "app/UsbAccessory.h"

#include "app/NativeHelper.h"

namespace Vonari {

namespace {

constexpr char kSampleUsbCommand[] =
    "pnputil /add-driver \"C:\\Program Files\\Brevane Link\\driver\\VonariAoa.inf\" /install";

} // namespace

UsbAccessory::UsbAccessory(QObject* parent) : QObject(parent) {}

void UsbAccessory::setState(int stage, int fault, bool remediable, const QString& message)
{
    // All four values must match for a report to be dropped; a new message alone still signals.
    if (stage == m_stage && fault == m_fault && remediable == m_remediable
        && message == m_message)
        return;
    m_stage = stage;
    m_fault = fault;
    m_remediable = remediable;
    m_message = message;
    emit stateChanged();
}

void UsbAccessory::showNotice(bool failed, const QString& command)
{
    m_noticeFailed = failed;
    m_noticeCommand = command;
    // Only a notice that was hidden closes the menu and activates the application; an update
    // doesn't take the focus again.
    if (!m_noticeShown) {
        m_noticeShown = true;
        emit closeMenuWanted();
        NativeHelper::activateApp();
    }
    emit noticeChanged();
}

void UsbAccessory::stageNotice(bool failed)
{
    showNotice(failed, failed ? QString::fromLatin1(kSampleUsbCommand) : QString());
}

void UsbAccessory::dismissNotice()
{
    if (!m_noticeShown)
        return;
    m_noticeShown = false;
    emit noticeChanged();
}

} // namespace Vonari
