// Small stand-ins of the output channel, the edge-sink manager and the colour
// object. They keep the calling contract of ES_Interface.h so that a library
// handle can be built and torn down; this file stands until the real units
// (output channel, manager and distributor, colour conversion) exist, and goes
// when they do.
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

#include "platform/winerror.h"
#include "platform/winload.h"
#include "render/edgesink/ES_Interface.h"
#include "render/imager/DCM_Controller.h"
#include "render/imager/DCM_WorkMemory.h"
#include "render/imager/ZB_Records.h"

namespace {

// Resolves an export to its function type (through the generic function
// pointer type, which any function pointer converts to without a warning).
template <typename Fn>
Fn resolve(HMODULE module, const char* name) {
    return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

bool pathPresent(const char* path) { return path[0] != 0; }
bool pathTerminated(const char* path) { return std::memchr(path, 0, ZB_PATH_BYTES) != nullptr; }

bool knownEdgeSink(uint32_t type) {
    switch (type) {
    case 0: case 0x2000: case 0x6000: case 0x6001: case 0x6002: case 0x6004: case 0x6005: case 0x6006:
    case 8: case 9: case 10:
        return true;
    default:
        return false;
    }
}

// Types that have a requirement record, without which no line pool can be sized.
bool knownEncoder(uint32_t type) { return type <= 4 || type == 4096 || type == 4097; }
bool knownFilter(uint32_t type) { return type <= 9 || type == 4096; }

bool specBuildable(const ES_SinkSpec* spec) {
    if (!knownEdgeSink(spec->edgeSinkType) || !knownEncoder(spec->encoderType)) return false;
    for (uint32_t type : spec->filterType) {
        if (!knownFilter(type)) return false;
    }
    return true;
}

}  // namespace

struct ES_Distributor {
    ES_SinkSpec spec1;       // copy of specification 1
    ES_SinkSpec spec2;       // copy of specification 2
    DCM_WorkMemory* memory;  // work memory
    int32_t state;           // 0 idle
};

struct ES_EdgeSinkMgr {
    int32_t maxWidth;        // pixels
    int32_t maxHeight;       // pixels
    int32_t bytesPerPixel;   // 4
    int32_t resolutionX;     // dpi
    int32_t resolutionY;     // dpi
    ES_SinkSpec spec1;       // page stream
    ES_SinkSpec spec2;       // background files
    DCM_WorkMemory* memory;  // work memory
    ES_WriteFunc writer;     // output writer
    ES_Distributor* distributor;
};

struct CST_ColorObject {
    ZB_ColorBlock block;  // the prepared block; kept[3..5] = memory, controller, object
};

BOOL ES_WriteFile(HANDLE handle, LPVOID buffer, DWORD length, LPDWORD written) {
    int fd = static_cast<int>(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(handle)));
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    DWORD done = 0;
    while (done < length) {
        ssize_t n = ::write(fd, bytes + done, length - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<DWORD>(n);
    }
    if (written != nullptr) *written = (done == 0 && length != 0) ? static_cast<DWORD>(-1) : done;
    if (done != length) {
        // Never let a stale invalid-handle error send file bytes to the spooler.
        SetLastError(ERROR_WRITE_FAULT);
        return FALSE;
    }
    return TRUE;
}

ES_WriteFunc ES_OpenOutput(DCM_Controller* controller, ZB_OutputDescriptor* descriptor,
                           int32_t* libraryFlag, int32_t* fileFlag) {
    *libraryFlag = 0;
    *fileFlag = 0;
    controller->outputLibrary = nullptr;
    if (pathPresent(descriptor->libraryPath)) {
        *libraryFlag = 1;
        if (!pathTerminated(descriptor->libraryPath)) return nullptr;
        HMODULE module = LoadLibraryA(descriptor->libraryPath);
        if (module == nullptr) return nullptr;
        auto writer = resolve<ES_WriteFunc>(module, "SO_WriteSpool");
        if (writer == nullptr) {
            FreeLibrary(module);
            return nullptr;
        }
        controller->outputLibrary = module;
        return writer;
    }
    if (pathPresent(descriptor->filePath)) {
        *fileFlag = 1;
        if (!pathTerminated(descriptor->filePath)) return nullptr;
        int flags = O_RDWR | O_CREAT | O_CLOEXEC | (descriptor->append == 0 ? O_TRUNC : 0);
        int fd = ::open(descriptor->filePath, flags, 0664);
        if (fd < 0) return nullptr;
        descriptor->handle = fd;
        // A file that cannot be positioned is used from where it stands.
        (void)::lseek(fd, descriptor->seekOffset, descriptor->seekOrigin);
        return ES_WriteFile;
    }
    return ES_WriteFile;
}

void ES_CloseOutput(DCM_Controller* controller, ZB_OutputDescriptor* descriptor, int32_t fileFlag) {
    if (fileFlag != 0) {
        int fd = static_cast<int>(static_cast<uint32_t>(descriptor->handle));
        if (fd >= 0) ::close(fd);
        descriptor->handle = -1;
        return;
    }
    if (controller->libraryOutput != 0 && controller->outputLibrary != nullptr) {
        FreeLibrary(controller->outputLibrary);
        controller->outputLibrary = nullptr;
    }
}

ES_EdgeSinkMgr* ES_EdgeSinkMgr_Create(int32_t maxWidth, int32_t maxHeight, int32_t bytesPerPixel,
                                      int32_t resolutionX, int32_t resolutionY,
                                      const ES_SinkSpec* spec1, const ES_SinkSpec* spec2,
                                      ES_WriteFunc writer, DCM_WorkMemory* memory) {
    if (spec1 == nullptr || spec2 == nullptr || memory == nullptr) return nullptr;
    if (!specBuildable(spec1) || !specBuildable(spec2) || spec1->edgeSinkType == ES_EDGESINK_NONE) {
        return nullptr;
    }
    auto* manager = static_cast<ES_EdgeSinkMgr*>(
        DCM_WorkMemory_Alloc(memory, static_cast<int32_t>(sizeof(ES_EdgeSinkMgr))));
    if (manager == nullptr) return nullptr;
    *manager = ES_EdgeSinkMgr{maxWidth, maxHeight, bytesPerPixel, resolutionX, resolutionY,
                              *spec1,   *spec2,    memory,        writer,      nullptr};
    auto* distributor = static_cast<ES_Distributor*>(
        DCM_WorkMemory_Alloc(memory, static_cast<int32_t>(sizeof(ES_Distributor))));
    if (distributor == nullptr) {
        DCM_WorkMemory_Free(memory, manager);
        return nullptr;
    }
    *distributor = ES_Distributor{manager->spec1, manager->spec2, memory, 0};
    manager->distributor = distributor;
    return manager;
}

int32_t ES_EdgeSinkMgr_Destroy(ES_EdgeSinkMgr* manager) {
    if (manager == nullptr) return 0;
    DCM_WorkMemory_Free(manager->memory, manager->distributor);
    DCM_WorkMemory_Free(manager->memory, manager);
    return 0;
}

ES_Distributor* ES_EdgeSinkMgr_GetDistributor(ES_EdgeSinkMgr* manager) {
    return manager == nullptr ? nullptr : manager->distributor;
}

CST_ColorObject* CST_Create(const ZB_ColorBlock* block, DCM_WorkMemory* memory, DCM_Controller* controller) {
    if (block == nullptr || memory == nullptr) return nullptr;
    auto* object = static_cast<CST_ColorObject*>(
        DCM_WorkMemory_Alloc(memory, static_cast<int32_t>(sizeof(CST_ColorObject))));
    if (object == nullptr) return nullptr;
    std::memcpy(&object->block, block, sizeof object->block);
    std::memset(object->block.kept, 0, sizeof object->block.kept);
    object->block.kept[3] = memory;
    object->block.kept[4] = controller;
    object->block.kept[5] = object;
    return object;
}

int32_t CST_Update(CST_ColorObject* object, const ZB_ColorBlock* block) {
    if (object == nullptr || block == nullptr) return -1;
    void* kept[ZB_COLOR_KEPT_WORDS];
    std::memcpy(kept, object->block.kept, sizeof kept);
    std::memcpy(&object->block, block, sizeof object->block);
    std::memcpy(object->block.kept, kept, sizeof kept);
    return 0;
}

int32_t CST_Destroy(CST_ColorObject* object) {
    if (object == nullptr) return 0;
    DCM_WorkMemory_Free(static_cast<DCM_WorkMemory*>(object->block.kept[3]), object);
    return 0;
}
