/*
 * Maps the output side's needs to (type, id) lookups through two function pointers of the job
 * controller. The named requests only compute an id and go through the two general getters, which
 * hold the checks for a missing controller or entry point. Loading SQ21 parameters is the one
 * request that changes the controller.
 */
#include "render/edgesink/formatter/ES_ResourceTables.h"

#include <cstring>

#include "render/imager/DCM_Controller.h"

// Keeps the copy in LoadSQ21Parameters tied to the block size.
static_assert(ES_RES_SQ21_PARAMETERS_BYTES == DCM_CODEC_PARAMS_BYTES);

const void* ES_Resource_GetBuffer(const DCM_Controller* controller, uint32_t type, uint32_t id) {
    if (controller == nullptr || controller->getBuffer == nullptr) return nullptr;
    return controller->getBuffer(type, id);
}

uint16_t ES_Resource_GetNumber(const DCM_Controller* controller, uint32_t type, uint32_t id) {
    if (controller == nullptr || controller->getNumber == nullptr) return 0;
    return controller->getNumber(type, id);
}

const void* ES_Resource_SQ21Parameters(const DCM_Controller* controller, int32_t monoFlag) {
    return ES_Resource_GetBuffer(controller, ES_RES_TYPE_SQ21,
                                 monoFlag != 0 ? ES_RES_ID_SQ21_MONO : ES_RES_ID_SQ21_COLOUR);
}

const void* ES_Resource_LoadSQ21Parameters(DCM_Controller* controller, int32_t monoFlag) {
    const void* block = ES_Resource_SQ21Parameters(controller, monoFlag);
    // Leaving here also covers a null controller, before its storage is touched.
    if (block == nullptr) return nullptr;
    std::memcpy(controller->codecParams, block, sizeof controller->codecParams);
    return controller->codecParams;
}

uint16_t ES_Resource_SQ21PageBudget(const DCM_Controller* controller) {
    // The configuration value serves as the resource id itself, so 0 ends the request early.
    if (controller == nullptr || controller->encoderParam == 0) return 0;
    return ES_Resource_GetNumber(controller, ES_RES_TYPE_SQ21, controller->encoderParam);
}

const void* ES_Resource_GridTable(const DCM_Controller* controller, uint32_t tableSelection) {
    // Only byte 0 counts: 0x0302 asks for grid table 2.
    return ES_Resource_GetBuffer(controller, ES_RES_TYPE_GRID, tableSelection & 0xFF);
}

const void* ES_Resource_Screen(const DCM_Controller* controller, uint32_t screenNumber) {
    return ES_Resource_GetBuffer(controller, ES_RES_TYPE_SCREEN, ES_RES_ID_SCREEN_BASE + screenNumber);
}

const void* ES_Resource_CurveSet(const DCM_Controller* controller) {
    return ES_Resource_GetBuffer(controller, ES_RES_TYPE_CURVES, ES_RES_ID_CURVE_SET);
}

const void* ES_Resource_ClassTable(const DCM_Controller* controller, uint32_t tableSelection) {
    // Byte 1 is the offset: 0x0302 gives id 4500 + 3 = 4503.
    return ES_Resource_GetBuffer(controller, ES_RES_TYPE_CURVES,
                                 ES_RES_ID_CLASS_TABLE_BASE + ((tableSelection >> 8) & 0xFF));
}
