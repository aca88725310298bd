// The output channel through the real output library, loaded by name, into
// the platform spooler's job files; and output files.
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include "outside/output/SO_Output.h"
#include "platform/tavo_sim.h"
#include "platform/winload.h"
#include "platform/winspool.h"
#include "render/edgesink/ES_Output.h"
#include "render/edgesink/tests/streams_kit.h"
#include "render/imager/DCM_Controller.h"

namespace {

using namespace streams_test;

// Checks the output channel end to end: ES_OpenOutput picks a writer from the descriptor's paths,
// ES_WriteOutput or a stream pushes bytes through it, and the resulting spooler job or output file
// is read back and compared. The fixture keeps one printer with an open document, whose handle
// travels in the descriptor. The library's test control injects failures and short writes and
// counts calls, which shows which way the bytes took. Its state and the simulated spooler's
// outlive a single write, so cases reset them, and the control pointer must not be used once the
// library is unloaded.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return in ? all.str() : "<none>";
}

// Tests that write to the printer use the handle in the descriptor; those that clear the
// descriptor still leave the printer member for TearDown to close.
class OutputChannel : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(memory.wm, nullptr);
        ASSERT_TRUE(tavo_sim_SetSystemRoot((memory.dir + "root").c_str()));
        tavo_sim_RemoveAllPrinters();
        ASSERT_TRUE(tavo_sim_AddPrinter(u"Out", u"LPT1:", u"Tavo"));
        ASSERT_TRUE(OpenPrinterW(u"Out", &printer, nullptr));
        DOC_INFO_1W doc{};
        // Opens the document that later writes go into; Job ends it again.
        ASSERT_NE(StartDocPrinterW(printer, 1, reinterpret_cast<LPBYTE>(&doc)), 0u);
        controller = std::make_unique<DCM_Controller>();
        std::memset(&descriptor, 0, sizeof descriptor);
        descriptor.handle = static_cast<int64_t>(reinterpret_cast<uintptr_t>(printer));
    }
    void TearDown() override {
        // Has to come before FreeLibrary, because control points into the library's code.
        if (control != nullptr) control(SO_TEST_RESET, 0);
        ClosePrinter(printer);
        if (controller->outputLibrary != nullptr) FreeLibrary(controller->outputLibrary);
        tavo_sim_RemoveAllPrinters();
    }
    // Opens the output library by name; its test control comes along.
    ES_WriteFunc OpenLibrary() {
        std::strcpy(descriptor.libraryPath, "spoolout.dll");
        std::strcpy(descriptor.filePath, (memory.dir + "ignored.prn").c_str());
        int32_t libraryFlag = -1, fileFlag = -1;
        ES_WriteFunc writer = ES_OpenOutput(controller.get(), &descriptor, &libraryFlag, &fileFlag);
        EXPECT_EQ(libraryFlag, 1);
        EXPECT_EQ(fileFlag, 0);
        EXPECT_NE(controller->outputLibrary, nullptr);
        controller->libraryOutput = 1;
        if (controller->outputLibrary != nullptr) {
            control = tavo_proc<SO_TestControlFn>(controller->outputLibrary, "SO_TestControl");
        }
        EXPECT_NE(control, nullptr);
        // Counts and failure modes start from zero, so call counts in a test cover its own writes
        // alone.
        if (control != nullptr) control(SO_TEST_RESET, 0);
        return writer;
    }
    // Ends the document first, so that the last job is the one just written. Further output needs
    // a new StartDocPrinterW.
    std::string Job() {
        EndDocPrinter(printer);
        char path[1024];
        return tavo_sim_GetLastJob(u"Out", nullptr, path, sizeof path) ? ReadFile(path) : "<none>";
    }
    uint64_t Handle() const { return static_cast<uint64_t>(descriptor.handle); }

    // Declared first and therefore destroyed last, after the other members.
    WorkMemory memory;
    HANDLE printer = nullptr;
    std::unique_ptr<DCM_Controller> controller;
    ZB_OutputDescriptor descriptor{};
    // Null until OpenLibrary has run; a test that unloads the library itself has to set it back to
    // null, or TearDown would call into unloaded code.
    SO_TestControlFn control = nullptr;
};

TEST_F(OutputChannel, HeldPageReachesThePrinterThroughTheOutputLibrary) {
    ES_WriteFunc writer = OpenLibrary();
    ASSERT_NE(writer, nullptr);
    EXPECT_FALSE(std::ifstream(memory.dir + "ignored.prn").good());  // library wins over the file
    ES_Stream* s = ES_Stream_Create(ES_STREAM_TEMPFILE, 16, 1, writer, memory.wm);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->ops.Open(s, nullptr, 0, 1, Handle()), 0);
    std::string data = Pattern(100, 5);
    ASSERT_EQ(s->ops.Write(s, Bytes(data), 100), 100);
    ASSERT_EQ(s->ops.Flush(s), 0);
    std::string header = "RASTER100";
    // Written after the page but expected ahead of it in the job, since the page is held until
    // Close.
    ASSERT_EQ(s->ops.WriteDirect(s, Bytes(header), 9), 9);
    ASSERT_EQ(s->ops.Close(s), 0);
    EXPECT_EQ(control(SO_TEST_CALL_COUNT, 0), 1 + 7);  // header, then 6 x 16 + 4
    s->ops.Destroy(s);
    EXPECT_EQ(Job(), header + data);
    control(SO_TEST_RESET, 0);
    control = nullptr;  // goes with the library
    // Unloads the library and clears the controller's pointer, which keeps TearDown from freeing
    // it a second time.
    ES_CloseOutput(controller.get(), &descriptor, 0);
    EXPECT_EQ(controller->outputLibrary, nullptr);
}

TEST_F(OutputChannel, OnlyAnInvalidHandleErrorFallsBackToWritePrinter) {
    struct Case {
        const char* name;
        LONG mode;
        LONG param;
        uint32_t taken;
        bool inJob;
    };
    // With an invalid handle the library takes nothing, yet all 12 bytes are reported and found in
    // the job, because the spooler was called directly. The other errors give 0 and an empty job.
    const Case cases[] = {
        {"invalid handle", SO_TEST_FAIL_INVALID_HANDLE, 0, 12, true},
        {"general failure", SO_TEST_FAIL_ERROR, ERROR_GEN_FAILURE, 0, false},
        {"write fault", SO_TEST_FAIL_ERROR, ERROR_WRITE_FAULT, 0, false},
    };
    ES_WriteFunc writer = OpenLibrary();
    ASSERT_NE(writer, nullptr);
    std::string data = "bytes-of-job";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        control(SO_TEST_RESET, 0);
        control(c.mode, c.param);
        DOC_INFO_1W doc{};
        // In the first pass this ends the document from SetUp; in later ones Job has already done
        // so. Each case thus gets a job of its own.
        EndDocPrinter(printer);
        ASSERT_NE(StartDocPrinterW(printer, 1, reinterpret_cast<LPBYTE>(&doc)), 0u);
        EXPECT_EQ(ES_WriteOutput(writer, Handle(), Bytes(data), 12), c.taken);
        // One call means that the library is not tried again after its failure, with or without
        // the fallback.
        EXPECT_EQ(control(SO_TEST_CALL_COUNT, 0), 1);
        EXPECT_EQ(control(SO_TEST_BYTE_COUNT, 0), 0);  // nothing went through the library
        EXPECT_EQ(Job(), c.inJob ? data : "");
    }
}

// Fails like a writer that forgets to set the thread's last error.
BOOL SilentFailure(HANDLE, LPVOID, DWORD, LPDWORD written) {
    *written = 0;
    // Leaves the last error as it was, so whatever an earlier call stored would still be there for
    // the caller to read.
    return FALSE;
}

TEST_F(OutputChannel, AStaleInvalidHandleErrorNeverSendsFileBytesToTheSpooler) {
    std::string data = "file bytes";
    for (ES_WriteFunc writer : {ES_WriteFunc(ES_WriteFile), ES_WriteFunc(SilentFailure)}) {
        // Set again for each writer, as the previous write may have changed it.
        SetLastError(ERROR_INVALID_HANDLE);
        // The printer handle's low half is no open descriptor: the file write fails.
        EXPECT_EQ(ES_WriteOutput(writer, Handle(), Bytes(data), 10), 0u);
    }
    // The handle belongs to a real printer with an open document, so a wrong fallback would
    // succeed and its bytes would turn up here.
    EXPECT_EQ(Job(), "");
}

// A spooler or port may take part of a buffer: the rest follows, through the
// output library or, after its invalid-handle failure, straight to the spooler.
TEST_F(OutputChannel, ShortWritesAreFollowedByTheRest) {
    struct Case {
        const char* name;
        LONG mode, param;         // output library
        DWORD shortCount, shortMax;  // platform spooler
        LONG libraryCalls;
    };
    // For 12 bytes, a limit of 5 gives 5 + 5 + 2, three calls; 1 byte once gives 1 + 11, two
    // calls. In the last case the library is called once, and the remainder after a short write
    // stays with the spooler.
    const Case cases[] = {
        {"spooler takes 5 at a time", SO_TEST_RESET, 0, 2, 5, 3},
        {"library takes 5 at a time", SO_TEST_SHORT_WRITE, 5, 0, 0, 3},
        {"spooler takes 1 byte once", SO_TEST_RESET, 0, 1, 1, 2},
        {"library fails, spooler takes 5 at a time", SO_TEST_FAIL_INVALID_HANDLE, 0, 2, 5, 1},
    };
    ES_WriteFunc writer = OpenLibrary();
    ASSERT_NE(writer, nullptr);
    const std::string data = "bytes-of-job";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        control(SO_TEST_RESET, 0);
        control(c.mode, c.param);
        DOC_INFO_1W doc{};
        EndDocPrinter(printer);
        ASSERT_NE(StartDocPrinterW(printer, 1, reinterpret_cast<LPBYTE>(&doc)), 0u);
        // Limits the next shortCount spooler writes to shortMax bytes. It is set after the new
        // document is started and cleared after the write, so that it does not reach into the next
        // case.
        tavo_sim_ShortWritePrinter(c.shortCount, c.shortMax);
        EXPECT_EQ(ES_WriteOutput(writer, Handle(), Bytes(data), 12), 12u);
        tavo_sim_ShortWritePrinter(0, 0);
        EXPECT_EQ(control(SO_TEST_CALL_COUNT, 0), c.libraryCalls);
        EXPECT_EQ(Job(), data);
    }
}

// Writers that take 5 bytes at their first call, then behave as named.
int gCalls = 0;
// The error is a write fault, not an invalid handle, so the spooler fallback must not start for
// the remaining 7 bytes.
BOOL FiveThenFalse(HANDLE, LPVOID, DWORD, LPDWORD written) {
    *written = ++gCalls == 1 ? 5 : 0;
    if (gCalls > 1) SetLastError(ERROR_WRITE_FAULT);
    return gCalls == 1;
}
// Success with no bytes taken: without a check for progress the loop over the rest would go on
// forever.
BOOL FiveThenNothing(HANDLE, LPVOID, DWORD, LPDWORD written) {
    *written = ++gCalls == 1 ? 5 : 0;
    return TRUE;
}
// Claims one byte more than it was offered, 8 of 7 on the second call. Adding that up would pass
// the end of the data, so the count has to be discarded.
BOOL FiveThenTooMany(HANDLE, LPVOID, DWORD size, LPDWORD written) {
    *written = ++gCalls == 1 ? 5 : size + 1;
    return TRUE;
}

TEST_F(OutputChannel, AShortWriteEndsOnFailureOrWithoutProgress) {
    const std::string data = "bytes-of-job";
    for (ES_WriteFunc writer : {ES_WriteFunc(FiveThenFalse), ES_WriteFunc(FiveThenNothing),
                                ES_WriteFunc(FiveThenTooMany)}) {
        gCalls = 0;
        // What was taken is reported, never the whole length.
        EXPECT_EQ(ES_WriteOutput(writer, Handle(), Bytes(data), 12), 5u);
        // One good call and one bad one; the write stops there instead of trying a third time.
        EXPECT_EQ(gCalls, 2);
    }
    EXPECT_EQ(Job(), "");
}

TEST_F(OutputChannel, OutputFilesAreTruncatedOrKeptAndPositioned) {
    struct Case {
        const char* name;
        uint16_t append;
        int32_t seekOffset;
        uint16_t seekOrigin;
        const char* result;  // after "0123456789" was there and "abc" is written
    };
    // Three bytes replace three: from offset 2 "234" gives way to "abc". Origin 2 counts from the
    // end, and an offset of -5 from the start cannot be reached, so writing begins at 0.
    const Case cases[] = {
        {"truncated", 0, 0, 0, "abc"},
        {"kept, written from offset 2", 1, 2, 0, "01abc56789"},
        {"kept, written at the end", 1, 0, 2, "0123456789abc"},
        {"kept, bad seek uses the start", 1, -5, 0, "abc3456789"},
    };
    std::string path = memory.dir + "out.prn";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Opening truncates, so what an earlier case wrote is gone and the file starts with the
        // ten digits again.
        std::ofstream(path, std::ios::binary) << "0123456789";
        // Also clears the library path and the printer handle; ES_OpenOutput then puts the file's
        // descriptor into handle, which is what Handle() passes to the stream.
        std::memset(&descriptor, 0, sizeof descriptor);
        std::strcpy(descriptor.filePath, path.c_str());
        descriptor.append = c.append;
        descriptor.seekOffset = c.seekOffset;
        descriptor.seekOrigin = c.seekOrigin;
        int32_t libraryFlag = -1, fileFlag = -1;
        ES_WriteFunc writer = ES_OpenOutput(controller.get(), &descriptor, &libraryFlag, &fileFlag);
        ASSERT_EQ(writer, ES_WriteFunc(ES_WriteFile));
        EXPECT_EQ(libraryFlag, 0);
        EXPECT_EQ(fileFlag, 1);
        // Kept in a local because ES_CloseOutput overwrites the handle with -1, and the closed
        // descriptor is still to be probed.
        int fd = static_cast<int>(descriptor.handle);
        ASSERT_GE(fd, 0);
        ES_Stream* s = ES_Stream_Create(ES_STREAM_DIRECT, 8, 1, writer, memory.wm);
        ASSERT_EQ(s->ops.Open(s, nullptr, 0, 1, Handle()), 0);
        ASSERT_EQ(s->ops.Write(s, reinterpret_cast<const uint8_t*>("abc"), 3), 3);
        ASSERT_EQ(s->ops.Close(s), 0);
        s->ops.Destroy(s);
        ES_CloseOutput(controller.get(), &descriptor, fileFlag);
        EXPECT_EQ(descriptor.handle, -1);
        EXPECT_EQ(::fcntl(fd, F_GETFD), -1);  // closed
        EXPECT_EQ(ReadFile(path), c.result);
    }
}

TEST_F(OutputChannel, ChoosingTheOutput) {
    struct Case {
        const char* name;
        const char* library;
        const char* file;
        bool writer;
        int32_t libraryFlag, fileFlag;
    };
    // Needs to outlive the table, which stores just the pointer from c_str().
    std::string missingDir = memory.dir + "no/such/dir/out.prn";
    // The flags tell which way was chosen, not whether it worked: both failing libraries report 1
    // and the file that cannot be created reports 1 for the file, each with a null writer.
    const Case cases[] = {
        {"no paths: file writer on the handle", "", "", true, 0, 0},
        {"library not found", "nosuchlib.dll", "", false, 1, 0},
        {"library without the export", "zbres.dll", "", false, 1, 0},
        {"file cannot be created", "", missingDir.c_str(), false, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::memset(&descriptor, 0, sizeof descriptor);
        // A recognisable value: with no path it is the handle to write to, and after a failed open
        // it must still be there unchanged.
        descriptor.handle = 77;
        std::strcpy(descriptor.libraryPath, c.library);
        std::strcpy(descriptor.filePath, c.file);
        int32_t libraryFlag = -1, fileFlag = -1;
        ES_WriteFunc writer = ES_OpenOutput(controller.get(), &descriptor, &libraryFlag, &fileFlag);
        EXPECT_EQ(writer != nullptr, c.writer);
        if (c.writer) { EXPECT_EQ(writer, ES_WriteFunc(ES_WriteFile)); }
        EXPECT_EQ(libraryFlag, c.libraryFlag);
        EXPECT_EQ(fileFlag, c.fileFlag);
        // Holds for the library that lacks the export too: the controller must not keep a library
        // it has no writer from.
        EXPECT_EQ(controller->outputLibrary, nullptr);
        EXPECT_EQ(descriptor.handle, 77);
    }
}

}  // namespace
