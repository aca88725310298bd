/*
 * Loads the resource block for a page kind into the controller's storage and returns a pointer
 * into it. Each call that finds a block overwrites all four kinds, so a pointer from an earlier
 * call then shows the new values. A call that returns null leaves the storage as it was. The page
 * ratios are worked out after the copy, which would otherwise overwrite them.
 */
#include "render/edgesink/codec/ES_SQ21Parameters.h"

#include <cstring>

#include "render/imager/DCM_Controller.h"

static_assert(sizeof(ES_SQ21Parameters) == DCM_CODEC_PARAMS_BYTES);

int32_t ES_SQ21_StoredBytes(uint32_t bytesPerPixel, uint32_t tagWord) {
    const uint32_t tagBits = tagWord & 0xFF;
    if (tagBits == 0) return static_cast<int32_t>(bytesPerPixel);
    if (tagBits == 8) return static_cast<int32_t>(bytesPerPixel) + 1;
    return 0;
}

ES_SQ21KindBlock* ES_SQ21_GetParameters(DCM_Controller* controller, int32_t codecId, int32_t monoFlag,
                                        int32_t kind) {
    if (controller == nullptr || codecId != static_cast<int32_t>(ES_SQ21_CODEC_ID)) return nullptr;
    if (kind < 0 || kind >= ES_SQ21_KINDS || controller->getBuffer == nullptr) return nullptr;
    const void* block = controller->getBuffer(ES_SQ21_RES_TYPE, ES_SQ21_RES_ID_COLOUR + (monoFlag ? 1 : 0));
    if (block == nullptr) return nullptr;
    std::memcpy(controller->codecParams, block, sizeof(ES_SQ21Parameters));
    auto* params = reinterpret_cast<ES_SQ21Parameters*>(controller->codecParams);
    const uint32_t value = controller->encoderParam & 0xFFFF;
    if (value != 0 && controller->getNumber != nullptr) {
        const uint32_t n = controller->getNumber(ES_SQ21_RES_TYPE, value);
        const DCM_RenderParameter& set = monoFlag ? controller->monoRender : controller->colourRender;
        const uint32_t S = static_cast<uint32_t>(ES_SQ21_StoredBytes(set.format.bytesPerPixel, set.tagWord));
        const uint32_t numerator = uint32_t{controller->pageWidth} * uint32_t{controller->pageHeight} * S;
        // The lowest bit of n drops out: 8 and 9 both give 4 MiB, so a 4096 x 4096 page at one
        // stored byte gets 16777216 / 4194304 = 4.
        const uint32_t divisor = (n >> 1) << 20;
        // A divisor of 0 gives an infinite ratio: every target 0.
        const float ratio = static_cast<float>(static_cast<double>(numerator) / static_cast<double>(divisor));
        for (ES_SQ21KindBlock& k : params->kinds) k.pageRatio = ratio;
    }
    return &params->kinds[kind];
}
