// Delivery of changed status variables to the status-manager clients by
// delivery type, the catch-up of a new client, the job-record hand-over and
// the items a refresh asks for.
#pragma once
#include "monitor/core/LM_Monitor.h"

struct LM_JobNode;

// The port's queue of job records waiting for the status manager.
struct LM_JobRecord {
  LM_JobRecord* next;
  BYTE* value;  // a PrintingJobInfo2 value
  DWORD flags;  // LM_SV_JOB_*
};
struct LM_JobRecordQueue {
  DWORD count;
  LM_JobRecord* first;
};
LM_JobRecordQueue* LM_JobRecords(LM_PortContext* c);
// Frees every record (the queue stays, empty).
void LM_FreeJobRecords(LM_PortContext* c);

// Number of variables delivered; -1 without a table.
int LM_DeliverChanges(LM_PortContext* c);
int LM_DeliverToAll(LM_PortContext* c, LM_StatusVariable* v, DWORD size);
int LM_DeliverJobInfo(LM_PortContext* c, LM_StatusVariable* v, DWORD size);
int LM_DeliverToQueue(LM_PortContext* c, LM_StatusVariable* v, DWORD size);
int LM_DeliverToCurrent(LM_PortContext* c, LM_StatusVariable* v, DWORD size);
int LM_DeliverPrinterStatus(LM_PortContext* c, LM_StatusVariable* v, DWORD size);
int LM_DeliverSameModel(LM_PortContext* c, LM_StatusVariable* v, DWORD size);
// Calls made that succeeded; -1 without table or client.
int LM_SendCurrentValues(LM_PortContext* c, LM_ManagerClient* client);
void LM_ReleaseEarlierJobs(LM_JobNode* node, LM_StatusVariable* v, LM_PortContext* c);
// Union of the request groups of the ";"-separated names (restored after).
DWORD LM_WantedItems(char* list, LM_ManagerClient* client, LM_PortContext* c);
int LM_FinishAllJobs(LM_PortContext* c);
