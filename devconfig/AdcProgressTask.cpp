/*
 * Runs one piece of work on a thread while a modal dialog waits for it. Run opens the dialog,
 * WM_INITDIALOG starts the timer and the worker, and the worker's message, the timeout or Cancel
 * ends it; AdcProgressTask_Report then turns the result into a message or a device result. Ending
 * the dialog does not stop the worker, so AdcDevice_Settle takes the task afterwards and either
 * deletes it or keeps it on the device's list.
 */
#include "devconfig/AdcProgressTask.h"

#include <cstring>

#include "platform/wininfo.h"

AdcProgressTask::AdcProgressTask(int templateId, AdcDevice* d, const char* text, DWORD k)
    : AdcDialog(templateId, &d->resources), device(d), kind(k) {
  AdcCopyText(address, sizeof address, text);
  InitializeCriticalSection(&lock_);
}

AdcProgressTask::~AdcProgressTask() {
  // Deletes the rest of the list first, so deleting the front task waits for the workers behind it
  // too. The wait below must precede deleting lock_, which a running worker may still enter.
  delete next;
  if (thread_) {
    WaitForSingleObject(thread_, INFINITE);
    CloseHandle(thread_);
  }
  DeleteCriticalSection(&lock_);
}

DWORD WINAPI AdcProgressTask::Worker(LPVOID p) {
  auto* self = static_cast<AdcProgressTask*>(p);
  LONG result = self->Work();
  // The dialog may be gone already (cancelled, timed out): then nobody waits
  // for the answer.
  HWND dialog = self->dialog_.load();
  // The result travels as lParam to EndDialog; SendMessageW returns only after the dialog's thread
  // has handled it.
  if (dialog && IsWindow(dialog)) SendMessageW(dialog, ADC_WM_TASK_DONE, 0, result);
  return static_cast<DWORD>(result);
}

bool AdcProgressTask::StartThread() {
  // Created suspended so that thread_ and the priority are set before Work begins.
  thread_ = CreateThread(nullptr, 0, &AdcProgressTask::Worker, this, CREATE_SUSPENDED, &threadId_);
  if (!thread_) return false;
  SetThreadPriority(thread_, THREAD_PRIORITY_ABOVE_NORMAL);
  ResumeThread(thread_);
  return true;
}

void AdcProgressTask::Cancel() {
  EnterCriticalSection(&lock_);
  // Only raises a flag; Work has to ask Cancelled to notice it.
  cancel_ = 1;
  LeaveCriticalSection(&lock_);
}

bool AdcProgressTask::Cancelled() {
  EnterCriticalSection(&lock_);
  bool c = cancel_ != 0;
  LeaveCriticalSection(&lock_);
  return c;
}

bool AdcProgressTask::WorkerRunning() const {
  DWORD code = 0;
  return thread_ && GetExitCodeThread(thread_, &code) && code == STILL_ACTIVE;
}

INT_PTR AdcProgressTask::OnMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG:
      // Set before the thread starts; otherwise a quick worker could find no dialog and its result
      // would not arrive.
      dialog_ = window_;
      if (device->uiTimeoutMs) SetTimer(window_, reinterpret_cast<UINT_PTR>(this), device->uiTimeoutMs, nullptr);
      if (!StartThread()) EndDialog(window_, ADC_TASK_FAILED);
      return 1;
    case ADC_WM_TASK_DONE:
      EndDialog(window_, lParam);
      return 1;
    case WM_TIMER:
      if (wParam != reinterpret_cast<UINT_PTR>(this)) return 0;
      KillTimer(window_, wParam);
      EndDialog(window_, ADC_TASK_TIMEOUT);
      return 1;
    case WM_COMMAND:
      if (LOWORD(wParam) != IDCANCEL) return 0;
      Cancel();
      EndDialog(window_, ADC_TASK_CANCELLED);
      return 1;
    case WM_DESTROY:
      // From here on a late worker finds no dialog and ends without sending.
      dialog_ = nullptr;
      KillTimer(window_, reinterpret_cast<UINT_PTR>(this));
      return 0;
    default:
      return 0;
  }
}

// A template that cannot be found is a failure, not a success.
bool AdcProgressTask::Run(HWND owner) {
  INT_PTR result = ADC_TASK_FAILED;
  if (resources_->DialogTemplate(templateId_)) result = Create(resources_, owner);
  lastResult = result;
  AdcProgressTask_Report(this, owner, result);
  return result == ADC_TASK_DONE;
}

bool AdcRetrieveTask::RunWithMessage(HWND owner, int failure) {
  failureMessage = failure;
  return Run(owner);
}

LONG AdcRetrieveTask::Work() { return AdcDevice_RetrieveInfo(device, this, address, kind); }

bool AdcSearchTask::Run(HWND owner) {
  // Looked up before the dialog opens, because the worker passes list on as soon as it starts.
  list = GetDlgItem(owner, ADC_IDC_PRINTER_LIST);
  return AdcProgressTask::Run(owner);
}

LONG AdcSearchTask::Work() { return AdcDevice_FindPrinters(device, this, address, kind, list); }

void AdcProgressTask_Report(AdcProgressTask* task, HWND owner, INT_PTR result) {
  AdcDevice* d = task->device;
  const AdcResourceModule* r = &d->resources;
  switch (result) {
    case ADC_TASK_DONE:
      d->result = ADC_OK;
      return;
    case ADC_TASK_CANCELLED:
      d->result = ADC_CANCELLED;
      return;
    case ADC_TASK_TIMEOUT:
    case ADC_TASK_NOT_FOUND:
    case ADC_TASK_UNSUPPORTED: {
      // A negative failureMessage shows no box, 0 puts the printer's name into the not-found text,
      // and a positive one is a string id. d->result keeps its earlier value in these cases.
      if (task->failureMessage < 0) return;
      UINT style = MB_SETFOREGROUND | MB_ICONEXCLAMATION;
      if (r->language == ADC_LANG_HEBREW) style |= MB_RTLREADING | MB_RIGHT;
      if (task->failureMessage == 0)
        AdcMessageBoxFormat(r, owner, ADC_IDS_NOT_FOUND, ADC_IDS_WARNING, style, d->printerName);
      else
        AdcMessageBox(r, owner, task->failureMessage, ADC_IDS_WARNING, style);
      return;
    }
    case ADC_TASK_NO_MEMORY:
      AdcErrorMessage(r, owner, ADC_IDS_NO_MEMORY);
      d->result = ADC_NO_MEMORY;
      return;
    default: {
      UINT style = MB_SETFOREGROUND;
      if (r->language == ADC_LANG_HEBREW) style |= MB_RTLREADING | MB_RIGHT;
      AdcMessageBox(r, owner, ADC_IDS_INTERNAL, ADC_IDS_ERROR, style);
      d->result = ADC_FAILED;
      return;
    }
  }
}

void AdcDevice_Settle(AdcDevice* d, AdcProgressTask* task) {
  if (task->WorkerRunning()) {
    // Linked in at the front and owned by the device from here; the caller must not use task after
    // either branch.
    task->next = d->tasks;
    d->tasks = task;
    ++d->taskCount;
  } else {
    delete task;
  }
}
