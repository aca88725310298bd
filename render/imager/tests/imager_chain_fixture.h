// Fixture of the processor, page and interface tests: a job record with a
// memory context over two small areas, the page-manager interface and a
// recorder that stands in for the page manager.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "render/imager/IMG_Job.h"
#include "render/imager/IMG_MemoryContext.h"
#include "render/imager/IMG_PageManagerInterface.h"
#include "render/imager/tests/memory_scratch.h"
#include "render/pagemanager/PM_Recorder.h"

namespace chaintest {

struct Imager {
    memtest::Area dl = memtest::MakeArea(1 << 20);
    memtest::Area rb = memtest::MakeArea(1 << 18);
    IMG_Job job{};
    PM_Recorder recorder{};
    std::string dir = memtest::ScratchDir();

    Imager() {
        void* const areas[2] = {dl.get(), rb.get()};
        const uint32_t sizes[2] = {1 << 20, 1 << 18};
        job.context.memory = IMG_Memory_Create(areas, sizes, 2, dir.c_str());
        job.context.job = &job;
        job.outputResolutionX = job.outputResolutionY = 600;
        PM_Recorder_Init(&recorder);
        job.pmInterface = IMG_PageManagerInterface_Create(&job.context, 600, 600);
        IMG_PageManagerInterface_SetRecorder(job.pmInterface, &recorder);
    }
    ~Imager() {
        if (job.pmInterface != nullptr) job.pmInterface->destroy(job.pmInterface);
        IMG_Memory_Destroy(job.context.memory);
    }
    IMG_Context* context() { return &job.context; }
    IMG_PageManagerInterface* pmif() { return job.pmInterface; }

    std::vector<std::string> ops() const {
        std::vector<std::string> out;
        for (int k = 0; k < recorder.count; ++k) out.emplace_back(recorder.calls[k].op);
        return out;
    }
    const PM_RecordedCall& last() const { return recorder.calls[recorder.count - 1]; }
};

}  // namespace chaintest
