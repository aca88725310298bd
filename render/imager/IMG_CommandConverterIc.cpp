// The clip keeper: a drawn step that restarts the clip would lose the
// chain's mask, so the mask is drawn into the clip again around each restart.
#include <cstring>

#include "render/imager/IMG_CommandConverter.h"
#include "render/imager/IMG_CommandSequence.h"
#include "render/imager/IMG_MemoryContext.h"

namespace {

constexpr const char* kUnit = "..\\..\\..\\..\\Library\\Decomposer\\Imager\\RopReduction\\src\\IMG_CommandConverterIc";

// maskHeld is 1 while next has a saved clip that contains the mask. KeepMask sets it and Finish
// clears it, so the mask is drawn only once between two Finish calls.
struct Ic {
    IMG_CommandConverter base;
    IMG_CommandSequence* maskStep;  // not referenced
    uint8_t maskHeld;
    int32_t colourRole;
};

int32_t Destroy(IMG_CommandConverter* c) {
    IMG_CommandConverter_ReleaseNext(c);
    IMG_Memory_Free(c->imager->memory, c);
    return 0;
}

int32_t KeepMask(Ic* c, IMG_DrawingAttribute* state, IMG_CommandFilter* next) {
    // The mask is already in the saved clip: bring it back, then save it again at once so that the
    // next restart or Finish still finds a saved clip.
    if (c->maskHeld != 0) return next->restoreClip(next) == 0 && next->saveClip(next) == 0 ? 0 : -1;
    IMG_DrawingAttribute copy;
    // The copy must be taken before the mask is emitted, as it is the source for putting the
    // attributes back.
    int32_t result = IMG_DrawingAttribute_InitCopy(&copy, state);
    if (result == 0) result = IMG_CommandSequence_EmitMask(c->maskStep, next, c->colourRole, 0, nullptr);
    // The mask's drawing changed the other attributes: put them back.
    if (result == 0) result = IMG_DrawingAttribute_Replay(&copy, IMG_CLASS_ATTRIBUTE, next);
    IMG_DrawingAttribute_Term(&copy);
    if (result != 0 || next->saveClip(next) != 0) return -1;
    c->maskHeld = 1;
    return 0;
}

int32_t Convert(IMG_CommandConverter* base, IMG_DrawingAttribute* state, IMG_Command* command,
                IMG_CommandFilter* next, uint8_t move) {
    auto* c = reinterpret_cast<Ic*>(base);
    if (command->code == IMG_CMD_SetRectangleClip || command->code == IMG_CMD_ClipPath) {
        // Mode 2 is the one that restarts the clip; the other modes leave the mask in force and go
        // straight to next.
        if (IMG_Command_IntValue(command) != 2) return command->replay(command, next, move);
        if (next->initClip(next) != 0 || KeepMask(c, state, next) != 0) return -1;
        // The restart is done in steps: initClip, then the mask, then this clip replayed as mode 1
        // so that it does not discard the mask just set. Mode 2 is put back even when the replay
        // fails, since the command may be replayed again.
        IMG_Command_SetClipMode(command, 1);
        const int32_t result = command->replay(command, next, 0);
        IMG_Command_SetClipMode(command, 2);
        return result;
    }
    if (command->code == IMG_CMD_InitClip) {
        // The reset has to come first; done after KeepMask it would wipe out the mask.
        if (command->replay(command, next, move) != 0) return -1;
        return KeepMask(c, state, next);
    }
    return IMG_CommandConverter_PassOn(base, state, command, next, move);
}

int32_t Finish(IMG_CommandConverter* base, IMG_CommandFilter* next) {
    auto* c = reinterpret_cast<Ic*>(base);
    // Balances the save left open by KeepMask. If the restore fails, maskHeld stays set and the
    // following converters are not finished.
    if (c->maskHeld != 0) {
        if (next->restoreClip(next) != 0) return -1;
        c->maskHeld = 0;
    }
    return IMG_CommandConverter_FinishNext(base, next);
}

}  // namespace

IMG_CommandConverter* IMG_CommandConverterIc_Create(IMG_Context* imager, IMG_CommandSequence* maskStep,
                                                    int32_t colourRole) {
    auto* c = static_cast<Ic*>(IMG_Memory_Alloc(imager->memory, sizeof(Ic)));
    if (c == nullptr) {
        IMG_Log(imager, "Cannot allocate object %s file = %s line = %d\n", "IMG_CommandConverterIc", kUnit, 77);
        return nullptr;
    }
    std::memset(c, 0, sizeof *c);
    IMG_CommandConverter_Init(&c->base, imager);
    c->base.destroy = Destroy;
    c->base.convert = Convert;
    c->base.finish = Finish;
    // Only the pointer is kept, so the caller must keep the sequence alive for as long as Convert
    // may run.
    c->maskStep = maskStep;
    c->colourRole = colourRole;
    return &c->base;
}
