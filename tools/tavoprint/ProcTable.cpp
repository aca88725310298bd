/*
 * Fills a table of function pointers from a library loaded at run time; one macro list declares
 * the slots and drives the lookups, so the two stay in step.
 */
#include "tools/tavoprint/ProcTable.h"

#include <type_traits>

#include "platform/winerror.h"

// Release a bound table before reusing it: the clearing here drops its handle without unloading.
bool ProcTable_Bind(const char* libraryName, ProcTable* table, std::string* error) {
    *table = ProcTable{};
    HMODULE module = LoadLibraryA(libraryName);
    if (module == nullptr) {
        *error = std::string("cannot load ") + libraryName + " (error " + std::to_string(GetLastError()) + ")";
        return false;
    }
    std::string missing;
    auto take = [&](auto& slot, const char* name) {
        using Fn = std::remove_reference_t<decltype(slot)>;
        // The slot's own type picks the cast, so each pointer gets its member's signature.
        slot = reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
        if (slot == nullptr && missing.empty()) missing = name;
    };
#define PROCTABLE_TAKE(type, member, name) take(table->member, name);
    ZB_BOUND_EXPORTS(PROCTABLE_TAKE)
#undef PROCTABLE_TAKE
    if (!missing.empty()) {
        *error = std::string(libraryName) + " lacks " + missing;
        FreeLibrary(module);
        *table = ProcTable{};
        return false;
    }
    // Stored only once every slot is filled, so a later release cannot free a library the failure
    // path already freed.
    table->module = module;
    return true;
}

void ProcTable_Release(ProcTable* table) {
    if (table->module != nullptr) FreeLibrary(table->module);
    *table = ProcTable{};
}
