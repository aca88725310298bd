/*
 * Produces the text before and after the page stream by driving the driver's own library through
 * one complete session. The order matters: bind the settings library, open the database, build
 * default settings, change resolution and colour, then write the header and the trailer from those
 * records. A local session object owns the library and the database, so an early return at any
 * step gives back just what was acquired. The results reach the caller only once every step has
 * succeeded.
 */
#include "tools/tavoprint/JobPjl.h"

#include <filesystem>
#include <memory>
#include <system_error>
#include <vector>

#include "driver/common/ddd_Access.h"
#include "driver/common/dm_SettingsAccess.h"
#include "driver/common/drv_Devmode.h"
#include "driver/common/item_Defaults.h"
#include "driver/common/jt_JobTrailer.h"
#include "driver/common/pjl_JobHeader.h"
#include "platform/winerror.h"
#include "platform/winfile.h"
#include "platform/winload.h"
#include "platform/winstring.h"

const char kJobPjlDatabase[] = "TAVO.DDD";

namespace {

constexpr const char* kSettingsLibrary = "tavojdm.dll";
// dmDeviceName of the defaults: the simulated spooler's printer of the run.
constexpr const char16_t* kDeviceName = u"tavoprint";
// The stream follows this line; a header without it would hand the printer
// KORA bytes in whatever language the header left it.
constexpr const char kEnterKora[] = "@PJL ENTER LANGUAGE=KORA\n";

constexpr DDMID kIdResolution = 20;   // dpi
constexpr DDMID kIdResolutionY = 21;  // dpi
constexpr DDMID kIdColor = 15;        // dmColor: 1 mono, 2 colour
constexpr DDMID kIdColorMode = 270;   // 1 black and white, 2 colour

// Everything one build holds, released in reverse order whatever happened.
struct Session {
    HMODULE settingsModule = nullptr;
    bool settingsCounted = false;  // dm_LoadSettingsDll counts failed loads too
    DddDatabase* db = nullptr;
    ~Session() {
        if (db != nullptr) ddd_Close(db);
        if (settingsCounted) dm_UnloadSettingsDll();
        if (settingsModule != nullptr) FreeLibrary(settingsModule);
    }
};

// Sets a numeric setting in the type and size the settings library reports for it.
bool setNumber(DDMID id, LONG value, DrvDevmode* dm, DrvPrinterData* pd, std::string* error) {
    WORD type = 0;
    INT size = 0;
    DmValueSlot current = 0;
    const WORD status = dm_GetValue(id, dm, pd, &type, &size, &current);
    if (status != DM_ST_OK || !item_SetValue(id, dm, pd, size, type, &value)) {
        *error = "the settings library refused setting " + std::to_string(id) + " = " + std::to_string(value);
        return false;
    }
    return true;
}

}  // namespace

std::string JobPjl_DatabasePath() { return tavo::ModuleDirectory() + "/" + kJobPjlDatabase; }

bool JobPjl_Build(const JobPjlSettings& settings, const std::string& databasePath, JobPjlTexts* texts,
                  std::string* error) {
    std::error_code ec;
    // The error_code overload keeps a failed lookup from throwing; it simply counts as no file.
    if (!std::filesystem::is_regular_file(databasePath, ec)) {
        *error = "no device database at " + databasePath;
        return false;
    }
    // Declared ahead of the settings records, so it is destroyed after them on every return.
    Session s;
    s.settingsModule = LoadLibraryA(kSettingsLibrary);
    if (s.settingsModule == nullptr) {
        *error = std::string("cannot load the settings library ") + kSettingsLibrary + " (error " +
                 std::to_string(GetLastError()) + ")";
        return false;
    }
    // Set before the call, not after it: a failed load is counted as well, and the destructor must
    // balance it on the early return below.
    s.settingsCounted = true;
    if (!dm_LoadSettingsDll(s.settingsModule)) {
        *error = std::string("cannot bind the settings library ") + kSettingsLibrary;
        return false;
    }
    const std::u16string windowsPath = tavo::ToWindowsPath(databasePath);
    s.db = ddd_OpenFile(windowsPath.c_str());
    if (s.db == nullptr) {
        *error = databasePath + " is not a readable device database";
        return false;
    }

    // Too large for the stack: 5,456 and 5,312 bytes.
    auto dm = std::make_unique<DrvDevmode>();
    auto pd = std::make_unique<DrvPrinterData>();
    // Every field of both records starts from the database's defaults. The changes below must come
    // after this call, or the defaults would overwrite them.
    if (!item_SetAllDefaults(s.db, dm.get(), pd.get(), kDeviceName)) {
        *error = "cannot set the defaults of " + databasePath;
        return false;
    }
    // Both colour settings use the same numbers, so one value serves the two calls and they cannot
    // disagree.
    const LONG colour = settings.colour ? 2 : 1;
    if (!setNumber(kIdResolution, settings.resolution, dm.get(), pd.get(), error) ||
        !setNumber(kIdResolutionY, settings.resolution, dm.get(), pd.get(), error) ||
        !setNumber(kIdColor, colour, dm.get(), pd.get(), error) ||
        !setNumber(kIdColorMode, colour, dm.get(), pd.get(), error)) {
        return false;
    }

    // The context keeps only a pointer to this string, so it has to outlive the header writer's
    // call; a temporary would leave the pointer dangling.
    const std::u16string documentName = tavo::ToUtf16(settings.documentName);
    PjlJobContext ctx{};
    ctx.devmode = dm.get();
    ctx.printerData = pd.get();
    ctx.documentName = documentName.c_str();
    ctx.faxRange = nullptr;   // not a fax job
    ctx.printer = nullptr;    // no user-defined paper to look up
    ctx.bktpValue = 0;        // no booklet
    ctx.side2Value = 0;       // no manual duplex; a simplex job writes no side-2 line anyway
    ctx.customPaper = settings.paperCode;
    ctx.jobOwner = nullptr;   // the platform's user name

    const INT estimate = pjl_EstimateHeaderSize(&s.db->model, &s.db->base);
    if (estimate < 0) {
        *error = "the database gives no header size (error " + std::to_string(estimate) + ")";
        return false;
    }
    // The estimate sets only the room. The writer returns the length it really used, and the text
    // below is cut to that, which keeps the unused zero bytes out of the job.
    std::vector<BYTE> header(static_cast<size_t>(estimate), 0);
    const INT headerBytes =
        pjl_WriteJobHeader(&s.db->model, &s.db->base, &ctx, header.data(), static_cast<DWORD>(header.size()));
    if (headerBytes < 0) {
        *error = "the job header writer failed (error " + std::to_string(headerBytes) + ")";
        return false;
    }
    std::string headerText(reinterpret_cast<const char*>(header.data()), static_cast<size_t>(headerBytes));
    const std::string enter = kEnterKora;
    // The length is compared first because the subtraction would wrap on a header shorter than the
    // 25-byte line. The match must be at the very end: text after the switch would be read as page
    // data.
    if (headerText.size() < enter.size() ||
        headerText.compare(headerText.size() - enter.size(), enter.size(), enter) != 0) {
        *error = "the database's job header does not end with the switch to KORA";
        return false;
    }

    const INT trailerRoom = jt_TrailerSize(&s.db->model, &s.db->base);
    if (trailerRoom < 0) {
        *error = "the database gives no trailer size (error " + std::to_string(trailerRoom) + ")";
        return false;
    }
    std::vector<BYTE> trailer(static_cast<size_t>(trailerRoom), 0);
    // The trailer takes the same two steps as the header, room first and then the real length, but
    // it needs no job context, only the model and base data.
    const INT trailerBytes = jt_WriteTrailer(&s.db->model, &s.db->base, trailer.data(), trailerRoom);
    if (trailerBytes < 0) {
        *error = "the job trailer writer failed (error " + std::to_string(trailerBytes) + ")";
        return false;
    }

    // Nothing before this point touches the caller's texts, which is what keeps them unchanged on
    // failure.
    texts->header = std::move(headerText);
    texts->trailer.assign(reinterpret_cast<const char*>(trailer.data()), static_cast<size_t>(trailerBytes));
    return true;
}
