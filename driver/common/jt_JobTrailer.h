// Job trailer and header patches: the universal exit language and the
// end-of-job command that close every job (with the job-information lines
// between them for devices that take the job-attribute form), and the two
// values written over the blank placeholders of a header the user
// interface prepared (the @BKTP text and the IWASIDE2START line).
//
// Texts are written in the job's text mode (pjl_GetTextMode of the model),
// the same as its header. Every writer takes the room it may use and fails
// with PJL_ERR_COPY rather than write past it. Stateless.
#pragma once

#include "driver/common/ddd_Reader.h"
#include "driver/common/pjl_JobHeader.h"
#include "platform/wintypes.h"

struct DrvJobInfo;  // ji_JobInfo.h

#define JT_EOJ_JOBATTR u"@PJL EOJ"
#define JT_EOJ_PLAIN u"@EOJO"

// Room for the trailer without job information: line end, ESC,
// "%-12345X" and the end-of-job text, plus 5. Negative on failure.
INT jt_TrailerSize(DddImage* model, DddImage* base);
// Exit language, end of job, line end into buffer (capacity bytes).
INT jt_WriteTrailer(DddImage* model, DddImage* base, BYTE* buffer, INT capacity);
INT jt_UelSize();
INT jt_WriteUel(BYTE* buffer, INT capacity);
INT jt_EndSize(DddImage* model, DddImage* base);
INT jt_WriteEnd(DddImage* model, DddImage* base, BYTE* buffer, INT capacity);

// The whole trailer in a new GlobalAlloc block: with info, the exit
// language, every job-information line (ji_Write until no more), end of
// job and line end; without, jt_WriteTrailer. 0 with *bytes / *length, or
// a negative code (no block). *status gets the job information's status
// word (bit 0: a required field was missing), 0 without info.
INT jt_BuildJobTrailer(DddImage* model, DddImage* base, DrvJobInfo* info, BYTE** bytes, DWORD* length,
                       DWORD* status);

// Writes "@BKTP=<value>" (wrapped as a JOBATTR line in the job-attribute
// form) at header + offset, only the text's own bytes. Offset 0 writes
// nothing and returns 1. 0 when the text cannot be built or does not fit
// inside headerLength at that offset (the header is then unchanged).
BOOL jt_PatchBktp(DddImage* model, DddImage* base, WORD value, DWORD offset, BYTE* header, DWORD headerLength);
// The same for "@PJL SET IWASIDE2START=" + "%5u" of the value.
BOOL jt_PatchSide2(DddImage* model, DddImage* base, WORD value, DWORD offset, BYTE* header, DWORD headerLength);
