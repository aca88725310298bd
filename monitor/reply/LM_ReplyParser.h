// The PJL reply parser's entry as the port reader calls it.
#pragma once
#include "monitor/core/LM_Monitor.h"

// Parser flags exchanged with the reader.
constexpr DWORD LM_PARSE_REREAD = 0x1;     // a state that makes the next poll read the device ID again
constexpr DWORD LM_PARSE_CARRY = 0x4;      // parser state carried from one read to the next
constexpr DWORD LM_PARSE_CONTINUED = 0x40; // the read ended inside a reply

// Consumes at most one reply of text from *cursor. Results: 0 a reply was
// consumed (the cursor is past its form feed); 1 the reply is incomplete and
// the rest must be kept for the next read; 6 the text ended while
// discarding; 2 anything else (the walk over this text ends).
int LM_SplitReplies(char* text, char** cursor, LM_PortContext* context, DWORD* flags, BOOL deliver);
