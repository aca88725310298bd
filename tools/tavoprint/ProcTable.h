// The rendering library's entry points as the graphics driver binds them: the
// library loaded by name and its 59 exports resolved by name, all of which
// must resolve (also those the host never calls).
#pragma once

#include <string>

#include "platform/winload.h"
#include "render/imager/ZB_Exports.h"

struct ProcTable {
    HMODULE module;
#define PROCTABLE_MEMBER(type, member, name) type member;
    ZB_BOUND_EXPORTS(PROCTABLE_MEMBER)
#undef PROCTABLE_MEMBER
};

// Loads `libraryName` with LoadLibraryA and resolves the 59 names. True with
// the table filled; false with nothing loaded, *table cleared and the first
// missing piece named in *error.
bool ProcTable_Bind(const char* libraryName, ProcTable* table, std::string* error);

// Unloads the library of a bound table and clears it; a cleared table is
// left alone.
void ProcTable_Release(ProcTable* table);
