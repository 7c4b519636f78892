#pragma once

#include "core/ClientEncodings.h"
#include "core/RfbCursor.h"
#include "core/RfbInput.h"
#include "core/SendBudget.h"
#include "encoders/ColorEffectSettings.h"

#include <cstdint>

namespace Vonari {

class UpdateDiagnostics;

// What the command line and the environment ask of one client session; the server hands the
// same to each.
struct SessionSettings
{
    bool productProtocol = false; // the product's own client protocol
    bool pushMode = false;        // updates go out without waiting for a request
    bool clipboardSync = false;
    bool cursorPipeline = false; // cursor shapes and positions are sent
    int32_t videoCeilingHz = 90; // network clients only
    // The flow control's queueing delay above the smallest round trip at which it sends less.
    int64_t queueingTargetUs = SendBudget::kDefaultQueueingTargetUs;
    bool damageLog = false; // one line on standard error for each merge of an update's damage
    // The stage dumps and the damage audit, shared by the server's sessions and outliving them;
    // null: none.
    UpdateDiagnostics* diagnostics = nullptr;
    EncodingOverrides encodings{};
    InputSettings input{};
    CursorShapeSettings cursorShapes{};
    ColorEffectSettings colorEffects{};
};

} // namespace Vonari
