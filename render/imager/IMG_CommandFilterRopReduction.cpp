// Raster-operation reduction filter: pass-through, recording and the status
// protocol of the reducer.
#include "render/imager/IMG_CommandFilterRopReduction.h"

#include <cstring>

#include "render/imager/IMG_DrawingAttribute.h"
#include "render/imager/IMG_MemoryContext.h"
#include "render/imager/IMG_RopReducer.h"

namespace {

// Decides, call by call, whether a page's drawing goes straight to the next filter or is held as
// commands by a reducer. SetRopMode opens a recording; the slots set up by InstallSlots then feed
// it through Drawing and Always, while Unsupported first empties it into the next filter. The
// state field steers all of this: 0 passes through, 1 records, and 2 lets the next recordable call
// open a new reducer through Resume. Always also applies each command to a mirror of the drawing
// state, from which every new reducer gets its snapshot. Frequent commands are reused from a small
// table as long as only the table refers to them.
constexpr const char* kUnit = "IMG_CommandFilterRopReduction";

using Rop = IMG_CommandFilterRopReduction;
// The cast holds only while front is the first member of the struct, since the filter pointer
// handed out is the address of front.
Rop* R(IMG_Filter f) { return reinterpret_cast<Rop*>(f); }
IMG_Filter N(IMG_Filter f) { return f->next; }
bool Recording(IMG_Filter f) { return R(f)->state == 1; }
// Kind 0 is logged as R2 and kind 1 as R3. These two codes are ordinary copying, so StartReduction
// turns them down without a log line.
bool PlainCopy(int32_t kind, int32_t code) { return (kind == 0 && code == 13) || (kind == 1 && code == 204); }

// Returns null both when the mode cannot start a chain and when a copy or creation fails; callers
// treat every null as pass-through. The mirror is copied because it goes on changing with later
// calls, while the reducer needs the state as it was at the start.
IMG_RopReducer* StartReduction(IMG_Filter f, int32_t kind, int32_t code) {
    if (IMG_RopReducer_IsCandidateRop(kind, code)) {
        IMG_DrawingAttribute* snapshot = IMG_DrawingAttribute_Copy(R(f)->attribute);
        if (snapshot == nullptr) return nullptr;
        return IMG_RopReducer_Create(f->context, snapshot, f->pageNumber, kind, code);
    }
    // Only a mode that is neither a candidate nor a plain copy is worth a log line, so the usual
    // return to copying stays silent.
    if (!PlainCopy(kind, code))
        IMG_Log(f->context, "%4d:%s %3d Unsupported\n", f->pageNumber, kind == 0 ? "R2" : "R3", code);
    return nullptr;
}

// Acts only in state 2, where the last chain was reduced and no new SetRopMode has come, so the
// stored kind and code still apply. It must run before Always applies the current call to the
// mirror: otherwise the snapshot would already contain that call and the reducer would receive it
// a second time.
void Resume(IMG_Filter f) {
    Rop* r = R(f);
    if (r->state != 2) return;
    r->reducer = StartReduction(f, r->ropKind, r->ropCode);
    // Without a reducer the state falls to 0, and later calls do not try again until the next
    // SetRopMode.
    r->state = r->reducer != nullptr ? 1 : 0;
}

// Ends the reducer after a status other than still recording.
int32_t EndReducer(Rop* r, int32_t status) {
    // The pointer and the state are reset even if the destroy fails, so that no later call can
    // reach the old reducer. The status only picks the next state: IMG_ROP_REDUCED gives 2,
    // anything else 0.
    const int32_t result = IMG_RopReducer_Destroy(r->reducer);
    r->reducer = nullptr;
    r->state = status == IMG_ROP_REDUCED ? 2 : 0;
    return result == 0 ? 0 : -1;
}

// A reducer that failed cannot be trusted with more: it goes, and the call fails.
int32_t Failed(Rop* r) {
    // The result is not looked at because the caller gets -1 in any case.
    IMG_RopReducer_Destroy(r->reducer);
    r->reducer = nullptr;
    r->state = 0;
    return -1;
}

// Passes the command on together with the caller's reference; nothing here touches it after
// AddCommand. The next filter goes along because the reducer may have to draw or replay into it
// during this very call. A status other than recording means that the reducer is done and must be
// ended before the next call.
int32_t Hand(IMG_Filter f, IMG_Command* command) {
    int32_t status = IMG_ROP_RECORDING;
    if (IMG_RopReducer_AddCommand(R(f)->reducer, command, N(f), &status) != 0) return Failed(R(f));
    return status == IMG_ROP_RECORDING ? 0 : EndReducer(R(f), status);
}

// Recordable drawing: a made command is recorded; otherwise the call goes on.
template <class Make, class Pass>
int32_t Drawing(IMG_Filter f, Make make, Pass pass) {
    // After a reduction this may switch the filter back to recording, so it has to precede the
    // test below.
    Resume(f);
    if (Recording(f)) {
        if (IMG_Command* command = make()) return Hand(f, command);
        // No command could be made, so this call has to go on as it is. What was recorded came
        // earlier and must reach the next filter first, or the drawing order would change.
        if (IMG_CommandFilter_FlushAll(f) != 0) return -1;
    }
    return pass();
}

// Always-command: the mirror learns every call; recorded or replayed at once.
template <class Pass>
int32_t Always(IMG_Filter f, IMG_Command* command, Pass pass) {
    // The mirror comes first, so that it agrees with the call whether the command is then recorded
    // or replayed. If it cannot take the command, the call fails and nothing is passed on.
    if (command != nullptr && IMG_DrawingAttribute_Apply(R(f)->attribute, command) != 0) {
        IMG_Command_Release(command);
        return -1;
    }
    if (Recording(f)) {
        // The caller's reference moves on with the command here; the replay branch below has to
        // release it itself.
        if (command != nullptr) return Hand(f, command);
        if (IMG_CommandFilter_FlushAll(f) != 0) return -1;
        return pass();
    }
    if (command == nullptr) return pass();
    // The command is replayed into the next filter in place of calling pass, so pass runs only
    // when there is no command. Slots may rely on that when they have already given up their
    // arguments.
    const int32_t replayed = command->replay(command, N(f), 0);
    // Released even when the replay failed; either failure makes the call fail.
    const int32_t released = IMG_Command_Release(command);
    return replayed == 0 && released == 0 ? 0 : -1;
}

// Path after path (a glyph outline each) brings the same few commands: the
// path kinds, a colour, a draw mode. The filter keeps the last ones it made
// and hands one out again, its payload set anew, while nobody else holds it,
// so that nothing could tell it from a new one. The mirror holds what is in
// force (the last DrawPath, a fill and a stroke colour), so some kinds keep
// more than one; a new one takes an empty place or the first.
enum KeptKind {
    KEPT_INIT,
    KEPT_MOVE,
    KEPT_LINE,
    KEPT_BEZIER,
    KEPT_CLOSE,
    KEPT_DRAW,                    // two
    KEPT_COLOUR = KEPT_DRAW + 2,  // three
    KEPT_MODE = KEPT_COLOUR + 3,  // two
    KEPT_COUNT = KEPT_MODE + 2
};
// The kinds take places 0 to 4 singly, then 5 and 6 for draw, 7 to 9 for colours and 10 and 11 for
// modes: 12 in all, the length of kept. A new kind needs the array in the header enlarged too.
static_assert(KEPT_COUNT == sizeof(IMG_CommandFilterRopReduction::kept) / sizeof(IMG_Command*));
constexpr uint32_t kKeptPoints = 64;  // longer point lists are not kept

// Looks through count places from first for a command that only the table refers to. A count of
// one reference is the table's own; a command also held by the mirror or a reducer has more and
// must not be altered.
IMG_Command* Kept(IMG_Filter f, int first, int count = 1) {
    for (int k = first; k < first + count; ++k) {
        IMG_Command* c = R(f)->kept[k];
        if (c != nullptr && c->references == 1) {
            // This second reference is the caller's, to be handed on or released like that of a
            // new command.
            ++c->references;
            return c;
        }
    }
    return nullptr;
}

// Puts a new command into the first empty place of its kind and returns it unchanged. With all
// places taken, the first is overwritten: for colours at 7 to 9, that is 7. A null command leaves
// the table as it was, so a failed creation does not cost a kept one.
IMG_Command* Keep(IMG_Filter f, int first, IMG_Command* made, int count = 1) {
    int slot = first;
    for (int k = first; k < first + count; ++k)
        if (R(f)->kept[k] == nullptr) {
            slot = k;
            break;
        }
    if (made != nullptr) IMG_Command_Assign(&R(f)->kept[slot], made);
    return made;
}

// A kept command with its payload set anew by set(command), else a new one
// from make(), kept.
template <class Set, class Make>
IMG_Command* Reuse(IMG_Filter f, int first, int count, Set set, Make make) {
    // From here on the caller treats a reused and a new command alike, each with one reference to
    // give away.
    IMG_Command* c = Kept(f, first, count);
    if (c == nullptr) return Keep(f, first, make(), count);
    set(c);
    return c;
}

// Points the path slots only lend (`points` of them at p): a kept command of
// the kind refilled with them, else a new one made by create(copy) on a copy
// of its own, kept when short.
template <class Refill, class Create, class Pass>
int32_t LentPoints(IMG_Filter s, int kind, const char* name, const IMG_Point* p, uint32_t points, Refill refill,
                   Create create, Pass pass) {
    // The cheap way: no allocation here when the kept command of this kind is free and accepts the
    // new points.
    if (IMG_Command* kept = Kept(s, kind)) {
        if (refill(kept) == 0) return Always(s, kept, pass);
        // Gives back the reference added by Kept; the command stays in the table until a new one
        // replaces it.
        IMG_Command_Release(kept);
    }
    // Eight bytes a point. The largest call is a bezier path of 65535 segments: 196605 points, or
    // 1572840 bytes, which fits easily in 32 bits.
    const uint32_t bytes = 8u * points;
    // An empty list still asks for one byte, so that a null result can only mean that the
    // allocation failed.
    void* copy = IMG_Memory_Alloc(s->context->memory, bytes == 0 ? 1 : bytes);
    if (copy == nullptr) {
        if (Recording(s)) IMG_Log(s->context, "%4d:%s no memory\n", s->pageNumber, name);
        // Without a copy there is nothing to record, and the lent points may be gone once this
        // call returns. So the recording is emptied first and the call itself goes on with the
        // original points.
        if (IMG_CommandFilter_FlushAll(s) != 0) return -1;
        return pass();
    }
    if (bytes > 0) std::memcpy(copy, p, bytes);
    IMG_Command* command = create(static_cast<IMG_Point*>(copy));
    // A created command owns the copy; if creation failed, it still belongs to this function.
    if (command == nullptr) IMG_Memory_Free(s->context->memory, copy);
    // The limit counts points, not segments: a bezier path of 21 segments has 63 points and is
    // kept, one of 22 has 66 and is not. This keeps a single long path from holding its memory
    // until the filter is destroyed.
    if (points <= kKeptPoints) Keep(s, kind, command);
    return Always(s, command, pass);
}

// The same for commands without a payload.
IMG_Command* Bare(IMG_Filter f, int first, int count, IMG_Command* (*create)(IMG_Context*)) {
    // There is no payload to renew, so the set step is empty and a free kept command is used as it
    // is.
    return Reuse(f, first, count, [](IMG_Command*) {}, [&] { return create(f->context); });
}

// Gives up a recording: Cancel sends what is held into the next filter, then the reducer is ended.
// The state is 0 afterwards, so calls pass through until the next SetRopMode.
int32_t OwnFlush(IMG_Filter f) {
    Rop* r = R(f);
    // A chain that was just reduced holds nothing to replay; dropping to 0 only stops Resume from
    // opening a new reducer.
    if (r->state == 2) r->state = 0;
    if (r->state != 1) return 0;
    if (IMG_RopReducer_Cancel(r->reducer, N(f)) != 0) return Failed(r);
    return EndReducer(r, IMG_ROP_CANCELLED);
}

// For calls that have no command form. It only clears the way: the slot itself forwards the call,
// and must do so after this has succeeded, so that earlier drawing stays in front. The log line
// appears only when a recording is really lost.
int32_t Unsupported(IMG_Filter f, const char* name) {
    if (Recording(f)) IMG_Log(f->context, "%4d:%s unsupported\n", f->pageNumber, name);
    return OwnFlush(f);
}

// Takes down the reducer first, then the mirror and the table, each of which may hold references
// to the same commands. The commands must go before the filter, whose context they were made with.
int32_t Destroy(IMG_Filter f) {
    Rop* r = R(f);
    int32_t result = 0;
    if (r->reducer != nullptr && IMG_RopReducer_Destroy(r->reducer) != 0) result = -1;
    r->reducer = nullptr;
    if (result == 0 && r->attribute != nullptr && IMG_DrawingAttribute_Destroy(r->attribute) != 0) result = -1;
    r->attribute = nullptr;
    for (IMG_Command*& c : r->kept) {
        if (IMG_Command_Release(c) != 0) result = -1;
        c = nullptr;
    }
    IMG_CommandFilter_DestroyNext(f);
    // The filter's own block goes last, because the context is still read from it here.
    IMG_Memory_Free(f->context->memory, f);
    return result;
}

// The page's end closes any chain: Finish puts out what the reducer still holds before the next
// filter hears of showPage. A failure in either step keeps showPage from being sent.
int32_t ShowPage(IMG_Filter f) {
    Rop* r = R(f);
    if (r->state == 1) {
        const int32_t finished = IMG_RopReducer_Finish(r->reducer, N(f));
        // Runs even if Finish failed, so that the reducer is gone either way. Passing
        // IMG_ROP_CANCELLED makes the state 0, not 2.
        const int32_t ended = EndReducer(r, IMG_ROP_CANCELLED);
        if (finished != 0 || ended != 0) return -1;
    }
    // Also clears state 2, so that a reduction on this page does not start a recording on the next
    // one.
    r->state = 0;
    return N(f)->showPage(N(f));
}

// The only place where a recording starts from pass-through. A running reducer is asked first,
// since the new mode may be the next step of its chain; if it is done, the same mode may open a
// new chain at once.
int32_t SetRopMode(IMG_Filter f, uint32_t kind, uint32_t code) {
    Rop* r = R(f);
    const int32_t k = static_cast<int32_t>(kind), c = static_cast<int32_t>(code);
    // Stored whatever happens next, because Resume starts again from these values after a
    // reduction.
    r->ropKind = k;
    r->ropCode = c;
    bool justReduced = r->state == 2;
    if (r->state == 1) {
        int32_t status = IMG_ROP_RECORDING;
        if (IMG_RopReducer_SetRopMode(r->reducer, k, c, N(f), &status) != 0) return Failed(r);
        // The mode has become part of the recorded chain and must not reach the next filter now.
        if (status == IMG_ROP_RECORDING) return 0;
        justReduced = status == IMG_ROP_REDUCED;
        // The state is left at 0 rather than 2, since the restart is tried right below instead of
        // by a later Resume. What the reducer reported is kept in justReduced.
        if (EndReducer(r, IMG_ROP_CANCELLED) != 0) return -1;
    }
    r->reducer = StartReduction(f, k, c);
    if (r->reducer == nullptr) {
        r->state = 0;
        // Not recordable, or no reducer could be made: the next filter has to know the mode for
        // the drawing that now passes through to it.
        return N(f)->setRopMode(N(f), kind, code);
    }
    if (!justReduced && r->attribute->currentPath != nullptr) {
        // The open path stays in the snapshot and is replayed with the starting state.
        IMG_Log(f->context, "StartRopReduction currentPath != NULL\n");
        // The next filter received the open path while calls were passing through. It is told to
        // start an empty one, because the replayed starting state brings the same path again and
        // its points would otherwise be there twice.
        if (N(f)->initPath(N(f)) != 0) return -1;
    }
    r->state = 1;
    return 0;
}

IMG_Context* Ctx(IMG_Filter f) { return f->context; }

// The slots fall into four groups: plain forwards, Drawing for calls that only paint, Unsupported
// for calls without a command, and Always for path, clip and attribute calls. A new slot that
// changes state kept in the mirror belongs in the last group, with Resume first. The lambdas
// capture nothing, as they must to become plain function pointers.
void InstallSlots(IMG_CommandFilter* f) {
    f->destroy = Destroy;
    f->flush = OwnFlush;
    f->showPage = ShowPage;
    // This slot and the next two go straight on in every state: they neither end a recording nor
    // touch the mirror.
    f->endPage = [](IMG_Filter s) { return N(s)->endPage(N(s)); };
    f->setColorParameter = [](IMG_Filter s, CST_ColorObject* p) { return N(s)->setColorParameter(N(s), p); };
    f->setLogFont = [](IMG_Filter s, IMG_FontRecord* font) { return N(s)->setLogFont(N(s), font); };

    f->drawLine = [](IMG_Filter s, uint16_t n, IMG_Point* p) {
        return Drawing(
            s, [&] { return IMG_Command_DrawLine_Create(Ctx(s), n, p); }, [&] { return N(s)->drawLine(N(s), n, p); });
    };
    f->drawScanline = [](IMG_Filter s, uint16_t n, IMG_Point* p, uint16_t* w) {
        return Drawing(
            s, [&] { return IMG_Command_DrawScanline_Create(Ctx(s), n, p, w); },
            [&] { return N(s)->drawScanline(N(s), n, p, w); });
    };
    f->drawRectangle = [](IMG_Filter s, IMG_Point a, IMG_Point b, uint8_t flag) {
        return Drawing(
            s, [&] { return IMG_Command_DrawRectangle_Create(Ctx(s), a, b, flag); },
            [&] { return N(s)->drawRectangle(N(s), a, b, flag); });
    };
    f->drawRectangleSet = [](IMG_Filter s, uint16_t nr, uint16_t blocks, float top, uint16_t* rows, uint16_t* per,
                             float* h, float* x, float* w, uint8_t owns) {
        return Drawing(
            s,
            [&] { return IMG_Command_DrawRectangleSet_Create(Ctx(s), nr, blocks, top, rows, per, h, x, w, owns); },
            [&] { return N(s)->drawRectangleSet(N(s), nr, blocks, top, rows, per, h, x, w, owns); });
    };
    // The last argument of the ellipse, circle, bezier and round rectangle creators tells drawing
    // (1) from adding to the path (0); the path slots below call the same creators with 0.
    f->drawEllipse = [](IMG_Filter s, IMG_Point c, float rx, float ry, float a0, float a1, int32_t k) {
        return Drawing(
            s, [&] { return IMG_Command_Ellipse_Create(Ctx(s), c, rx, ry, a0, a1, k, 1); },
            [&] { return N(s)->drawEllipse(N(s), c, rx, ry, a0, a1, k); });
    };
    f->drawCircle = [](IMG_Filter s, IMG_Point c, float r, float a0, float a1, int32_t k) {
        return Drawing(
            s, [&] { return IMG_Command_Circle_Create(Ctx(s), c, r, a0, a1, k, 1); },
            [&] { return N(s)->drawCircle(N(s), c, r, a0, a1, k); });
    };
    f->drawBezier = [](IMG_Filter s, IMG_Point start, IMG_Point* p, uint16_t n) {
        return Drawing(
            s, [&] { return IMG_Command_Bezier_Create(Ctx(s), &start, p, n, 1); },
            [&] { return N(s)->drawBezier(N(s), start, p, n); });
    };
    f->drawRoundRectangle = [](IMG_Filter s, IMG_Point a, IMG_Point b, float rx, float ry) {
        return Drawing(
            s, [&] { return IMG_Command_RoundRectangle_Create(Ctx(s), a, b, rx, ry, 1); },
            [&] { return N(s)->drawRoundRectangle(N(s), a, b, rx, ry); });
    };
    f->drawImage = [](IMG_Filter s, IMG_ImageRecord* r, const uint8_t* m, const uint8_t* pal, const uint8_t* px,
                      const char* path) {
        // Only an image without a mask and without a path can be recorded, which is why the
        // command below is made with a null mask.
        if (m != nullptr || path != nullptr) {
            if (Unsupported(s, "DrawImage") != 0) return -1;
            return N(s)->drawImage(N(s), r, m, pal, px, path);
        }
        return Drawing(
            s,
            [&] {
                return IMG_Command_DrawImage_Create(Ctx(s), r, nullptr, const_cast<uint8_t*>(pal),
                                                    const_cast<uint8_t*>(px), 0);
            },
            [&] { return N(s)->drawImage(N(s), r, m, pal, px, path); });
    };

    // From here to endFixedTag each slot clears the way through Unsupported and then forwards its
    // arguments untouched. If clearing fails, the call is not forwarded and returns -1.
    f->drawImageMask = [](IMG_Filter s, IMG_ImageMaskRecord* r, const uint8_t* d) {
        return Unsupported(s, "DrawImageMask") != 0 ? -1 : N(s)->drawImageMask(N(s), r, d);
    };
    f->drawFont = [](IMG_Filter s, IMG_Point p, const uint8_t* g) {
        return Unsupported(s, "DrawFont") != 0 ? -1 : N(s)->drawFont(N(s), p, g);
    };
    f->drawCodeFont = [](IMG_Filter s, double p[2], const IMG_TextString* t, uint32_t flags, const double rect[4]) {
        return Unsupported(s, "DrawCodeFont") != 0 ? -1 : N(s)->drawCodeFont(N(s), p, t, flags, rect);
    };
    f->drawDataFont = [](IMG_Filter s, double p[2], const IMG_GlyphRef* g) {
        return Unsupported(s, "DrawDataFont") != 0 ? -1 : N(s)->drawDataFont(N(s), p, g);
    };
    f->startFontRegister = [](IMG_Filter s) {
        return Unsupported(s, "StartFontRegister") != 0 ? -1 : N(s)->startFontRegister(N(s));
    };
    f->endFontRegister = [](IMG_Filter s) {
        return Unsupported(s, "EndFontRegister") != 0 ? -1 : N(s)->endFontRegister(N(s));
    };
    f->getFontRegister = [](IMG_Filter s, RND_FontRegisterRecord** first, int32_t* count) {
        return Unsupported(s, "GetFontRegister") != 0 ? -1 : N(s)->getFontRegister(N(s), first, count);
    };
    f->setClipRegion = [](IMG_Filter s, uint32_t mode, uint16_t n, const float* v) {
        return Unsupported(s, "SetClipRegion") != 0 ? -1 : N(s)->setClipRegion(N(s), mode, n, v);
    };
    f->offsetClip = [](IMG_Filter s, float dx, float dy) {
        return Unsupported(s, "OffsetClip") != 0 ? -1 : N(s)->offsetClip(N(s), dx, dy);
    };
    f->saveClip = [](IMG_Filter s) { return Unsupported(s, "SaveClip") != 0 ? -1 : N(s)->saveClip(N(s)); };
    f->restoreClip = [](IMG_Filter s) { return Unsupported(s, "RestoreClip") != 0 ? -1 : N(s)->restoreClip(N(s)); };
    f->startClip = [](IMG_Filter s) { return Unsupported(s, "StartClip") != 0 ? -1 : N(s)->startClip(N(s)); };
    f->endClip = [](IMG_Filter s) { return Unsupported(s, "EndClip") != 0 ? -1 : N(s)->endClip(N(s)); };
    f->setGraphicMode = [](IMG_Filter s, uint8_t fill, uint8_t line) {
        return Unsupported(s, "SetGraphicMode") != 0 ? -1 : N(s)->setGraphicMode(N(s), fill, line);
    };
    f->adjustStroke = [](IMG_Filter s, uint8_t flag) {
        return Unsupported(s, "AdjustStroke") != 0 ? -1 : N(s)->adjustStroke(N(s), flag);
    };
    f->startFixedTag = [](IMG_Filter s, uint32_t tag) {
        return Unsupported(s, "StartFixedTag") != 0 ? -1 : N(s)->startFixedTag(N(s), tag);
    };
    f->endFixedTag = [](IMG_Filter s) { return Unsupported(s, "EndFixedTag") != 0 ? -1 : N(s)->endFixedTag(N(s)); };

    // Resume stands as a statement of its own in all these slots, so that the snapshot is taken
    // before the command is made and applied to the mirror.
    f->initPath = [](IMG_Filter s) {
        Resume(s);
        return Always(s, Bare(s, KEPT_INIT, 1, IMG_Command_InitPath_Create), [&] { return N(s)->initPath(N(s)); });
    };
    f->movePoint = [](IMG_Filter s, IMG_Point p) {
        Resume(s);
        IMG_Command* command = Reuse(
            s, KEPT_MOVE, 1, [&](IMG_Command* c) { IMG_Command_MovePoint_Set(c, p); },
            [&] { return IMG_Command_MovePoint_Create(Ctx(s), p); });
        return Always(s, command, [&] { return N(s)->movePoint(N(s), p); });
    };
    // Rectangles and the other closed shapes get a new command each time; the table has no place
    // for their kinds.
    f->addRectanglePath = [](IMG_Filter s, IMG_Point p) {
        Resume(s);
        return Always(s, IMG_Command_AddRectanglePath_Create(Ctx(s), p),
                      [&] { return N(s)->addRectanglePath(N(s), p); });
    };
    f->addLinePath = [](IMG_Filter s, const IMG_Point* p, uint16_t n) {
        Resume(s);
        return LentPoints(
            s, KEPT_LINE, "AddLinePath", p, n, [&](IMG_Command* c) { return IMG_Command_AddLinePath_Refill(c, n, p); },
            [&](IMG_Point* copy) { return IMG_Command_AddLinePath_Create(Ctx(s), n, copy); },
            [&] { return N(s)->addLinePath(N(s), p, n); });
    };
    f->addEllipsePath = [](IMG_Filter s, IMG_Point c, float rx, float ry, float a0, float a1, int32_t k) {
        Resume(s);
        return Always(s, IMG_Command_Ellipse_Create(Ctx(s), c, rx, ry, a0, a1, k, 0),
                      [&] { return N(s)->addEllipsePath(N(s), c, rx, ry, a0, a1, k); });
    };
    f->addCirclePath = [](IMG_Filter s, IMG_Point c, float r, float a0, float a1, int32_t k) {
        Resume(s);
        return Always(s, IMG_Command_Circle_Create(Ctx(s), c, r, a0, a1, k, 0),
                      [&] { return N(s)->addCirclePath(N(s), c, r, a0, a1, k); });
    };
    // Each segment brings three points, so n segments lend 3 * n of them; the start is the path's
    // current point and is passed as null.
    f->addBezierPath = [](IMG_Filter s, const IMG_Point* p, uint16_t n) {
        Resume(s);
        return LentPoints(
            s, KEPT_BEZIER, "AddBezierPath", p, 3u * n,
            [&](IMG_Command* c) { return IMG_Command_BezierPath_Refill(c, n, p); },
            [&](IMG_Point* copy) { return IMG_Command_Bezier_Create(Ctx(s), nullptr, copy, n, 0); },
            [&] { return N(s)->addBezierPath(N(s), p, n); });
    };
    f->addRoundRectanglePath = [](IMG_Filter s, IMG_Point a, IMG_Point b, float rx, float ry) {
        Resume(s);
        return Always(s, IMG_Command_RoundRectangle_Create(Ctx(s), a, b, rx, ry, 0),
                      [&] { return N(s)->addRoundRectanglePath(N(s), a, b, rx, ry); });
    };
    f->closePath = [](IMG_Filter s) {
        Resume(s);
        return Always(s, Bare(s, KEPT_CLOSE, 1, IMG_Command_ClosePath_Create), [&] { return N(s)->closePath(N(s)); });
    };
    // Two places, because the mirror goes on holding the last DrawPath: the next call finds that
    // one in use and takes the other.
    f->drawPath = [](IMG_Filter s) {
        Resume(s);
        return Always(s, Bare(s, KEPT_DRAW, 2, IMG_Command_DrawPath_Create), [&] { return N(s)->drawPath(N(s)); });
    };
    f->initClip = [](IMG_Filter s) {
        Resume(s);
        return Always(s, IMG_Command_InitClip_Create(Ctx(s)), [&] { return N(s)->initClip(N(s)); });
    };
    f->setRectangleClip = [](IMG_Filter s, uint32_t mode, IMG_Point a, IMG_Point b) {
        Resume(s);
        return Always(s, IMG_Command_SetRectangleClip_Create(Ctx(s), static_cast<int32_t>(mode), a, b),
                      [&] { return N(s)->setRectangleClip(N(s), mode, a, b); });
    };
    f->clipPath = [](IMG_Filter s, uint32_t mode) {
        Resume(s);
        return Always(s, IMG_Command_ClipPath_Create(Ctx(s), static_cast<int32_t>(mode)),
                      [&] { return N(s)->clipPath(N(s), mode); });
    };
    // The mirror can hold a fill and a stroke colour at once, which would block two places; the
    // third leaves room for the next colour.
    f->setSolidColor = [](IMG_Filter s, uint32_t t, int32_t space, const uint8_t c[3]) {
        Resume(s);
        const auto type = static_cast<int32_t>(t);
        IMG_Command* command = Reuse(
            s, KEPT_COLOUR, 3, [&](IMG_Command* k) { IMG_Command_SetSolidColor_Set(k, type, space, c); },
            [&] { return IMG_Command_SetSolidColor_Create(Ctx(s), type, space, c); });
        return Always(s, command, [&] { return N(s)->setSolidColor(N(s), t, space, c); });
    };
    f->setHatchPattern = [](IMG_Filter s, uint32_t t, IMG_HatchRecord* r) {
        Resume(s);
        return Always(s, IMG_Command_SetHatchPattern_Create(Ctx(s), static_cast<int32_t>(t), r),
                      [&] { return N(s)->setHatchPattern(N(s), t, r); });
    };
    // The record's ownsData flag goes along with the data, so the command knows whether the buffer
    // is its own to free.
    f->setMaskPattern = [](IMG_Filter s, uint32_t t, IMG_MaskPatternRecord* r, const uint8_t* d) {
        Resume(s);
        return Always(s,
                      IMG_Command_SetMaskPattern_Create(Ctx(s), static_cast<int32_t>(t), r, const_cast<uint8_t*>(d),
                                                        r->ownsData),
                      [&] { return N(s)->setMaskPattern(N(s), t, r, d); });
    };
    f->setRasterPattern = [](IMG_Filter s, uint32_t t, IMG_RasterPatternRecord* r, const uint8_t* d) {
        Resume(s);
        IMG_Command* command = IMG_Command_SetRasterPattern_Create(Ctx(s), static_cast<int32_t>(t), r, d);
        // The command keeps a copy: data handed to this slot is given back here.
        if (command != nullptr && r->ownsData != 0 && d != nullptr)
            IMG_Memory_Free(s->context->memory, const_cast<uint8_t*>(d));
        // With a command made, Always does not run pass, so the data freed above is not read
        // again. Without one, nothing was freed and pass hands the data on intact.
        return Always(s, command, [&] { return N(s)->setRasterPattern(N(s), t, r, d); });
    };
    f->setDrawMode = [](IMG_Filter s, uint32_t v) {
        Resume(s);
        IMG_Command* command = Reuse(
            s, KEPT_MODE, 2, [&](IMG_Command* c) { IMG_Command_SetIntValue(c, static_cast<int32_t>(v)); },
            [&] { return IMG_Command_SetDrawMode_Create(Ctx(s), static_cast<int32_t>(v)); });
        return Always(s, command, [&] { return N(s)->setDrawMode(N(s), v); });
    };
    // The mode bypasses Always and the mirror: it is kept in ropKind and ropCode and given to each
    // reducer separately from the snapshot.
    f->setRopMode = SetRopMode;
    f->setFillRule = [](IMG_Filter s, uint32_t v) {
        Resume(s);
        return Always(s, IMG_Command_SetFillRule_Create(Ctx(s), static_cast<int32_t>(v)),
                      [&] { return N(s)->setFillRule(N(s), v); });
    };
    f->setStrokeWidth = [](IMG_Filter s, float v) {
        Resume(s);
        return Always(s, IMG_Command_SetStrokeWidth_Create(Ctx(s), v), [&] { return N(s)->setStrokeWidth(N(s), v); });
    };
    f->setCapStyle = [](IMG_Filter s, uint32_t v) {
        Resume(s);
        return Always(s, IMG_Command_SetCapStyle_Create(Ctx(s), static_cast<int32_t>(v)),
                      [&] { return N(s)->setCapStyle(N(s), v); });
    };
    f->setJoinStyle = [](IMG_Filter s, uint32_t v) {
        Resume(s);
        return Always(s, IMG_Command_SetJoinStyle_Create(Ctx(s), static_cast<int32_t>(v)),
                      [&] { return N(s)->setJoinStyle(N(s), v); });
    };
    f->setMiterLimit = [](IMG_Filter s, float v) {
        Resume(s);
        return Always(s, IMG_Command_SetMiterLimit_Create(Ctx(s), v), [&] { return N(s)->setMiterLimit(N(s), v); });
    };
    f->setLineStyle = [](IMG_Filter s, uint32_t style, float unit, uint16_t n, float* d) {
        Resume(s);
        return Always(s, IMG_Command_SetLineStyle_Create(Ctx(s), static_cast<int32_t>(style), unit, n, d),
                      [&] { return N(s)->setLineStyle(N(s), style, unit, n, d); });
    };
    f->setMatrix = [](IMG_Filter s, const IMG_Matrix* m) {
        Resume(s);
        return Always(s, IMG_Command_SetMatrix_Create(Ctx(s), m), [&] { return N(s)->setMatrix(N(s), m); });
    };
}

// Builds the state a page starts with, so that a reducer can be given a full snapshot before any
// attribute call has come.
IMG_DrawingAttribute* DefaultMirror(IMG_Context* c) {
    const uint8_t black[3] = {0, 0, 0};
    const IMG_Matrix identity{1, 0, 0, 1, 0, 0};
    // The order is that of the parameters of IMG_DrawingAttribute_Create below, which takes them
    // by position. The two colours differ only in their target, 0 and 1.
    IMG_Command* made[10] = {
        IMG_Command_SetFillRule_Create(c, 0),          IMG_Command_SetDrawMode_Create(c, 1),
        IMG_Command_SetSolidColor_Create(c, 0, 0, black), IMG_Command_SetSolidColor_Create(c, 1, 0, black),
        IMG_Command_SetCapStyle_Create(c, 0),          IMG_Command_SetJoinStyle_Create(c, 0),
        IMG_Command_SetMiterLimit_Create(c, 0.0f),     IMG_Command_SetStrokeWidth_Create(c, 0.0f),
        IMG_Command_SetLineStyle_Create(c, 0, 0.0f, 0, nullptr), IMG_Command_SetMatrix_Create(c, &identity),
    };
    // All ten are needed: if one is missing, the others are released and there is no mirror.
    for (IMG_Command* command : made)
        if (command == nullptr) {
            for (IMG_Command* other : made) IMG_Command_Release(other);
            return nullptr;
        }
    return IMG_DrawingAttribute_Create(c, made[0], made[1], made[2], made[3], made[4], made[5], made[6], made[7],
                                       made[8], made[9]);
}

}  // namespace

IMG_CommandFilter* IMG_CommandFilterRopReduction_Create(IMG_Context* context, int32_t pageCount,
                                                        IMG_CommandFilter* next) {
    auto* r = static_cast<Rop*>(IMG_Memory_Alloc(context->memory, sizeof(Rop)));
    if (r == nullptr) {
        IMG_Log(context, "Cannot allocate object %s file = %s line = %d\n", kUnit, kUnit, __LINE__);
        return nullptr;
    }
    // Zero is the right start for the rest: state 0 is pass-through, and there is no reducer and
    // no kept command yet.
    std::memset(r, 0, sizeof *r);
    IMG_CommandFilter_Init(&r->front, context, pageCount, next);
    InstallSlots(&r->front);
    r->ropKind = 0;
    // Kind 0 with code 13 is a plain copy, so the filter starts out as if ordinary copying had
    // been set.
    r->ropCode = 13;
    r->attribute = DefaultMirror(context);
    if (r->attribute == nullptr) {
        IMG_Memory_Free(context->memory, r);
        return nullptr;
    }
    // The same address as the block itself, which lets Destroy free it through the filter pointer.
    return &r->front;
}
