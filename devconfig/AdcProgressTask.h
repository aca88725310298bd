// One network step on a worker thread behind a modal progress dialog that
// the user can cancel and that ends by itself after the UI time-out. A task
// whose dialog ended before its worker goes to the device's task list;
// destroying the device waits for it.
#pragma once
#include <atomic>

#include "devconfig/AdcDevice.h"
#include "platform/commctrl.h"

// Task results.
constexpr INT_PTR ADC_TASK_DONE = 0;
constexpr INT_PTR ADC_TASK_FAILED = -1;
constexpr INT_PTR ADC_TASK_CANCELLED = -2;
constexpr INT_PTR ADC_TASK_TIMEOUT = -3;
constexpr INT_PTR ADC_TASK_NO_MEMORY = -4;
constexpr INT_PTR ADC_TASK_NOT_FOUND = -5;
constexpr INT_PTR ADC_TASK_UNSUPPORTED = -6;

constexpr UINT ADC_WM_TASK_DONE = WM_USER + 1;
constexpr int ADC_IDC_PRINTER_LIST = 3401;

class AdcProgressTask : public AdcDialog {
 public:
  AdcProgressTask(int templateId, AdcDevice* device, const char* address, DWORD kind);
  // Destroys the tasks behind it, then waits for its own worker.
  ~AdcProgressTask() override;
  virtual bool StartThread();
  virtual void Cancel();
  // True when the work succeeded; the result is reported.
  virtual bool Run(HWND owner);
  virtual LONG Work() { return 0; }
  INT_PTR OnMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

  bool Cancelled();
  bool WorkerRunning() const;
  AdcDevice* device;
  AdcProgressTask* next = nullptr;
  int failureMessage = -1;  // -1 none, 0 the default (4103), else a string id
  char address[40] = {};
  DWORD kind;
  HWND list = nullptr;       // the search's list box
  INT_PTR lastResult = 0;

 private:
  static DWORD WINAPI Worker(LPVOID self);
  CRITICAL_SECTION lock_;
  std::atomic<HWND> dialog_{nullptr};  // read by the worker
  HANDLE thread_ = nullptr;
  DWORD threadId_ = 0;
  BYTE cancel_ = 0;
};

class AdcRetrieveTask : public AdcProgressTask {
 public:
  AdcRetrieveTask(AdcDevice* d, const char* address, DWORD kind) : AdcProgressTask(ADC_DLG_RETRIEVE, d, address, kind) {}
  virtual bool RunWithMessage(HWND owner, int failure);
  LONG Work() override;
};

class AdcSearchTask : public AdcProgressTask {
 public:
  AdcSearchTask(AdcDevice* d, const char* address, DWORD kind) : AdcProgressTask(ADC_DLG_SEARCH, d, address, kind) {}
  // owner: the select-printer page, whose list box receives the printers.
  bool Run(HWND owner) override;
  LONG Work() override;
};

// Worker steps; task results.
LONG AdcDevice_RetrieveInfo(AdcDevice* d, AdcProgressTask* task, const char* address, DWORD kind);
LONG AdcDevice_FindPrinters(AdcDevice* d, AdcProgressTask* task, const char* address, DWORD kind, HWND list);
bool AdcDevice_GetHostName(AdcDevice* d, const char* address, DWORD kind, char* hostName);
void AdcProgressTask_Report(AdcProgressTask* task, HWND owner, INT_PTR result);
// Keeps a task whose worker still runs in the device's list, else deletes it.
void AdcDevice_Settle(AdcDevice* d, AdcProgressTask* task);

// The search wizard; the property sheet's result.
INT_PTR AdcSearchWizard_Run(AdcDevice* d, HWND owner);
