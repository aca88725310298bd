// The user interface's strings come from the resource file, where strings
// are stored in blocks of 16 ids per language and a lookup takes the block
// of the user's language first: a neutral string in a block that also
// exists in English or German is hidden from those users. Each block is
// neutral or in named languages, never both. Read from the module's
// resource section, a standard .res file, with a reader of that format.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <string>

#include "platform/winload.h"

namespace {

// The languages of every string block (RT_STRING, named by ordinal) of a .res file.
std::map<WORD, std::set<WORD>> StringBlocks(const BYTE* res, DWORD size) {
  std::map<WORD, std::set<WORD>> blocks;
  auto u16 = [&](DWORD at) { WORD v; std::memcpy(&v, res + at, 2); return v; };
  auto u32 = [&](DWORD at) { DWORD v; std::memcpy(&v, res + at, 4); return v; };
  for (DWORD at = 0; at + 32 <= size;) {
    const DWORD dataSize = u32(at), headerSize = u32(at + 4);
    if (headerSize < 24 || at + headerSize + dataSize > size) {
      ADD_FAILURE() << "a record past the section at " << at;
      break;
    }
    DWORD p = at + 8;
    // TYPE and NAME: 0xFFFF and an ordinal, or a terminated UTF-16 name.
    auto id = [&](DWORD* q) -> INT {
      if (u16(*q) == 0xFFFF) {
        const INT v = u16(*q + 2);
        *q += 4;
        return v;
      }
      while (u16(*q)) *q += 2;
      *q += 2;
      return -1;
    };
    const INT type = id(&p), name = id(&p);
    p = (p + 3) & ~3u;
    const WORD language = u16(p + 6);  // after DataVersion (4) and MemoryFlags (2)
    if (type == 6 && name > 0) blocks[WORD(name)].insert(language);
    at = (at + headerSize + dataSize + 3) & ~3u;
  }
  return blocks;
}

TEST(ResourceBlocks, NoNeutralStringSharesABlockWithALanguage) {
  HMODULE module = LoadLibraryW(u"tavoir.dll");
  ASSERT_NE(nullptr, module);
  const auto* section = reinterpret_cast<const BYTE*>(GetProcAddress(module, "tavo_resource_section"));
  const auto* size = reinterpret_cast<const unsigned int*>(GetProcAddress(module, "tavo_resource_size"));
  ASSERT_TRUE(section && size);
  INT neutral = 0;
  std::string mixed;
  for (const auto& [block, languages] : StringBlocks(section, *size)) {
    if (!languages.count(0)) continue;
    ++neutral;
    for (WORD language : languages)
      if (language != 0)
        mixed += " " + std::to_string((block - 1) * 16) + "-" + std::to_string((block - 1) * 16 + 15) + "/" +
                 std::to_string(language);
  }
  EXPECT_GT(neutral, 10) << "the scripts' strings are neutral";
  EXPECT_EQ("", mixed) << "blocks with neutral strings that a language hides";
  FreeLibrary(module);
}

}  // namespace
