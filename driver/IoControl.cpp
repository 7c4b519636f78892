/*
 * Routes one I/O control request to the frame channel or to the device's control methods and turns
 * the outcome into the request's completion. A code found in the frame table goes to the channel;
 * every other code takes the control path, which answers with a status reply. Each path here
 * completes the request once and returns, except when the channel takes a next-frame request over.
 * Lengths are compared before a buffer is fetched.
 */
#include "IoControl.h"

#include "DeviceContext.h"
#include "FrameChannel.h"
#include "IddDevice.h"

#include "channel/IddChannel.h"

#include <ntstatus.h>

#include <cstring>

namespace Vonari {

namespace {

// The frame codes and the exact sizes they take; unsubscribing has no buffers to check.
struct FrameCode
{
    ULONG code;
    bool checksSizes;
    size_t input;
    size_t output;
};

constexpr FrameCode kFrameCodes[] = {
    {IOCTL_IDD_SUBSCRIBE_FRAMES, true, sizeof(FrameSubscribeRequest), sizeof(FrameRingInfo)},
    {IOCTL_IDD_NEXT_FRAME, true, sizeof(NextFrameRequest), sizeof(FrameNotice)},
    {IOCTL_IDD_UNSUBSCRIBE_FRAMES, false, 0, 0},
};

// Null is no error: it sends the code on to the control path. A match points into the static
// table, so it outlives the call.
const FrameCode* frameCodeOf(ULONG code)
{
    for (const FrameCode& frame : kFrameCodes)
        if (frame.code == code)
            return &frame;
    return nullptr;
}

// A status, or success with both buffers at hand.
NTSTATUS retrieveBuffers(WDFREQUEST request, size_t inputLength, size_t outputLength,
                         PVOID& input, PVOID& output)
{
    const NTSTATUS status =
        WdfRequestRetrieveInputBuffer(request, inputLength, &input, nullptr);
    if (!NT_SUCCESS(status))
        return status;
    return WdfRequestRetrieveOutputBuffer(request, outputLength, &output, nullptr);
}

void dispatchFrameRequest(FrameChannel& frames, WDFREQUEST request, WDFFILEOBJECT caller,
                          const FrameCode& frame, size_t outputLength, size_t inputLength)
{
    if (!frame.checksSizes) {
        // Whatever lengths came with the request are ignored, and the caller gets success whether
        // or not it had a subscription.
        frames.unsubscribe(caller);
        WdfRequestComplete(request, STATUS_SUCCESS);
        return;
    }
    // The framework's retrieval calls check only a minimum length, so a buffer even one byte too
    // long has to be refused here.
    if (inputLength != frame.input || outputLength != frame.output) {
        WdfRequestComplete(request, STATUS_INFO_LENGTH_MISMATCH);
        return;
    }
    PVOID input = nullptr;
    PVOID output = nullptr;
    NTSTATUS status = retrieveBuffers(request, frame.input, frame.output, input, output);
    if (!NT_SUCCESS(status)) {
        WdfRequestComplete(request, status);
        return;
    }
    // Request and reply share the one system buffer: the request is copied out before the
    // reply is written over it.
    if (frame.code == IOCTL_IDD_SUBSCRIBE_FRAMES) {
        FrameSubscribeRequest subscription;
        std::memcpy(&subscription, input, sizeof subscription);
        FrameRingInfo reply;
        status = frames.subscribe(caller, subscription, reply);
        std::memcpy(output, &reply, sizeof reply);
        WdfRequestCompleteWithInformation(request, status, sizeof(FrameRingInfo));
        return;
    }
    NextFrameRequest next;
    std::memcpy(&next, input, sizeof next);
    bool taken = false;
    status = frames.nextFrame(caller, next, request, taken);
    // Once taken, the request belongs to the channel and may already be completed, so it must not
    // be touched here; completing it again would be a double completion.
    if (!taken)
        WdfRequestComplete(request, status);
}

bool takesModes(ULONG code)
{
    return code == IOCTL_IDD_PLUG_IN || code == IOCTL_IDD_UPDATE_MODES;
}

void dispatchControlRequest(IddDevice& state, WDFREQUEST request, WDFFILEOBJECT caller,
                            size_t outputLength, size_t inputLength, ULONG code)
{
    if (outputLength != sizeof(IddStatusReply)) {
        WdfRequestComplete(request, STATUS_INFO_LENGTH_MISMATCH);
        return;
    }
    // Request and reply share the one system buffer: the modes are copied out before the
    // reply is written over them.
    ModeSetRequest modes{};
    // A bad input is remembered rather than completed at once, so that the caller still gets a
    // reply: a plug-in with a short input skips the switch and returns a zeroed reply with the
    // length mismatch.
    NTSTATUS status = STATUS_SUCCESS;
    if (takesModes(code)) {
        if (inputLength != sizeof(ModeSetRequest)) {
            status = STATUS_INFO_LENGTH_MISMATCH;
        } else {
            PVOID input = nullptr;
            status =
                WdfRequestRetrieveInputBuffer(request, sizeof(ModeSetRequest), &input, nullptr);
            if (NT_SUCCESS(status))
                std::memcpy(&modes, input, sizeof(modes));
        }
    }
    PVOID output = nullptr;
    const NTSTATUS retrieved =
        WdfRequestRetrieveOutputBuffer(request, sizeof(IddStatusReply), &output, nullptr);
    if (!NT_SUCCESS(retrieved)) {
        WdfRequestComplete(request, retrieved);
        return;
    }
    IddStatusReply reply{};
    if (NT_SUCCESS(status)) {
        switch (code) {
        case IOCTL_IDD_PLUG_IN:
            status = state.onPlugIn(caller, modes, reply);
            break;
        case IOCTL_IDD_UPDATE_MODES:
            status = state.onUpdateModes(caller, modes, reply);
            break;
        case IOCTL_IDD_UNPLUG:
            status = state.onUnplug(caller, reply);
            break;
        case IOCTL_IDD_STATUS:
            // The status stays at success, as this query cannot fail.
            state.fillStatus(reply);
            break;
        // Reached only when the output length fits the status reply; an unknown code with no
        // output buffer has already ended as a length mismatch.
        default:
            status = STATUS_INVALID_DEVICE_REQUEST;
            break;
        }
    }
    std::memcpy(output, &reply, sizeof(reply));
    WdfRequestCompleteWithInformation(request, status, sizeof(IddStatusReply));
}

} // namespace

void dispatchIoControl(WDFDEVICE device, WDFREQUEST request, size_t outputLength,
                       size_t inputLength, ULONG code)
{
    IddDevice* state = iddDeviceOf(device);
    if (state == nullptr) {
        WdfRequestComplete(request, STATUS_INVALID_DEVICE_STATE);
        return;
    }
    const WDFFILEOBJECT caller = WdfRequestGetFileObject(request);
    // The file object is the identity by which subscriptions and the monitor's owner are told
    // apart, so a request without one is refused, even a plain status query.
    if (caller == nullptr) {
        WdfRequestComplete(request, STATUS_INVALID_DEVICE_REQUEST);
        return;
    }
    if (const FrameCode* frame = frameCodeOf(code)) {
        dispatchFrameRequest(state->frameChannel(), request, caller, *frame, outputLength,
                             inputLength);
        return;
    }
    dispatchControlRequest(*state, request, caller, outputLength, inputLength, code);
}

} // namespace Vonari
