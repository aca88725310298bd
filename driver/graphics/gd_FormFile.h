// Form registration: the job's first page is held in the journal and
// written out at the job end, to the printer and into a form file. The
// folder and name come from the settings, which applications supply, so
// the file is kept inside the driver's own forms folder: the folder
// setting names a folder below it, the name a plain file name.
#pragma once

#include "driver/graphics/gd_Types.h"

// The driver's forms folder (created when missing).
#define FORM_DATA_FOLDER u"C:\\ProgramData\\Tavo\\Forms\\"
#define FORM_FILE_EXTENSION u".xfd"
// The file is written under this suffix and renamed when whole.
#define FORM_TEMP_SUFFIX u".tmp"

// base + folder + '\' + name + ".xfd" into path (MAX_PATH units) and the
// folder part into folderOut; -1 for a folder that is absolute, names a
// drive, steps out ("..") or holds an empty or reserved component, a name
// that is empty, holds a separator or is not a plain file name, or a result
// too long for a path (with the temporary suffix). '\', '/' and the yen
// sign all separate components.
INT form_CheckedPath(LPCWSTR base, LPCWSTR folder, LPCWSTR name, WCHAR path[260], WCHAR folderOut[260]);
// Every folder of `folder` from its drive on, made when missing; FALSE
// when one cannot be made.
BOOL form_MakeFolders(LPCWSTR folder);

// The form file of the job set up on the channel (mode 4): 1 the file is
// being written, 0 it is given up (the job prints without it), -1 the job
// output stops (the user cancelled the warning).
INT job_SetFormFile(DrvPDEV* pdev, WCHAR finalPath[260], WCHAR tempPath[260]);
// The open stored page closed, the form file set up, the job played with
// its first stored page only, the file made whole.
INT job_WriteForm(DrvPDEV* pdev);
INT job_ReplayAll(DrvPDEV* pdev);
