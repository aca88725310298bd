// The printer's setting and installed-option replies: INFO VARIABLES,
// INQUIRE and INFO CONFIG.
#pragma once
#include "monitor/reply/LM_ReplyParser.h"

constexpr DWORD LM_REPLY_VARIABLES_DONE = 0x80000000;  // reply flag: an INFO VARIABLES reply ended

struct LM_OptionWord {
  const char* word;  // null ends a list
  DWORD value;
};

int LM_OnInfoVariables(char* text, char** cursor, LM_ReplyParser* p, LM_PortContext* c, DWORD* flags);
int LM_OnInquire(char* text, char** cursor, LM_ReplyParser* p, LM_PortContext* c, DWORD* flags);
int LM_OnInfoConfig(char* text, char** cursor, LM_ReplyParser* p, LM_PortContext* c, DWORD* flags);

int LM_StoreOptionValue(const char* value, const char* name, const LM_OptionWord* words, LM_PortContext* c);
int LM_SetOptConfigItem(WORD code, WORD value, DWORD extra, LM_PortContext* c);
int LM_RemoveOptConfigItem(WORD code, WORD value, LM_PortContext* c);
