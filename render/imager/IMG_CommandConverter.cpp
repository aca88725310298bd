// Converter base and chain.
#include "render/imager/IMG_CommandConverter.h"

namespace {
// Links converters into a counted chain and sends commands down it. Feed updates the drawing state
// and calls convert, a converter hands its output on with PassOn, and past the last link the
// command replays into the filter. Init leaves destroy and convert null, so a creator must set
// both before the last Release or the first Feed.
int32_t NoFinish(IMG_CommandConverter*, IMG_CommandFilter*) { return 0; }
}  // namespace

int32_t IMG_CommandConverter_Init(IMG_CommandConverter* c, IMG_Context* imager) {
    c->finish = NoFinish;
    c->destroy = nullptr;
    c->convert = nullptr;
    c->imager = imager;
    c->next = nullptr;
    c->references = 1;
    return 0;
}

int32_t IMG_CommandConverter_Release(IMG_CommandConverter* c) {
    if (c == nullptr) return 0;
    if (c->references-- != 1) return 0;
    return c->destroy(c) == 0 ? 0 : -1;
}

int32_t IMG_CommandConverter_SetNext(IMG_CommandConverter** holder, IMG_CommandConverter* c) {
    if (*holder == c) return 0;
    if (IMG_CommandConverter_Release(*holder) != 0) return -1;
    if (c != nullptr) ++c->references;
    *holder = c;
    return 0;
}

// c must not be in the chain already: appending the tail again would make it its own next, and
// later walks would not end.
int32_t IMG_CommandConverter_Append(IMG_CommandConverter* head, IMG_CommandConverter* c) {
    while (head->next != nullptr) head = head->next;
    return IMG_CommandConverter_SetNext(&head->next, c);
}

int32_t IMG_CommandConverter_ReleaseNext(IMG_CommandConverter* c) {
    const int32_t result = IMG_CommandConverter_Release(c->next);
    c->next = nullptr;
    return result;
}

int32_t IMG_CommandConverter_Feed(IMG_CommandConverter* c, IMG_DrawingAttribute* state, IMG_Command* command,
                                  IMG_CommandFilter* next, uint8_t move) {
    if ((command->commandClass & (IMG_CLASS_COLOR | IMG_CLASS_ATTRIBUTE)) != 0 &&
        IMG_DrawingAttribute_Apply(state, command) != 0)
        return -1;
    return c->convert(c, state, command, next, move);
}

int32_t IMG_CommandConverter_PassOn(IMG_CommandConverter* c, IMG_DrawingAttribute* state, IMG_Command* command,
                                    IMG_CommandFilter* next, uint8_t move) {
    // Going through Feed applies a rewritten colour or attribute command to state before the next
    // converter sees it.
    if (c->next != nullptr) return IMG_CommandConverter_Feed(c->next, state, command, next, move);
    return command->replay(command, next, move);
}

int32_t IMG_CommandConverter_FinishNext(IMG_CommandConverter* c, IMG_CommandFilter* next) {
    return c->next != nullptr ? c->next->finish(c->next, next) : 0;
}
