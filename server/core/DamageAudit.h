#pragma once

#include "base/Image.h"
#include "base/Rect.h"
#include "core/ChangeDetector.h"

#include <cstdint>
#include <vector>

namespace Vonari {

class ClientDamage;
class Encoder;
class UpdateDiagnostics;

// The damage audit's block comparison counts differences up to this per byte as equal.
constexpr uint8_t kAuditTolerance = 2;

// The update writer's diagnostics, run on the session thread once an update has been written.

// Writes the update's stages when its serial is due: the frame as grey levels ("1capture"), the
// encoder's model of the client ("2model") and the rectangles sent ("1sent").
void dumpUpdateStages(const UpdateDiagnostics& diagnostics, const Image& frame,
                      Encoder& encoder, uint32_t serial, const std::vector<Rect>& sent);

// The damage audit's picture of what a session's client holds.
struct DamageAuditModel
{
    Image picture;
    ChangeDetector detector;
};

// With the diagnostics' audit on: logs update serial when something changed on screen since the
// last one that it neither sent, deferred nor copied with damage's first moveCount moves; then
// brings audit's picture of the client up to date with frame.
void auditDamage(UpdateDiagnostics& diagnostics, DamageAuditModel& audit, const Image& frame,
                 const ClientDamage& damage, uint32_t serial, const std::vector<Rect>& sent,
                 const std::vector<Rect>& deferred, int32_t moveCount);

} // namespace Vonari
