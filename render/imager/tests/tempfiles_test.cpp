// The temporary-file table shared by the imager ("tmpzb_") and the edge
// sinks ("tmpsif_"), run against real files in a scratch folder.
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "render/imager/DCM_WorkMemory.h"
#include "render/imager/IMG_Heap.h"
#include "render/imager/IMG_TempFiles.h"
#include "render/imager/tests/memory_scratch.h"

namespace {

namespace fs = std::filesystem;
using memtest::Area;
using memtest::FilesIn;
using memtest::MakeArea;
using memtest::ScratchDir;

// Selects which of the two function families a Table calls; it is also the parameter that runs
// each TempFiles test twice.
enum class Kind { Imager, EdgeSink };

// One table of either kind over its own heap.
struct Table {
    static constexpr int32_t kBytes = 1 << 20;
    Area area = MakeArea(kBytes);
    IMG_TempFiles* files = nullptr;
    Kind kind;

    // The heap is laid out inside area, so area has to live as long as the table. A refused prefix
    // leaves files null, which the limit test relies on.
    Table(Kind k, const std::string& prefix) : kind(k) {
        if (k == Kind::Imager)
            files = IMG_TempFiles_Create(IMG_Heap_Init(area.get(), kBytes), prefix.c_str());
        else
            files = ES_TempFiles_Create(DCM_WorkHeap_Init(area.get(), kBytes), prefix.c_str());
    }
    FILE* CreateTemp() {
        return kind == Kind::Imager ? IMG_TempFiles_CreateTemp(files) : ES_TempFiles_CreateTemp(files);
    }
    int Close(FILE* f) { return kind == Kind::Imager ? IMG_TempFiles_Close(files, f) : ES_TempFiles_Close(files, f); }
    // Clears the pointer afterwards, so a later use of the destroyed table fails at once.
    void Destroy() {
        if (kind == Kind::Imager)
            IMG_TempFiles_Destroy(files);
        else
            ES_TempFiles_Destroy(files);
        files = nullptr;
    }
    std::string Stem() const { return kind == Kind::Imager ? "tmpzb_" : "tmpsif_"; }
};

// The members depend on their order: the prefix is built from the folder and the table from the
// prefix. File names therefore begin with "job1" inside the scratch folder.
class TempFiles : public ::testing::TestWithParam<Kind> {
protected:
    std::string dir = ScratchDir();
    std::string prefix = dir + "job1";
    Table table{GetParam(), prefix};
};

INSTANTIATE_TEST_SUITE_P(BothTables, TempFiles, ::testing::Values(Kind::Imager, Kind::EdgeSink),
                         [](const auto& info) { return info.param == Kind::Imager ? "Imager" : "EdgeSink"; });

// The length is compared first, which keeps the fixed first name out: "tmpzb_data" has 10
// characters where a random name has 6 + 8 = 14.
bool IsRandomName(const std::string& name, const std::string& stem) {
    if (name.size() != stem.size() + 8 || name.compare(0, stem.size(), stem) != 0) return false;
    return std::all_of(name.begin() + (long)stem.size(), name.end(), [](char c) { return c >= 'a' && c <= 'm'; });
}

TEST_P(TempFiles, FirstNameIsDataThenEightLettersAToM) {
    ASSERT_NE(table.files, nullptr);
    FILE* first = table.CreateTemp();
    ASSERT_NE(first, nullptr);
    std::vector<std::string> names = FilesIn(dir);
    ASSERT_EQ(names, std::vector<std::string>{"job1" + table.Stem() + "data"});
    // The stream is a real read-write file.
    ASSERT_EQ(std::fwrite("abc", 1, 3, first), 3u);
    // C requires a repositioning between writing and reading on one stream; without it the read
    // would be undefined.
    std::rewind(first);
    char back[4] = {};
    ASSERT_EQ(std::fread(back, 1, 3, first), 3u);
    EXPECT_STREQ(back, "abc");

    FILE* second = table.CreateTemp();
    ASSERT_NE(second, nullptr);
    names = FilesIn(dir);
    ASSERT_EQ(names.size(), 2u);
    // The folder listing has no promised order, so the new file is whichever one is not the "data"
    // file.
    std::string other = names[0] == "job1" + table.Stem() + "data" ? names[1] : names[0];
    EXPECT_TRUE(IsRandomName(other.substr(4), table.Stem())) << other;

    char name[IMG_TEMPFILES_NAME];
    // The name comes back without the path prefix, which is why the checks below put the prefix in
    // front of it.
    ASSERT_EQ(IMG_TempFiles_MakeName(table.files, name), 0);
    EXPECT_TRUE(IsRandomName(name, table.Stem())) << name;
    EXPECT_TRUE(fs::exists(prefix + name));  // reserved on disk, empty
    EXPECT_EQ(fs::file_size(prefix + name), 0u);

    EXPECT_EQ(table.Close(first), 0);
    EXPECT_EQ(table.Close(second), 0);
}

TEST_P(TempFiles, TableHoldsTwentyOpenFilesAndReusesEntries) {
    std::vector<FILE*> open;
    for (int i = 0; i < IMG_TEMPFILES_ENTRIES; ++i) {
        FILE* f = table.CreateTemp();
        ASSERT_NE(f, nullptr) << i;
        open.push_back(f);
    }
    EXPECT_EQ(IMG_TEMPFILES_ENTRIES, 20);
    // The 21st file is refused while all 20 entries are in use.
    EXPECT_EQ(table.CreateTemp(), nullptr);
    // The refused creation leaves no reserved name behind.
    EXPECT_EQ(FilesIn(dir).size(), 20u);
    ASSERT_EQ(table.Close(open.back()), 0);
    open.pop_back();
    EXPECT_EQ(FilesIn(dir).size(), 19u);
    // Over its life the table serves any number of files.
    for (int i = 0; i < 30; ++i) {
        FILE* f = table.CreateTemp();
        ASSERT_NE(f, nullptr) << i;
        ASSERT_EQ(table.Close(f), 0);
    }
    // Only 19 files are open here, after 50 creations in all. The count thus tells how many
    // entries have ever been taken, not how many are open, and stays at 20 because closed entries
    // are used again.
    EXPECT_EQ(table.files->usedCount, 20);
    for (FILE* f : open) EXPECT_EQ(table.Close(f), 0);
    EXPECT_TRUE(FilesIn(dir).empty());
}

TEST_P(TempFiles, DestroyClosesAndRemovesOpenTemporaryFiles) {
    ASSERT_NE(table.CreateTemp(), nullptr);
    // The middle one of three files is closed, so Destroy meets a free entry between two open ones
    // and must still get to the last.
    FILE* closed = table.CreateTemp();
    ASSERT_NE(table.CreateTemp(), nullptr);
    ASSERT_EQ(table.Close(closed), 0);
    EXPECT_EQ(FilesIn(dir).size(), 2u);
    table.Destroy();
    EXPECT_TRUE(FilesIn(dir).empty());
}

TEST_P(TempFiles, ClosingAStreamTheTableDoesNotKnowOnlyClosesIt) {
    std::string path = dir + "outside";
    FILE* outside = std::fopen(path.c_str(), "wb");
    ASSERT_NE(outside, nullptr);
    ASSERT_GE(std::fputs("kept", outside), 0);
    // The close succeeds but the file stays, unlike a file of the table, which is removed when it
    // is closed.
    EXPECT_EQ(table.Close(outside), 0);
    EXPECT_TRUE(fs::exists(path));
    EXPECT_EQ(fs::file_size(path), 4u);  // flushed by the close
}

TEST_P(TempFiles, NameMakingStopsAtOnceWhenTheFolderIsMissing) {
    // Creating the table succeeds although the folder does not exist; the error shows when a name
    // has to be reserved on disk.
    Table missing(GetParam(), dir + "no-such-folder/job");
    ASSERT_NE(missing.files, nullptr);
    char name[IMG_TEMPFILES_NAME];
    EXPECT_EQ(IMG_TempFiles_MakeName(missing.files, name), -1);
    EXPECT_EQ(missing.CreateTemp(), nullptr);
    EXPECT_EQ(missing.files->usedCount, 0);  // no entry taken
}

TEST(TempFilesTable, PrefixLengthLimitsAndHeapShortage) {
    struct Case {
        Kind kind;
        size_t length;
        bool accepted;
    };
    // The limits differ by one because the stems do: 244 + 6 and 243 + 7 both come to 250, and
    // with the eight random letters the longest path has 258 characters. An empty prefix is
    // accepted.
    const Case cases[] = {{Kind::Imager, 244, true},  {Kind::Imager, 245, false},
                          {Kind::EdgeSink, 243, true}, {Kind::EdgeSink, 244, false},
                          {Kind::Imager, 0, true},     {Kind::EdgeSink, 260, false}};
    for (const Case& c : cases) {
        Table t(c.kind, std::string(c.length, 'p'));
        EXPECT_EQ(t.files != nullptr, c.accepted) << (int)c.kind << " " << c.length;
        if (t.files) {
            EXPECT_EQ(std::strlen(t.files->pathPrefix), c.length);
        }
    }
    // A prefix field without a terminator is read no further than 260 bytes.
    char field[300];
    // No byte of the field is zero, so a plain string length would read past its end.
    std::memset(field, 'q', sizeof field);
    Area area = MakeArea(1 << 20);
    EXPECT_EQ(IMG_TempFiles_Create(IMG_Heap_Init(area.get(), 1 << 20), field), nullptr);

    // A heap with room for the record but not for the entries refuses the
    // table and gets the record back: one free hole of 200 units, no middle.
    Area small = MakeArea(102400);
    IMG_Heap* heap = IMG_Heap_Init(small.get(), 102400);
    // Sizes are in units of 16 bytes, and a block takes one unit more than is asked for. A request
    // of totalUnits - 1 thus fills the heap, one of totalUnits - 201 leaves 200 units free, and
    // one of 199 fits that hole exactly. The last request succeeds only if the failed creation
    // gave its record back.
    void* all = IMG_Heap_Alloc(heap, (uint32_t)(heap->totalUnits - 1) * 16);
    ASSERT_NE(all, nullptr);
    IMG_Heap_Free(heap, all);
    ASSERT_NE(IMG_Heap_Alloc(heap, (uint32_t)(heap->totalUnits - 201) * 16), nullptr);
    EXPECT_EQ(IMG_TempFiles_Create(heap, "x"), nullptr);  // 20 entries need 351 units
    EXPECT_NE(IMG_Heap_Alloc(heap, 199 * 16), nullptr);   // the whole hole, an exact fit
}

// A work memory over a single area, with "j" as the start of every file name. The fixture has no
// teardown for it, so each test destroys the memory itself.
struct WorkFiles : ::testing::Test {
    static constexpr uint32_t kBytes = 1 << 20;
    std::string dir = ScratchDir();
    Area area = MakeArea(kBytes);
    void* areas[1] = {area.get()};
    uint32_t sizes[1] = {kBytes};
    DCM_WorkMemory* memory = DCM_WorkMemory_Init(areas, sizes, 1, (dir + "j").c_str());
};

TEST_F(WorkFiles, FilesOpenedByNameStayAfterCloseAndDestroy) {
    ASSERT_NE(memory, nullptr);
    FILE* named = DCM_WorkMemory_OpenFile(memory, "page.bin", "wb");
    ASSERT_NE(named, nullptr);
    // Size and count work as in fwrite: two items of 4 bytes are written, the result is 2, and the
    // file ends up with 8 bytes.
    EXPECT_EQ(DCM_WorkMemory_Write(memory, "12345678", 4, 2, named), 2u);
    EXPECT_EQ(DCM_WorkMemory_CloseFile(memory, named), 0);
    EXPECT_EQ(fs::file_size(dir + "jpage.bin"), 8u);

    FILE* kept = DCM_WorkMemory_OpenFile(memory, "kept.bin", "wb");
    FILE* temp = DCM_WorkMemory_CreateTempFile(memory);
    ASSERT_TRUE(kept && temp);
    EXPECT_TRUE(fs::exists(dir + "jtmpsif_data"));
    // The descriptor reaches the same file as the stream.
    ASSERT_EQ(DCM_WorkMemory_Write(memory, "xy", 1, 2, temp), 2u);
    // fstat sees just what has left the stream's buffer, so without the flush the size could still
    // be 0.
    ASSERT_EQ(std::fflush(temp), 0);
    struct stat st {};
    ASSERT_EQ(fstat(DCM_WorkMemory_FileNo(memory, temp), &st), 0);
    EXPECT_EQ(st.st_size, 2);
    // One named and one temporary file are still open here. Destroy removes the temporary one and
    // leaves the named one on disk.
    DCM_WorkMemory_Destroy(memory);
    std::vector<std::string> left = FilesIn(dir);
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"jkept.bin", "jpage.bin"}));
}

TEST_F(WorkFiles, OpenByNameRefusesTooLongPathsBeforeTouchingDisk) {
    // Prefix + name + 2 may be 260 at most.
    std::string prefix = dir + "j";
    // With the prefix this makes 258 characters, and 258 + 2 = 260 is just allowed. The other name
    // is one longer and comes to 261.
    std::string fits(258 - prefix.size(), 'n');
    std::string tooLong(259 - prefix.size(), 'n');
    EXPECT_EQ(DCM_WorkMemory_OpenFile(memory, tooLong.c_str(), "wb"), nullptr);
    EXPECT_FALSE(fs::exists(prefix + tooLong));
    FILE* f = DCM_WorkMemory_OpenFile(memory, fits.c_str(), "wb");
    // The path may still be too long for this file system; only the check matters.
    if (f != nullptr) {
        EXPECT_EQ(DCM_WorkMemory_CloseFile(memory, f), 0);
    }
    // A path that passes the length check but cannot be opened also gives null.
    EXPECT_EQ(DCM_WorkMemory_OpenFile(memory, "missing/x", "rb"), nullptr);
    DCM_WorkMemory_Destroy(memory);
}

}  // namespace
