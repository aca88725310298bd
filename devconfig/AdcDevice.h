// The device object of tavoadc: the two outside libraries it binds, the
// caller's settings by attribute name, the selection flow's state and the
// printer it retrieved. Made by MQZADC_OpenDevice on the module's private
// heap; destroyed by MQZADC_CloseDevice after its workers have ended.
#pragma once
#include "devconfig/AdcDialog.h"
#include "devconfig/AdcLibrary.h"

// Export results.
constexpr LONG ADC_OK = 0;
constexpr LONG ADC_FAILED = 1;
constexpr LONG ADC_MISSING = 2;
constexpr LONG ADC_UNKNOWN = 3;
constexpr LONG ADC_CANCELLED = 4;
constexpr LONG ADC_NO_TRANSPORT = 5;
constexpr LONG ADC_NO_MEMORY = 6;
constexpr LONG ADC_NOT_RETRIEVED = 7;

constexpr DWORD ADC_KIND_TCPIP = 1;
constexpr DWORD ADC_KIND_IPX = 2;

class AdcProgressTask;

class AdcDevice {
 public:
  AdcDevice(const char* portAddressLibrary, const char* discoveryLibrary);
  virtual ~AdcDevice();

  AdcResourceModule resources;
  AdcPortAddressLibrary portAddress;
  AdcDiscoveryLibrary discovery;
  AdcProgressTask* tasks = nullptr;  // workers that outlived their dialogs; front first
  int taskCount = 0;
  // Guards what a late worker may still change: the retrieved handle, the
  // address kind and the network address.
  CRITICAL_SECTION lock;
  void* retrieved = nullptr;
  DWORD result = 0;
  WORD mode = 1;
  char ewsTryAddress[32] = {};
  char portName[256] = {};
  char printerName[256] = {};
  char modelFilter[256] = {};
  DWORD addressKind = ADC_KIND_TCPIP;
  char networkAddress[31] = {};
  DWORD uiTimeoutMs = 60000;
  DWORD findTimeoutMs = 2000;
  DWORD findRetries = 0;
  DWORD retrievalTimeoutMs = 3000;
  DWORD retrievalRetries = 1;
  BYTE communityGiven = 0;
  char community[33] = {};
};

// Selection flow (AdcSelect.cpp). Results as the export's.
LONG AdcDevice_SelectDevice(AdcDevice* d, HWND owner, const char* port, const char* printer, const char* model);
// True when the printer at the address was retrieved.
bool AdcDevice_RetrieveByAddress(AdcDevice* d, HWND owner, const char* address, DWORD kind, int failureMessage);
// The community to hand the discovery library ("morvik" when none was given).
const char* AdcDevice_Community(const AdcDevice* d);

// Copies at most cap - 1 bytes and ends the text.
void AdcCopyText(char* out, size_t cap, const char* text);
