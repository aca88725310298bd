// The job information of a PDEV: the record of the driver core library fed
// with the facts of the job layout and of each page started on the device.
#include <cstdio>

#include "driver/common/ji_JobInfo.h"
#include "driver/graphics/gd_Pdev.h"

// A PDEV that already holds a record keeps it and still gets 0, so repeated calls neither leak nor
// reset it.
INT ji_Create(DrvPDEV* pdev) {
  if (pdev->jobInfo != nullptr) return 0;
  pdev->jobInfo = ji_CreateRecord();
  return pdev->jobInfo != nullptr ? 0 : -1;
}

void ji_Destroy(DrvPDEV* pdev) {
  // The pointer is cleared afterwards, so a second call does nothing and ji_Create can make a new
  // record.
  if (pdev->jobInfo != nullptr) ji_DestroyRecord(pdev->jobInfo);
  pdev->jobInfo = nullptr;
}

// Collects the facts from the layout, fax, page setup and sheet parts of the PDEV, then passes
// them to the overload that takes the record.
void ji_FillJobFields(DrvPDEV* pdev) {
  if (pdev->jobInfo == nullptr) return;
  const DrvJobLayout& l = pdev->layout;
  JiJobFacts f{};
  f.version = l.version;
  f.formRegistration = l.formRegistration;
  f.faxJob = pdev->faxModel != 0;
  f.faxCoverOnly = pdev->fax.coverOnly;
  f.faxDelayed = pdev->fax.faxFlag1800;
  f.storedJobType = l.storedJobType;
  f.driverCollate = l.driverCollate;
  f.collate = l.collate;
  f.copies = l.copies;
  f.booklet = l.booklet;
  f.duplex = static_cast<INT>(pdev->pageSetup.duplexEdge);
  f.pagesPerSheet = pdev->pageSetup.perSheet;
  f.poster = l.poster;
  f.posterColumns = l.posterColumns;
  f.posterRows = l.posterRows;
  f.reverseOrder = l.reverseOrder;
  f.slipSheets = l.slipSheets;
  f.tonerSave = l.tonerSave;
  f.logicalPages = pdev->sheet.logicalPages;
  ji_FillJobFields(pdev->jobInfo, &f);
}

INT ji_AddPage(DrvPDEV* pdev) {
  if (pdev->jobInfo == nullptr) return -1;
  // One geometry supplies width, length and code together, so the three cannot disagree; device
  // paper code 267 selects the page's geometry instead.
  const DrvPaperGeometry& g = pdev->pageSetup.device.paperCode == 267 ? pdev->pageSetup.page : pdev->pageSetup.device;
  JiPageFacts p{};
  p.formRegistration = pdev->layout.formRegistration;
  p.paperWidth = static_cast<WORD>(g.width);
  p.paperLength = static_cast<WORD>(g.height);
  p.paperCode = static_cast<WORD>(g.paperCode);
  // Values above 1 collapse to 2, so a blankWord of 5 is stored as 2.
  p.blankSheet = static_cast<WORD>(pdev->sheet.blankWord > 1 ? 2 : pdev->sheet.blankWord);
  p.colourMode = pdev->layout.colourMode;
  // Colour mode 1 gives 1. Mode 0 gives 1 unless colourWord is 2, which gives 2. Other modes give
  // 2.
  p.pageColour = pdev->layout.colourMode == 1 ? 1 : pdev->layout.colourMode == 0 && pdev->sheet.colourWord != 2 ? 1 : 2;
  p.detectColour = pdev->layout.detectColour;
  p.detectedColours = pdev->sheet.detectedCount;
  p.source = static_cast<WORD>(pdev->pageSetup.source);
  return ji_AddPage(pdev->jobInfo, &p);
}
