// Named by winddi.h and missing from Debian's mingw-w64; a printer driver
// needs nothing of it.
#pragma once
