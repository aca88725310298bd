// Recording stand-in of the page manager.
#include "render/pagemanager/PM_Recorder.h"

#include <cstring>

#include "render/pagemanager/PM_PageManager.h"

// Calls are kept in order in a fixed table until it is full; the zeroed record needs failAt set to
// -1, since 0 would make the first call fail.
void PM_Recorder_Init(PM_Recorder* recorder) {
    std::memset(recorder, 0, sizeof *recorder);
    recorder->failAt = -1;
}

int32_t PM_Recorder_Add(PM_Recorder* recorder, const char* op, const int64_t* ints, int32_t intCount,
                        const double* doubles, int32_t doubleCount, const void* pointer) {
    if (recorder == nullptr) return 1;
    // Taken before either counter moves, so numbers run on past a full table: with 512 kept and 3
    // dropped this is call 515, and failAt can name it.
    const int32_t number = recorder->count + recorder->dropped;
    if (recorder->count < PM_RECORDER_CALLS) {
        PM_RecordedCall& call = recorder->calls[recorder->count++];
        std::memset(&call, 0, sizeof call);
        call.op = op;
        call.ni = intCount < 8 ? intCount : 8;
        call.nd = doubleCount < 8 ? doubleCount : 8;
        for (int32_t k = 0; k < call.ni; ++k) call.i[k] = ints[k];
        for (int32_t k = 0; k < call.nd; ++k) call.d[k] = doubles[k];
        call.p = pointer;
    } else {
        ++recorder->dropped;
    }
    return number == recorder->failAt ? 1 : 0;
}
