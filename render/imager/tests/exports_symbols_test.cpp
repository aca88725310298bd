// The built module's dynamic symbol table, read with nm: exactly the 62
// exports by name, and nothing else of the library's own.
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>

#include <gtest/gtest.h>

namespace {

// The names must match the symbols exactly. A new export has to be added here and to the count in
// the test.
const std::set<std::string> kExports = {
    "ZB_Initialize", "ZB_Finalize", "ZB_ErrorFinalize", "ZB_GetMemSize",
    "ZB_StartJob", "ZB_EndJob", "ZB_StartPage", "ZB_EndPage", "ZB_ShowPage", "ZB_SetAxis",
    "ZB_SetColorParameter", "ZB_SendJobHeader", "ZB_SendJobTrailer", "ZB_SetPatternResolution",
    "ZB_SetRasterSmoothingMode",
    "ZB_SetLineWidth", "ZB_SetLineCap", "ZB_SetLineJoin", "ZB_SetMiterLimit", "ZB_SetLineType",
    "ZB_AdjustStroke", "ZB_SetFillMode", "ZB_SetDrawMode", "ZB_SetRopMode", "ZB_SetGraphicsMode",
    "ZB_SetSolidColor", "ZB_SetHatchPattern", "ZB_SetMaskPattern", "ZB_SetRasterPattern",
    "ZB_InitClip", "ZB_SetRectangleClip", "ZB_ClipPath",
    "ZB_InitPath", "ZB_MovePoint", "ZB_AddLinePath", "ZB_AddBezierPath", "ZB_AddRectanglePath",
    "ZB_AddRoundRectanglePath", "ZB_AddEllipseArcPath", "ZB_AddEllipseChordPath", "ZB_AddEllipsePiePath",
    "ZB_ClosePath", "ZB_DrawPath",
    "ZB_DrawLine", "ZB_DrawScanline", "ZB_DrawRectangle", "ZB_DrawRoundRectangle", "ZB_DrawCircleArc",
    "ZB_DrawCirclePie", "ZB_DrawEllipseArc", "ZB_DrawEllipseChord", "ZB_DrawEllipsePie", "ZB_DrawBezier",
    "ZB_DrawImageMask", "ZB_DrawImage",
    "ZB_DrawFont", "ZB_SetLogFont", "ZB_DrawCodeFont", "ZB_DrawDataFont", "ZB_StartFontRegister",
    "ZB_EndFontRegister", "ZB_GetFontRegister",
};

// Symbols every shared object defines for the linker and loader.
const std::set<std::string> kLinkerSymbols = {"_init", "_fini", "_edata", "_end", "__bss_start"};

TEST(ModuleSymbols, ExactlyTheSixtyTwoExports) {
    // A set silently drops duplicates, so this catches a name entered twice in the list as well as
    // one left out.
    ASSERT_EQ(kExports.size(), 62u);
    const char* dir = std::getenv("TAVO_MODULE_DIR");
    ASSERT_NE(dir, nullptr);
    // The quotes keep a folder with spaces in one piece. Error output is merged in, so it is read
    // from the pipe with the rest.
    const std::string command = std::string("nm -D --defined-only '") + dir + "/tavozd.so' 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::set<std::string> defined;
    char line[1024];
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        std::string text(line);
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
        // nm prints address, type and name, so "0000000000001a2b T ZB_EndJob" yields ZB_EndJob. A
        // line without a space is taken whole.
        const size_t last = text.rfind(' ');
        const std::string name = last == std::string::npos ? text : text.substr(last + 1);
        if (kLinkerSymbols.count(name) == 0) defined.insert(name);
    }
    // Checked before the comparison, so that a failed nm is reported as such and not as a long
    // list of missing names.
    ASSERT_EQ(pclose(pipe), 0) << "nm failed";
    // Equality works both ways: a missing export fails, and so does an extra symbol that became
    // visible.
    EXPECT_EQ(defined, kExports);
}

}  // namespace
