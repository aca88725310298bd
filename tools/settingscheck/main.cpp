// settingscheck: the settings libraries as an outside tool reaches them, with
// nothing of the simulated system: tavojdm loaded by name writes a setting of
// a document-settings record and of a printer-settings record through its
// exports and reads them back; tavodmif loaded by name resolves every export
// and refuses a printer that does not exist. The same program in the Linux
// and the Windows build (run there under Wine).
//
// Exit status 0 when every check held; one line per check.
#include <cstdio>
#include <cstring>
#include <memory>

#include "driver/common/drv_Devmode.h"
#include "platform/winload.h"
#include "settings/access/DMA_Interface.h"
#include "settings/access/dma_ValueAccess.h"
#include "settings/devicedata/ddm_Handle.h"

namespace {

int g_failed = 0;

void check(bool ok, const char* what) {
    if (!ok) ++g_failed;
    std::printf("settingscheck: %s %s\n", ok ? "ok    " : "FAILED", what);
}

void checkAccessLibrary() {
    HMODULE module = LoadLibraryA("tavojdm.dll");
    check(module != nullptr, "tavojdm.dll loads");
    if (module == nullptr) return;
    auto get = tavo_proc<DmaGetValueFn>(module, "dma_GetValue");
    auto set = tavo_proc<DmaSetValueFn>(module, "dma_SetValue");
    auto getPublic = tavo_proc<DMA_GetValueFn>(module, "DMA_GetValue");
    auto setPublic = tavo_proc<DMA_SetValueFn>(module, "DMA_SetValue");
    check(get && set && getPublic && setPublic, "tavojdm.dll: dma_GetValue, dma_SetValue, DMA_GetValue, DMA_SetValue");
    if (get && set && getPublic && setPublic) {
        auto dm = std::make_unique<DrvDevmode>();
        auto pd = std::make_unique<DrvPrinterData>();
        // Item 14, the packed resolution of the document settings.
        const DWORD packed = (600u << 16) + 400u;
        WORD type = 0, base = 0;
        INT size = 0;
        DmValueSlot value = 0;
        check(set(14, dm.get(), pd.get(), DM_TYPE_DWORD, 4, &packed) == DMA_ST_OK &&
                  get(14, dm.get(), pd.get(), &type, &size, &value, &base) == DMA_ST_OK &&
                  static_cast<DWORD>(value) == packed && base == DM_BASE_DEVMODE,
              "dma_SetValue then dma_GetValue: item 14 = 600 x 400");
        // Through the public identifiers, on a device-data handle that holds
        // the two records: item 264 (a byte) and a printer-settings bit.
        alignas(8) BYTE image[DDM_HANDLE_SIZE] = {};
        DrvDevmode* d = dm.get();
        DrvPrinterData* p = pd.get();
        std::memcpy(image + DMA_HANDLE_DEVMODE_OFFSET, &d, sizeof d);
        std::memcpy(image + DMA_HANDLE_PRINTERDATA_OFFSET, &p, sizeof p);
        auto* handle = reinterpret_cast<DdmAccessHandle*>(image);
        INT byteItem = -1, bit = -1;
        check(setPublic(handle, 0x0108, 7) == DMA_OK && getPublic(handle, 0x0108, &byteItem) == DMA_OK &&
                  byteItem == 7 && dm->priv.i264 == 7,
              "DMA_SetValue then DMA_GetValue: 0x0108 = 7");
        check(setPublic(handle, 0x01CF, 1) == DMA_OK && getPublic(handle, 0x01CF, &bit) == DMA_OK && bit == 1 &&
                  pd->flags4129 == 1u,
              "DMA_SetValue then DMA_GetValue: 0x01CF = 1 (printer settings)");
    }
    check(FreeLibrary(module) != FALSE, "tavojdm.dll unloads");
}

void checkDeviceDataLibrary(const char* name) {
    HMODULE module = LoadLibraryA(name);
    char what[96];
    std::snprintf(what, sizeof what, "%s loads", name);
    check(module != nullptr, what);
    if (module == nullptr) return;
    static const char* const kExports[] = {
        "DdmDLL_Initialize", "DdmDLL_InitializeEx", "DdmDLL_SaveData", "DdmDLL_SaveDataForUser",
        "DdmDLL_Termination", "DdmDLL_ExtractData", "DdmDLL_ReplaceData", "DdmDLL_GetValue", "DdmDLL_SetValue",
        "DdmDLL_GetStringData", "DdmDLL_SetStringData", "DdmDLL_GetLogFontData", "DdmDLL_SetLogFontData",
        "DdmDLL_AccessibleData", "DdmDLL_DeleteData", "DdmDLL_ExtractDevmode", "DdmDLL_ReplaceDevmode",
        "DdmDLL_GetTMBData", "DdmDLL_SetTMBData", "DdmDLL_GetFontTable", "DdmDLL_SetFontTable",
        "DdmDLL_EncryptString", "DdmDLL_GetSupportIDList", "DdmDLL_GetSupportNameList", "DdmDLL_ApplyData",
        "DdmDLL_DeleteAllData", "DdmDLL_ExtractDevmodeEx", "DdmDLL_ReplaceDevmodeEx", "DdmDLL_GetDDMSetting",
        "DdmDLL_SetDDMSetting"};
    int missing = 0;
    for (const char* e : kExports) {
        if (GetProcAddress(module, e) == nullptr) {
            std::printf("settingscheck: %s lacks %s\n", name, e);
            ++missing;
        }
    }
    std::snprintf(what, sizeof what, "%s: the 30 DdmDLL_ exports resolve", name);
    check(missing == 0, what);
    using InitializeFn = DdmAccessHandle* (*)(const char*);
    using GetValueFn = INT (*)(DdmAccessHandle*, WORD, INT*, DWORD);
    auto initialize = tavo_proc<InitializeFn>(module, "DdmDLL_Initialize");
    auto getValue = tavo_proc<GetValueFn>(module, "DdmDLL_GetValue");
    INT v = 0;
    std::snprintf(what, sizeof what, "%s: no handle for a missing printer; a null handle gives -10", name);
    check(initialize && getValue && initialize("no such printer") == nullptr &&
              getValue(nullptr, 0x0108, &v, 0) == DDM_ERR_FAILED,
          what);
    std::snprintf(what, sizeof what, "%s unloads", name);
    check(FreeLibrary(module) != FALSE, what);
}

}  // namespace

int main(int argc, char** argv) {
    checkAccessLibrary();
    checkDeviceDataLibrary(argc > 1 ? argv[1] : "tavodmif.dll");
    std::printf("settingscheck: %d check(s) failed\n", g_failed);
    return g_failed == 0 ? 0 : 1;
}
