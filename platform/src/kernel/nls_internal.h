// Internal: code-page conversion for the other areas of the platform library
// (registry and profile ANSI forms, spooler ANSI forms).
#pragma once
#include <string>
#include <string_view>

#include "platform/wintypes.h"

namespace tavo::nls {

// The page a code-page argument stands for (CP_ACP, CP_OEMCP, CP_THREAD_ACP
// resolved); 0 when the page is not supported.
UINT Resolve(UINT codePage);

// Whole-text conversions; unmappable input becomes the replacement character.
std::u16string Decode(UINT codePage, std::string_view bytes);
std::string Encode(UINT codePage, std::u16string_view text);

inline std::u16string FromAnsi(std::string_view bytes) { return Decode(0, bytes); }
inline std::string ToAnsi(std::u16string_view text) { return Encode(0, text); }

// Lower / upper case of one code unit (the letters CharUpperW knows).
char16_t ToUpper(char16_t c);
char16_t ToLower(char16_t c);

}  // namespace tavo::nls
