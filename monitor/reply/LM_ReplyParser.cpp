// Placeholder until the PJL reply parser (LM_ReplyParser, with the status
// variables) lands: every reply ends the walk unread.
#include "monitor/reply/LM_ReplyParser.h"

int LM_SplitReplies(char*, char** cursor, LM_PortContext*, DWORD*, BOOL) {
  (void)cursor;
  return 2;
}
