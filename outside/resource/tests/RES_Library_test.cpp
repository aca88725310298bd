// The resource library as the rendering library sees it: loaded by file,
// both exports resolved, every block read through the layouts of
// RES_Tables.h. Expected ids come from what the driver and the codec ask for,
// not from the library's own data.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "RES_Tables.h"
#include "platform/winload.h"

namespace {

// Opens the built resource library once and checks what its two exports return. Lib() keeps the
// handle and both function pointers in a static, SetUp stops a test when one of them is null, and
// Get and As then fetch blocks through them. The id lists and ServedBlocks() feed the loops over
// the blocks. Tolerance() and Convert() repeat the arithmetic of the codec and the colour
// converter, so that parameters and grids are judged by their effect as well as by their raw
// values.
struct Module {
  void* handle = nullptr;
  RES_GetBufferFn getBuffer = nullptr;
  RES_GetNumberFn getNumber = nullptr;
};

// The static is initialised on the first call and the handle is not closed, so block pointers stay
// good from test to test. A failed open leaves the members null, is not tried again, and shows up
// in SetUp.
const Module& Lib() {
  static const Module m = [] {
    Module r;
    const char* dir = std::getenv("TAVO_MODULE_DIR");
    const std::string path = std::string(dir ? dir : ".") + "/zbres.so";
    r.handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (r.handle) {
      r.getBuffer = reinterpret_cast<RES_GetBufferFn>(dlsym(r.handle, "RES_GetBuffer"));
      r.getNumber = reinterpret_cast<RES_GetNumberFn>(dlsym(r.handle, "RES_GetNumber"));
    }
    return r;
  }();
  return m;
}

class ResourceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(Lib().handle, nullptr) << dlerror();
    ASSERT_NE(Lib().getBuffer, nullptr);
    ASSERT_NE(Lib().getNumber, nullptr);
  }
  static const void* Get(DWORD type, DWORD id) { return Lib().getBuffer(type, id); }
  // The cast is unchecked: T has to be the layout that belongs to the resource type. A null block
  // stays null, so callers assert before reading.
  template <typename T>
  static const T* As(DWORD type, DWORD id) { return static_cast<const T*>(Get(type, id)); }
};

// Grid and class-table numbers the driver's table-selection words name.
const std::vector<DWORD> kColourNumbers = {11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 23,
                                           24, 25, 26, 27, 28, 29, 30, 31, 33, 34};
// Written out apart from the library's rows, so a new screen is covered only once its id is added
// here.
const std::vector<DWORD> kScreenIds = {3000, 3001, 3002, 3003, 3004};

// Size 0 marks a screen, whose length follows from its header, or a request that is expected to
// give null.
struct Block {
  DWORD type, id;
  std::size_t size;
};

std::vector<Block> ServedBlocks() {
  std::vector<Block> all = {{100, 1000, 816}, {100, 1001, 816}, {103, 4000, 1024}};
  for (DWORD n : kColourNumbers) {
    all.push_back({101, n, 20420});
    all.push_back({103, 4500 + n, 256});
  }
  for (DWORD id : kScreenIds) all.push_back({102, id, 0});  // size from its header
  return all;
}

// The controller loads the library by the name the driver gives, with
// LoadLibraryA, and resolves both exports by name.
TEST_F(ResourceTest, LoadsByItsWindowsName) {
  for (const char* name : {"zbres.dll", "C:\\Windows\\System32\\spool\\drivers\\x64\\3\\ZBRES.DLL"}) {
    HMODULE m = LoadLibraryA(name);
    ASSERT_NE(m, nullptr) << name;
    auto getBuffer = reinterpret_cast<RES_GetBufferFn>(reinterpret_cast<void*>(GetProcAddress(m, "RES_GetBuffer")));
    auto getNumber = reinterpret_cast<RES_GetNumberFn>(reinterpret_cast<void*>(GetProcAddress(m, "RES_GetNumber")));
    ASSERT_NE(getBuffer, nullptr) << name;
    ASSERT_NE(getNumber, nullptr) << name;
    // Blocks live in the library's static storage, so equal addresses show that both ways of
    // loading reached the same image; a second copy would have blocks of its own.
    EXPECT_EQ(getBuffer(100, 1000), Get(100, 1000)) << "one library, one set of blocks";
    EXPECT_EQ(getNumber(100, 64), 64);
    EXPECT_EQ(GetProcAddress(m, "RES_GetTable"), nullptr);
    EXPECT_TRUE(FreeLibrary(m));
  }
}

TEST_F(ResourceTest, EveryServedBlockIsWholeAndApart) {
  struct Span {
    const uint8_t* begin;
    std::size_t size;
    DWORD type, id;
  };
  std::vector<Span> spans;
  for (const Block& b : ServedBlocks()) {
    const auto* p = As<uint8_t>(b.type, b.id);
    ASSERT_NE(p, nullptr) << b.type << "/" << b.id;
    std::size_t size = b.size;
    if (b.type == 102) {
      RES_ScreenHeader h;
      std::memcpy(&h, p, sizeof h);
      // An 8x8 screen gives 12 + 64 = 76 bytes.
      size = sizeof h + std::size_t{h.width} * h.height;
    }
    std::vector<uint8_t> copy(p, p + size);  // the whole block must be readable
    EXPECT_EQ(p, As<uint8_t>(b.type, b.id)) << "the same block on every call";
    spans.push_back({p, size, b.type, b.id});
  }
  // Once sorted by address, comparing neighbours is enough: if each block ends at or before the
  // start of the next, no two overlap. Blocks may touch, hence LE.
  std::sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) { return a.begin < b.begin; });
  for (std::size_t i = 1; i < spans.size(); ++i) {
    EXPECT_LE(spans[i - 1].begin + spans[i - 1].size, spans[i].begin)
        << spans[i - 1].type << "/" << spans[i - 1].id << " overlaps " << spans[i].type << "/" << spans[i].id;
  }
}

TEST_F(ResourceTest, UnknownRequestsGiveNothing) {
  // Mostly near misses: ids just outside a range, gaps in the colour numbers (21, 32, and 4532 =
  // 4500 + 32), ids that belong to another type (102 with 4000), and 64, which only the number
  // export answers.
  const Block unknown[] = {{100, 0, 0},    {100, 999, 0},  {100, 1002, 0},  {100, 64, 0},   {99, 1000, 0},
                           {101, 0, 0},    {101, 21, 0},   {101, 32, 0},    {101, 35, 0},   {101, 1000, 0},
                           {102, 0, 0},    {102, 2999, 0}, {102, 3005, 0},  {102, 4000, 0}, {103, 3999, 0},
                           {103, 4001, 0}, {103, 4499, 0}, {103, 4500, 0},  {103, 4532, 0}, {103, 4535, 0},
                           {104, 4000, 0}, {0, 0, 0},      {0xFFFFFFFF, 0xFFFFFFFF, 0}};
  for (const Block& b : unknown) EXPECT_EQ(Get(b.type, b.id), nullptr) << b.type << "/" << b.id;
}

TEST_F(ResourceTest, PageBudgetNumbers) {
  struct Case {
    DWORD type, id;
    WORD number;
  };
  const Case cases[] = {{100, 64, 64},  {100, 32, 32}, {100, 128, 128}, {100, 0, 0},
                        {100, 1000, 0}, {100, 65, 0},  {101, 64, 0},    {0, 64, 0}};
  for (const Case& c : cases) EXPECT_EQ(Lib().getNumber(c.type, c.id), c.number) << c.type << "/" << c.id;
  // The driver's default configuration: a full page may take 32 MiB.
  EXPECT_EQ(static_cast<uint32_t>(Lib().getNumber(100, 64) >> 1) << 20, 33554432u);
  // A served number of 0 or 1 would make every page target 0.
  for (DWORD id = 0; id < 0x10000; id += 2) {
    const WORD n = Lib().getNumber(100, id);
    // 0 means the id is not served and is skipped; only even ids are tried.
    if (n != 0) {
      EXPECT_GE(n, 2) << id;
    }
  }
}

// The codec's tolerance function, to see what a level's P0 does.
int Tolerance(int p0, int i) {
  // With p0 = 0 no entry i >= 0 is below -p0, so every tolerance is 0 and only exact matches pass.
  if (p0 <= 0) return i < -p0 ? 255 : 0;
  // The two formulas meet at 600: 300 gives (6000 + 300) / 600 = 10, 600 gives 4 + 16 = 20, and
  // 19200 gives 128 + 16 = 144.
  const int base = std::clamp(p0 >= 600 ? p0 / 150 + 16 : (20 * p0 + 300) / 600, 0, 255);
  // The allowance shrinks with i. For p0 = 600 the quotient is 75 / i, so entries up to 3 keep the
  // base of 20 and entry 4 drops to 18.
  return i == 0 ? base : std::min(base, (p0 / 8) / i);
}

TEST_F(ResourceTest, SQ21BlocksFitTheCodecAndItsDecoder) {
  const struct {
    DWORD id;
    int32_t refEMode;  // the decoder's fixed fifth reference for these pixels
  } blocks[] = {{1000, 1}, {1001, 8}};
  for (const auto& b : blocks) {
    const auto* params = As<RES_SQ21Parameters>(100, b.id);
    ASSERT_NE(params, nullptr);
    for (int k = 0; k < RES_SQ21_KINDS; ++k) {
      const RES_SQ21KindBlock& kind = params->kinds[k];
      SCOPED_TRACE("block " + std::to_string(b.id) + " kind " + std::to_string(k));
      EXPECT_GE(kind.levelLimit, 1);
      EXPECT_LE(kind.levelLimit, 7);
      EXPECT_GE(kind.lineRatio, 0.5f) << "the codec's room is twice the raw line";
      EXPECT_GT(kind.pageRatio, 0.0f);
      for (int l = 0; l < RES_SQ21_LEVELS; ++l) {
        const RES_SQ21Level& level = kind.levels[l];
        EXPECT_EQ(level.refEMode, b.refEMode) << "level " << l;
        EXPECT_EQ(level.refFlags & ~(0x1Eu | 0x80000000u), 0u) << "level " << l;
        EXPECT_EQ(level.class2RefFlags & ~(0x1Eu | 0x80000000u), 0u) << "level " << l;
        EXPECT_GE(level.tolerance, 0) << "level " << l;
        if (k == 3) {
          EXPECT_GE(level.blockMode, 0);
          EXPECT_LE(level.blockMode, 2);
          EXPECT_GE(level.bandRows, 1);
          EXPECT_LE(level.bandRows, 8);
        }
        if (l > 0) {  // later levels never tolerate less
          // Equal tolerances must pass: Round21 levels 1 and 2 both use 1200 and differ in block
          // mode and size.
          for (int i = 0; i < 64; ++i) {
            EXPECT_GE(Tolerance(level.tolerance, i), Tolerance(kind.levels[l - 1].tolerance, i))
                << "level " << l << " entry " << i;
          }
        }
      }
    }
    EXPECT_EQ(params->kinds[0].levels[0].tolerance, 0) << "SQ21-ALLA is lossless";
    EXPECT_EQ(params->kinds[2].levels[0].tolerance, 0) << "FullRaster starts lossless";
    EXPECT_GT(params->kinds[1].levels[0].tolerance, 0) << "ImageReduction reduces from its first level";
    // Strongest Round21 level averages every pixel.
    EXPECT_EQ(params->kinds[3].levels[params->kinds[3].levelLimit - 1].blockMode, 2);
  }
}

uint8_t NodeByte(uint32_t node, int j) { return static_cast<uint8_t>(node >> (24 - 8 * j)); }

// Four output bytes of a pixel (blue, green, red), the way the colour
// converter reads a grid table: input curves, white short-cut, tetrahedra.
void Convert(const RES_GridTable& g, int b, int gr, int r, uint8_t out[4]) {
  const int u[3] = {g.inputCurves[0][b], g.inputCurves[1][gr], g.inputCurves[2][r]};
  // Without this case white would miss 255: input 255 lies 15/16 of the way from node 15 to node
  // 16, and in grid 11 (240 + 15 * 255) / 16 truncates to 254.
  if (u[0] == 255 && u[1] == 255 && u[2] == 255) {
    out[0] = out[1] = out[2] = 255;
    out[3] = 0;
    return;
  }
  const int step[3] = {289, 17, 1};
  int f[3] = {u[0] & 15, u[1] & 15, u[2] & 15};
  int order[3] = {0, 1, 2};
  // The order of equal fractions does not matter, because the corner between them gets weight 0.
  std::sort(order, order + 3, [&](int a, int c) { return f[a] > f[c]; });
  int index = (u[0] >> 4) * 289 + (u[1] >> 4) * 17 + (u[2] >> 4);
  // The weights add up to 16. Fractions 3, 10, 0 give the order 1, 0, 2 and the weights 6, 7, 3,
  // 0.
  const int weights[4] = {16 - f[order[0]], f[order[0]] - f[order[1]], f[order[1]] - f[order[2]], f[order[2]]};
  int sum[4] = {0, 0, 0, 0};
  for (int v = 0; v < 4; ++v) {
    // Walks from the cell's low corner to its high one, largest fraction first. The start is at
    // most 15 on an axis, so the walk ends at node 16 at the latest.
    if (v > 0) index += step[order[v - 1]];
    for (int j = 0; j < 4; ++j) sum[j] += weights[v] * NodeByte(g.nodes[index], j);
  }
  for (int j = 0; j < 4; ++j) out[j] = static_cast<uint8_t>(sum[j] >> 4);
}

TEST_F(ResourceTest, GridTablesAreMonotoneLightFormWithBlack) {
  auto at = [](const RES_GridTable& g, int i0, int i1, int i2) { return g.nodes[i0 * 289 + i1 * 17 + i2]; };
  for (DWORD n : kColourNumbers) {
    SCOPED_TRACE("grid " + std::to_string(n));
    const auto* g = As<RES_GridTable>(101, n);
    ASSERT_NE(g, nullptr);
    for (int j = 0; j < 3; ++j) {
      EXPECT_EQ(g->inputCurves[j][0], 0);
      EXPECT_EQ(g->inputCurves[j][255], 255);
      for (int i = 1; i < 256; ++i) ASSERT_GE(g->inputCurves[j][i], g->inputCurves[j][i - 1]);
    }
    EXPECT_EQ(at(*g, 16, 16, 16), 0xFFFFFF00u) << "white node matches the converter's white";
    EXPECT_EQ(at(*g, 0, 0, 0) & 0xFFFFFF00u, 0u) << "black has full colour ink";
    EXPECT_GT(NodeByte(at(*g, 0, 0, 0), 3), 0) << "black generates black ink";
    // a and c hold two axes while i walks the third. Equal neighbours must pass: in the mono
    // grids, with saturation 0, an ink depends only on the smallest of the three, so a step may
    // change nothing.
    for (int a = 0; a < 17; ++a) {
      for (int c = 0; c < 17; ++c) {
        for (int i = 1; i < 17; ++i) {
          // Byte 0 follows red (axis 2), byte 1 green (axis 1), byte 2 blue (axis 0).
          ASSERT_GE(NodeByte(at(*g, a, c, i), 0), NodeByte(at(*g, a, c, i - 1), 0));
          ASSERT_GE(NodeByte(at(*g, a, i, c), 1), NodeByte(at(*g, a, i - 1, c), 1));
          ASSERT_GE(NodeByte(at(*g, i, a, c), 2), NodeByte(at(*g, i - 1, a, c), 2));
          // Black ink only falls as any input lightens.
          ASSERT_LE(NodeByte(at(*g, a, c, i), 3), NodeByte(at(*g, a, c, i - 1), 3));
          ASSERT_LE(NodeByte(at(*g, a, i, c), 3), NodeByte(at(*g, a, i - 1, c), 3));
          ASSERT_LE(NodeByte(at(*g, i, a, c), 3), NodeByte(at(*g, i - 1, a, c), 3));
        }
      }
    }
    // A gray ramp through the converter stays neutral and monotone, and
    // reaches white without a jump at the short-cut.
    uint8_t prev[4] = {0, 0, 0, 255};
    for (int v = 0; v < 256; ++v) {
      uint8_t out[4];
      Convert(*g, v, v, v, out);
      EXPECT_EQ(out[0], out[1]) << v;
      EXPECT_EQ(out[1], out[2]) << v;
      ASSERT_GE(out[0], prev[0]) << v;
      ASSERT_LE(out[3], prev[3]) << v;
      if (v == 255) {
        // In grid 11 input 254 gives (2 * 240 + 14 * 255) / 16 = 253, a step of 2 up to white.
        EXPECT_LE(out[0] - prev[0], 4) << "one node step, not a jump";
      }
      std::memcpy(prev, out, 4);
    }
  }
}

TEST_F(ResourceTest, CurvesKeepTheirEndsAndOrder) {
  std::vector<std::pair<std::string, const uint8_t*>> curves;
  const auto* set = As<RES_CurveSet>(103, 4000);
  ASSERT_NE(set, nullptr);
  for (int j = 0; j < 4; ++j) curves.emplace_back("curve " + std::to_string(j), set->curves[j]);
  for (DWORD n : kColourNumbers) {
    const auto* t = As<RES_ClassTable>(103, 4500 + n);
    ASSERT_NE(t, nullptr) << n;
    curves.emplace_back("class table " + std::to_string(n), t->map);
  }
  for (const auto& [name, c] : curves) {
    EXPECT_EQ(c[0], 0) << name;
    EXPECT_EQ(c[255], 255) << name;
    // Not strictly rising: in table 4534 (gamma 90) entry 1 is already 2, so 256 entries share
    // fewer than 256 values and some repeat.
    for (int i = 1; i < 256; ++i) ASSERT_GE(c[i], c[i - 1]) << name << " at " << i;
  }
}

TEST_F(ResourceTest, ScreensCoverEveryLevelInOrder) {
  for (DWORD id : kScreenIds) {
    SCOPED_TRACE("screen " + std::to_string(id));
    const auto* p = As<uint8_t>(102, id);
    ASSERT_NE(p, nullptr);
    RES_ScreenHeader h;
    std::memcpy(&h, p, sizeof h);
    ASSERT_GE(h.width, 1);
    ASSERT_GE(h.height, 1);
    EXPECT_LT(h.rowShift, h.width);
    for (uint8_t r : h.reserved) EXPECT_EQ(r, 0);
    const std::size_t n = std::size_t{h.width} * h.height;
    const uint8_t* t = p + sizeof h;
    // Pixel value v sets the bits whose threshold is at most v.
    std::size_t prev = 0;
    for (int v = 0; v < 256; ++v) {
      const std::size_t set = static_cast<std::size_t>(std::count_if(t, t + n, [v](uint8_t x) { return x <= v; }));
      if (v == 0) {
        EXPECT_EQ(set, 0u) << "white paper stays white";
      }
      if (v == 255) {
        EXPECT_EQ(set, n) << "full value fills the cell";
      }
      EXPECT_GE(set, prev) << v;
      prev = set;
    }
    // Thresholds are 1 + rank * 255 / n, so they are distinct only while n is at most 255. With 64
    // pixels they run 1, 4, 8 and on; with 256, ranks 0 and 1 both give 1.
    if (n <= 255) {  // small cells give every pixel its own level
      std::vector<uint8_t> sorted(t, t + n);
      std::sort(sorted.begin(), sorted.end());
      EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end());
    }
  }
  // The clustered 8x8 dot starts next to the cell centre, the ordered
  // dither spreads its first levels to opposite corners of the cell.
  const uint8_t* dot = As<uint8_t>(102, 3000) + sizeof(RES_ScreenHeader);
  // The centre of an 8-wide cell falls between pixels 3 and 4, so four pixels are equally near;
  // the tie goes to the first in row-major order, row 3, column 3.
  EXPECT_EQ(*std::min_element(dot, dot + 64), dot[3 * 8 + 3]);
  const uint8_t* dither = As<uint8_t>(102, 3004) + sizeof(RES_ScreenHeader);
  // Pixels (0,0), (4,4) and (1,0) have dither indices 0, 1 and 32, hence thresholds 1, 4 and 128.
  EXPECT_LT(dither[0], dither[1]);
  EXPECT_LT(dither[4 * 8 + 4], dither[1]);
}

}  // namespace
