#include "tools/tavoprint/ProcTable.h"

#include <type_traits>

#include "platform/winerror.h"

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
        slot = reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
        if (slot == nullptr && missing.empty()) missing = name;
    };
    // Slot order of the graphics driver's table.
    take(table->setAxis, "ZB_SetAxis");
    take(table->initClip, "ZB_InitClip");
    take(table->setRectangleClip, "ZB_SetRectangleClip");
    take(table->clipPath, "ZB_ClipPath");
    take(table->setLineWidth, "ZB_SetLineWidth");
    take(table->setLineCap, "ZB_SetLineCap");
    take(table->setLineJoin, "ZB_SetLineJoin");
    take(table->setMiterLimit, "ZB_SetMiterLimit");
    take(table->setLineType, "ZB_SetLineType");
    take(table->adjustStroke, "ZB_AdjustStroke");
    take(table->setFillMode, "ZB_SetFillMode");
    take(table->setDrawMode, "ZB_SetDrawMode");
    take(table->setRopMode, "ZB_SetRopMode");
    take(table->setSolidColor, "ZB_SetSolidColor");
    take(table->setHatchPattern, "ZB_SetHatchPattern");
    take(table->setMaskPattern, "ZB_SetMaskPattern");
    take(table->setRasterPattern, "ZB_SetRasterPattern");
    take(table->setGraphicsMode, "ZB_SetGraphicsMode");
    take(table->initPath, "ZB_InitPath");
    take(table->closePath, "ZB_ClosePath");
    take(table->drawPath, "ZB_DrawPath");
    take(table->addLinePath, "ZB_AddLinePath");
    take(table->addRectanglePath, "ZB_AddRectanglePath");
    take(table->drawLine, "ZB_DrawLine");
    take(table->drawScanline, "ZB_DrawScanline");
    take(table->drawRectangle, "ZB_DrawRectangle");
    take(table->drawImageMask, "ZB_DrawImageMask");
    take(table->drawImage, "ZB_DrawImage");
    take(table->drawFont, "ZB_DrawFont");
    take(table->startJob, "ZB_StartJob");
    take(table->endJob, "ZB_EndJob");
    take(table->startPage, "ZB_StartPage");
    take(table->endPage, "ZB_EndPage");
    take(table->showPage, "ZB_ShowPage");
    take(table->setPatternResolution, "ZB_SetPatternResolution");
    take(table->setColorParameter, "ZB_SetColorParameter");
    take(table->movePoint, "ZB_MovePoint");
    take(table->initialize, "ZB_Initialize");
    take(table->finalize, "ZB_Finalize");
    take(table->getMemSize, "ZB_GetMemSize");
    take(table->addEllipseArcPath, "ZB_AddEllipseArcPath");
    take(table->addEllipseChordPath, "ZB_AddEllipseChordPath");
    take(table->addEllipsePiePath, "ZB_AddEllipsePiePath");
    take(table->addBezierPath, "ZB_AddBezierPath");
    take(table->addRoundRectanglePath, "ZB_AddRoundRectanglePath");
    take(table->drawCircleArc, "ZB_DrawCircleArc");
    take(table->drawEllipseArc, "ZB_DrawEllipseArc");
    take(table->drawEllipseChord, "ZB_DrawEllipseChord");
    take(table->drawCirclePie, "ZB_DrawCirclePie");
    take(table->drawEllipsePie, "ZB_DrawEllipsePie");
    take(table->drawBezier, "ZB_DrawBezier");
    take(table->drawRoundRectangle, "ZB_DrawRoundRectangle");
    take(table->setLogFont, "ZB_SetLogFont");
    take(table->drawCodeFont, "ZB_DrawCodeFont");
    take(table->drawDataFont, "ZB_DrawDataFont");
    take(table->sendJobHeader, "ZB_SendJobHeader");
    take(table->sendJobTrailer, "ZB_SendJobTrailer");
    take(table->errorFinalize, "ZB_ErrorFinalize");
    take(table->setRasterSmoothingMode, "ZB_SetRasterSmoothingMode");
    if (!missing.empty()) {
        *error = std::string(libraryName) + " lacks " + missing;
        FreeLibrary(module);
        *table = ProcTable{};
        return false;
    }
    table->module = module;
    return true;
}

void ProcTable_Release(ProcTable* table) {
    if (table->module != nullptr) FreeLibrary(table->module);
    *table = ProcTable{};
}
