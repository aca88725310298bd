// The SDK declares some spooler calls with writable string and data
// parameters that the calls only read. These overloads take them read-only,
// as the Linux build declares them, so one call site serves both builds.
#pragma once

inline BOOL OpenPrinterW(LPCWSTR name, LPHANDLE printer, LPPRINTER_DEFAULTSW defaults) {
  return ::OpenPrinterW(const_cast<LPWSTR>(name), printer, defaults);
}
inline BOOL OpenPrinterA(LPCSTR name, LPHANDLE printer, LPPRINTER_DEFAULTSA defaults) {
  return ::OpenPrinterA(const_cast<LPSTR>(name), printer, defaults);
}
inline DWORD GetPrinterDataW(HANDLE printer, LPCWSTR valueName, LPDWORD type, LPBYTE data, DWORD size,
                             LPDWORD needed) {
  return ::GetPrinterDataW(printer, const_cast<LPWSTR>(valueName), type, data, size, needed);
}
inline DWORD SetPrinterDataW(HANDLE printer, LPCWSTR valueName, DWORD type, const BYTE* data, DWORD size) {
  return ::SetPrinterDataW(printer, const_cast<LPWSTR>(valueName), type, const_cast<LPBYTE>(data), size);
}
inline DWORD SetPrinterDataExW(HANDLE printer, LPCWSTR keyName, LPCWSTR valueName, DWORD type, const BYTE* data,
                               DWORD size) {
  return ::SetPrinterDataExW(printer, keyName, valueName, type, const_cast<LPBYTE>(data), size);
}
inline DWORD DeletePrinterDataW(HANDLE printer, LPCWSTR valueName) {
  return ::DeletePrinterDataW(printer, const_cast<LPWSTR>(valueName));
}
