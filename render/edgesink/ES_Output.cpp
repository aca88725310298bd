// The output channel: the output library's writer or a file opened here, the
// built-in file writer and the spooler fallback.
#include "render/edgesink/ES_Output.h"

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/posixio.h"

#include "platform/winerror.h"
#include "platform/winfile.h"
#include "platform/winload.h"
#include "platform/winnls.h"
#include "platform/winspool.h"
#include "render/imager/DCM_Controller.h"
#include "render/imager/ZB_Records.h"

namespace {

// Resolves an export to its function type (through the generic function
// pointer type, which any function pointer converts to without a warning).
template <typename Fn>
Fn resolve(HMODULE module, const char* name) {
    return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

bool pathPresent(const char* path) {
    for (int32_t i = 0; i < ZB_PATH_BYTES; ++i) {
        if (path[i] != 0) return true;
    }
    return false;
}

// A path with bytes after its first NUL, or none at all, is not used as is:
// only a properly terminated string starting at byte 0 names a file.
bool pathUsable(const char* path) { return path[0] != 0 && std::memchr(path, 0, ZB_PATH_BYTES) != nullptr; }

// The host path of the descriptor's file path, which names a Windows path
// (drive paths are mapped, host and relative paths stay). Empty when the
// bytes cannot be read as text.
std::string hostPath(const char* path) {
    char16_t wide[ZB_PATH_BYTES + 1];
    int n = MultiByteToWideChar(CP_UTF8, 0, path, -1, reinterpret_cast<LPWSTR>(wide), ZB_PATH_BYTES + 1);
    if (n <= 1) return std::string();
    return tavo::MapPath(std::u16string_view(wide, static_cast<size_t>(n - 1)));
}

int descriptorOf(uint64_t handle) { return static_cast<int>(static_cast<uint32_t>(handle)); }

}  // namespace

BOOL ES_WriteFile(HANDLE handle, LPVOID buffer, DWORD length, LPDWORD written) {
    int fd = descriptorOf(reinterpret_cast<uintptr_t>(handle));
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

uint32_t ES_WriteOutput(ES_WriteFunc writer, uint64_t handle, const uint8_t* buffer, uint32_t length) {
    if (writer == nullptr) return 0;
    HANDLE h = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(handle));
    auto* data = const_cast<uint8_t*>(buffer);
    uint32_t done = 0;
    bool spooler = false;
    // A writer or a spooler port may take part of a buffer: the rest follows
    // until all is taken, a call fails, or a call takes nothing.
    do {
        const DWORD rest = length - done;
        DWORD written = 0;
        BOOL ok = FALSE;
        if (!spooler) {
            SetLastError(ERROR_SUCCESS);
            ok = writer(h, data + done, rest, &written);
            if (ok == FALSE) {
                if (writer == ES_WriteFile || GetLastError() != ERROR_INVALID_HANDLE) return done;
                spooler = true;
                written = 0;
            }
        }
        if (spooler) ok = WritePrinter(h, data + done, rest, &written);
        // No progress ends the loop; a count above what was offered is no count.
        if (ok == FALSE || written == 0 || written > rest) return done;
        done += written;
    } while (done < length);
    return done;
}

ES_WriteFunc ES_OpenOutput(DCM_Controller* controller, ZB_OutputDescriptor* descriptor,
                           int32_t* libraryFlag, int32_t* fileFlag) {
    *libraryFlag = 0;
    *fileFlag = 0;
    controller->outputLibrary = nullptr;
    if (pathPresent(descriptor->libraryPath)) {
        *libraryFlag = 1;
        if (!pathUsable(descriptor->libraryPath)) return nullptr;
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
        if (!pathUsable(descriptor->filePath)) return nullptr;
        std::string path = hostPath(descriptor->filePath);
        if (path.empty()) return nullptr;
        int flags = O_RDWR | O_CREAT | O_CLOEXEC | (descriptor->append == 0 ? O_TRUNC : 0);
        int fd = ::open(path.c_str(), flags, 0664);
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
        int fd = descriptorOf(static_cast<uint64_t>(descriptor->handle));
        if (descriptor->handle != -1 && fd >= 0) ::close(fd);
        descriptor->handle = -1;
        return;
    }
    if (controller->libraryOutput != 0 && controller->outputLibrary != nullptr) {
        FreeLibrary(controller->outputLibrary);
        controller->outputLibrary = nullptr;
    }
}
