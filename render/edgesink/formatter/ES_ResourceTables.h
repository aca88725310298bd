// The requests the output side makes of the resource library, through the
// job controller's "RES_GetBuffer" and "RES_GetNumber": SQ21 parameter
// blocks and the page budget (type 100), colour grid tables (101), halftone
// screens (102), output curves and class tables (103). Blocks are read-only
// and owned by the library; they stay valid while it is loaded (until the
// controller is destroyed). Every call answers null (0 for numbers) for a
// null controller or a controller without the library's entry points, and
// passes the library's own null through. Called at page, kind and table
// starts, never per line, on the thread that drives the library handle.
#pragma once

#include <cstdint>

struct DCM_Controller;

// Resource types and ids.
constexpr uint32_t ES_RES_TYPE_SQ21 = 100;
constexpr uint32_t ES_RES_TYPE_GRID = 101;
constexpr uint32_t ES_RES_TYPE_SCREEN = 102;
constexpr uint32_t ES_RES_TYPE_CURVES = 103;
constexpr uint32_t ES_RES_ID_SQ21_COLOUR = 1000;
constexpr uint32_t ES_RES_ID_SQ21_MONO = 1001;
constexpr uint32_t ES_RES_ID_SCREEN_BASE = 3000;
constexpr uint32_t ES_RES_ID_CURVE_SET = 4000;
constexpr uint32_t ES_RES_ID_CLASS_TABLE_BASE = 4500;

// Block sizes, bytes.
constexpr int32_t ES_RES_SQ21_PARAMETERS_BYTES = 816;
constexpr int32_t ES_RES_GRID_TABLE_BYTES = 20420;
constexpr int32_t ES_RES_CURVE_SET_BYTES = 1024;
constexpr int32_t ES_RES_CLASS_TABLE_BYTES = 256;

// Any block of (type, id).
const void* ES_Resource_GetBuffer(const DCM_Controller* controller, uint32_t type, uint32_t id);
// Any number of (type, id).
uint16_t ES_Resource_GetNumber(const DCM_Controller* controller, uint32_t type, uint32_t id);

// The 816-byte SQ21 parameter block of mono (monoFlag non-zero, id 1001) or
// colour pages (id 1000), read in place.
const void* ES_Resource_SQ21Parameters(const DCM_Controller* controller, int32_t monoFlag);
// Copies that block into controller->codecParams (overwriting the previous
// kind's copy). The copy, or null (the storage unchanged) without a block.
const void* ES_Resource_LoadSQ21Parameters(DCM_Controller* controller, int32_t monoFlag);
// The page budget number n of the controller's SQ21 configuration value (a
// full-size page may take (n >> 1) MiB); 0, without asking, when that value
// is 0 (no budget from the library).
uint16_t ES_Resource_SQ21PageBudget(const DCM_Controller* controller);
// The 20,420-byte grid table named by byte 0 of a class's table-selection word.
const void* ES_Resource_GridTable(const DCM_Controller* controller, uint32_t tableSelection);
// The halftone screen of a screen number (id 3000 + number).
const void* ES_Resource_Screen(const DCM_Controller* controller, uint32_t screenNumber);
// The 1,024-byte output curve set (id 4000).
const void* ES_Resource_CurveSet(const DCM_Controller* controller);
// The 256-byte class table named by byte 1 of a class's table-selection word
// (id 4500 + that byte).
const void* ES_Resource_ClassTable(const DCM_Controller* controller, uint32_t tableSelection);
