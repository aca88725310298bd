// Delivery to the status manager.
#include "monitor/status/LM_Deliver.h"

#include <cstring>

#include "monitor/client/LM_ManagerClient.h"
#include "monitor/job/LM_JobWrap.h"
#include "monitor/status/LM_Publish.h"
#include "monitor/status/LM_StatusVariables.h"
#include "platform/winspool_jobs.h"

namespace {

// Hands changed status variables of a port to the manager clients through their callback, where a
// result of 0 means accepted. LM_DeliverChanges walks the variable table inside the port lock and
// picks the receivers by delivery type; what is not delivered stays changed for the next run. The
// job route also releases finished job nodes and moves the next queued record into the variable.
// LM_SendCurrentValues serves a single client from the stored values, and LM_FinishAllJobs marks
// the queue as done and delivers that.
constexpr size_t kJobIdAt = 288;
constexpr size_t kPagesAt = 292;
// Nonzero, so a job value that was never sent does not count as accepted in LM_DeliverJobInfo.
constexpr LONG kNoReceiver = -19;

bool canCall(const LM_ManagerClient* cl) { return cl->manager && cl->api.updatePrinterStatusA; }
bool muted(const LM_ManagerClient* cl) { return (cl->flags & LM_CLIENT_MUTED) != 0; }

LONG call(LM_ManagerClient* cl, const LM_StatusVariable* v, const void* value, DWORD size) {
  return cl->api.updatePrinterStatusA(cl->manager, v->name, value, size);
}

// Offsets are in bytes while the word functions take an index: 288 is word 72 and 292 is word 73.
DWORD at(const BYTE* value, size_t offset) { return LM_GetWord(value, offset / 4); }
void put(BYTE* value, size_t offset, DWORD word) { LM_PutWord(value, offset / 4, word); }

// "Printer not available" for a client of another model.
const BYTE* substitute() {
  static const BYTE kNotAvailable[12] = {0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0};
  return kNotAvailable;
}

// Types 1, 8 and 9: every client not muted (of the same model for 9).
int toEveryClient(LM_PortContext* c, LM_StatusVariable* v, DWORD size, int type) {
  // Stays 1 when no client is due. One refusal turns it to 0 but the walk goes on, so at the next
  // run clients that had accepted the value get it again.
  int result = 1;
  for (LM_ManagerClient* cl = c->clients; cl; cl = cl->next) {
    if (muted(cl)) continue;
    bool sameModel = LM_ModelMatches(cl->modelMask, c->modelMask);
    if (type == LM_DELIVER_SAME_MODEL && !sameModel) continue;
    if (!canCall(cl)) return 0;
    const void* value = v->value;
    // A client of another model sees the real status only if word 1 has a bit of 0x11F00: 0x100
    // passes, 0x1 is replaced.
    if (type == LM_DELIVER_STATUS && !sameModel && !(LM_GetWord(v->value, 1) & 0x11F00)) value = substitute();
    if (call(cl, v, value, size) != 0) result = 0;
  }
  return result;
}

LM_JobNode* nodeOf(LM_PortContext* c, DWORD jobId) {
  for (LM_JobNode* n = c->jobNodeHead; n; n = n->next)
    if (n->jobId == jobId) return n;
  return nullptr;
}

}  // namespace

LM_JobRecordQueue* LM_JobRecords(LM_PortContext* c) { return static_cast<LM_JobRecordQueue*>(c->jobRecords); }

// Frees the records and their values but keeps the queue itself, which is left empty and usable.
void LM_FreeJobRecords(LM_PortContext* c) {
  LM_JobRecordQueue* q = LM_JobRecords(c);
  if (!q) return;
  while (LM_JobRecord* r = q->first) {
    q->first = r->next;
    LM_Free(r->value);
    LM_Free(r);
  }
  q->count = 0;
}

int LM_DeliverToAll(LM_PortContext* c, LM_StatusVariable* v, DWORD size) {
  return toEveryClient(c, v, size, LM_DELIVER_ALL);
}

int LM_DeliverPrinterStatus(LM_PortContext* c, LM_StatusVariable* v, DWORD size) {
  return toEveryClient(c, v, size, LM_DELIVER_STATUS);
}

int LM_DeliverSameModel(LM_PortContext* c, LM_StatusVariable* v, DWORD size) {
  return toEveryClient(c, v, size, LM_DELIVER_SAME_MODEL);
}

int LM_DeliverToCurrent(LM_PortContext* c, LM_StatusVariable* v, DWORD size) {
  LM_ManagerClient* cl = c->currentClient;
  // With nobody to tell, the value counts as delivered; a client without a callback gives 0 and
  // leaves the variable changed.
  if (!cl || muted(cl)) return 1;
  if (!canCall(cl)) return 0;
  return call(cl, v, v->value, size) == 0 ? 1 : 0;
}

int LM_DeliverToQueue(LM_PortContext* c, LM_StatusVariable* v, DWORD size) {
  int result = 1;
  for (LM_JobNode* n = c->jobNodeHead; n; n = n->next) {
    LM_ManagerClient* cl = n->client;
    if (!cl) {
      result = 0;
      continue;
    }
    // A client may own several jobs in the queue. The mark set after an accepted call keeps it
    // from getting the same value once per job; after a refusal it is tried again at its next job.
    if (cl->flags & LM_CLIENT_SERVED) continue;
    if (muted(cl)) {
      cl->flags |= LM_CLIENT_SERVED;
      continue;
    }
    if (!canCall(cl)) continue;
    if (call(cl, v, v->value, size) == 0) cl->flags |= LM_CLIENT_SERVED;
  }
  // Both lists are cleared, so no mark outlives this call whichever list holds the client.
  for (LM_ManagerClient* cl = c->clients; cl; cl = cl->next) cl->flags &= ~LM_CLIENT_SERVED;
  for (LM_JobNode* n = c->jobNodeHead; n; n = n->next)
    if (n->client) n->client->flags &= ~LM_CLIENT_SERVED;
  return result;
}

// Releases the nodes ahead of the given one, telling their clients that these jobs are over. The
// node must be in the list, or the loop would empty the queue.
void LM_ReleaseEarlierJobs(LM_JobNode* node, LM_StatusVariable* v, LM_PortContext* c) {
  DWORD size = LM_StatusValueSize(v);
  BYTE* scratch = static_cast<BYTE*>(LM_Alloc(size));
  if (!scratch) return;
  bool ended = (v->flags & LM_SV_JOB_ENDED) != 0;
  // The client of a started head has had its job id already and gets only the closing 0. With job
  // 5 started, 6 waiting and 7 now starting, the client of 5 is sent 0, and that of 6 is sent 6
  // and then 0.
  bool skipFirst = ended || (c->jobNodeHead && (c->jobNodeHead->flags & LM_JOBNODE_STARTED));
  LM_ManagerClient* lastClient = nullptr;
  while (c->jobNodeHead && c->jobNodeHead != node) {
    LM_JobNode* n = c->jobNodeHead;
    LM_ManagerClient* cl = n->client;
    if (cl && canCall(cl)) {
      put(scratch, kPagesAt, 0);
      if (skipFirst) {
        skipFirst = false;
        put(scratch, kJobIdAt, 0);
        call(cl, v, scratch, size);
      } else {
        bool sent = muted(cl);
        if (!sent) {
          put(scratch, kJobIdAt, n->jobId);
          sent = call(cl, v, scratch, size) == 0;
        }
        if (sent) {
          put(scratch, kJobIdAt, 0);
          call(cl, v, scratch, size);
        }
      }
    }
    if (lastClient) LM_DropClient(c, lastClient);
    lastClient = cl;
    // Retained before the node goes, because the client is still called after the loop, when the
    // node's own hold on it may be gone. Only one client is held at a time.
    LM_RetainClient(c, lastClient);
    LM_ReleaseJobNode(c);
  }
  if (ended && lastClient && canCall(lastClient)) {
    put(scratch, kJobIdAt, node->jobId);
    put(scratch, kPagesAt, 0);
    call(lastClient, v, scratch, size);
  }
  LM_DropClient(c, lastClient);
  LM_Free(scratch);
}

int LM_DeliverJobInfo(LM_PortContext* c, LM_StatusVariable* v, DWORD size) {
  LM_JobNode* node = nodeOf(c, at(v->value, kJobIdAt));
  if (!node) return 0;
  // Copied because the node may be released below while its id is still compared.
  DWORD jobId = node->jobId;
  bool started = (v->flags & LM_SV_JOB_STARTED) != 0;
  bool ended = (v->flags & LM_SV_JOB_ENDED) != 0;
  // A start further down the queue means that the jobs before it are over.
  if (started && node != c->jobNodeHead) LM_ReleaseEarlierJobs(node, v, c);
  LM_ManagerClient* cl = node->client;
  LONG last = kNoReceiver;
  if (cl) {
    if (ended) {
      // A job id of 0 tells the client that the job has ended. It is written into the stored
      // value, so the node had to be looked up first.
      put(v->value, kJobIdAt, 0);
      if (started) put(v->value, kPagesAt, 0);
    }
    if (canCall(cl)) {
      if (started && ended) Sleep(150);
      if (!muted(cl)) last = call(cl, v, v->value, size);
    }
  }
  // LM_ReleaseEarlierJobs reads this mark to see that the client already knows the job.
  if (started) node->flags |= LM_JOBNODE_STARTED;
  if (!ended) return 1;
  v->flags &= ~LM_SV_JOB_ENDED;
  // Only a job with both marks is finished here. After a start alone the STARTED mark stays on the
  // variable, so that the later end finds both.
  if (!started) return 1;
  v->flags &= ~LM_SV_JOB_STARTED;
  LM_JobRecordQueue* q = LM_JobRecords(c);
  LM_JobRecord* first = q ? q->first : nullptr;
  if (first && first->next) {
    LM_JobRecord* follower = first->next;
    // The first record belongs to the job just finished. The follower moves up but gives its value
    // and flags to the variable: records A, B, C with count 3 become B, C with count 2, and the
    // variable holds B's value.
    q->first = follower;
    --q->count;
    LM_Free(first->value);
    LM_Free(first);
    LM_Free(v->value);
    v->value = follower->value;
    v->flags = follower->flags;
    // The variable owns the value now; clearing the pointer keeps LM_FreeJobRecords from freeing
    // it a second time.
    follower->value = nullptr;
    if (last == 0 && cl && canCall(cl)) {
      Sleep(150);
      if (!muted(cl)) call(cl, v, v->value, size);
    }
  } else {
    if (first) LM_FreeJobRecords(c);
    LM_Free(v->value);
    v->value = nullptr;
    v->flags = 0;
    v->changed = 0;
  }
  if (c->jobNodeHead && c->jobNodeHead->jobId == jobId) {
    LM_ReleaseJobNode(c);
    // On a two-way USB port one job can have several nodes in a row, and all of them go.
    while (LM_IsUsbBidi(c) && LM_IsBidi(c) && c->jobNodeHead && c->jobNodeHead->jobId == jobId)
      LM_ReleaseJobNode(c);
  }
  if (!c->jobNodeHead) LM_SetPrinterStatusFlag(c, 0);
  return 1;
}

int LM_DeliverChanges(LM_PortContext* c) {
  if (!c || !c->statusVariables) return -1;
  LM_EnterPort(c);
  int delivered = 0;
  // An entry without a name ends the table.
  for (LM_StatusVariable* v = c->statusVariables; v->name; ++v) {
    if (!v->changed || !v->value) continue;
    DWORD size = LM_StatusValueSize(v);
    if (size == 0 || size == 0xFFFFFFFFu) continue;
    int ok = 0;
    switch (v->deliveryType) {
      case 1: ok = LM_DeliverToAll(c, v, size); break;
      case 2: ok = LM_DeliverJobInfo(c, v, size); break;
      case 4:
      // Nobody is called for types 4 and 7; they just count as delivered.
      case 7: ok = 1; break;
      case 5: ok = LM_DeliverToQueue(c, v, size); break;
      case 6: ok = LM_DeliverToCurrent(c, v, size); break;
      case 8: ok = LM_DeliverPrinterStatus(c, v, size); break;
      case 9: ok = LM_DeliverSameModel(c, v, size); break;
      default: break;  // stays changed
    }
    if (!ok) continue;
    ++delivered;
    v->changed = 0;
    // Without the KEEP flag the value is given up once delivered, so LM_SendCurrentValues can no
    // longer offer it.
    if (!(v->flags & LM_SV_KEEP)) {
      LM_Free(v->value);
      v->value = nullptr;
    }
  }
  LM_LeavePort(c);
  return delivered;
}

// Works from the stored values whether changed or not and leaves the changed marks alone, so the
// normal delivery still takes place. Returns the number of accepted values, or -1 without a port,
// client or table.
int LM_SendCurrentValues(LM_PortContext* c, LM_ManagerClient* cl) {
  if (!c || !cl || !c->statusVariables) return -1;
  LM_EnterPort(c);
  int sent = 0;
  bool sameModel = LM_ModelMatches(cl->modelMask, c->modelMask);
  for (LM_StatusVariable* v = c->statusVariables; v->name && canCall(cl); ++v) {
    if (!(v->flags & LM_SV_CATCH_UP) || !v->value || std::strcmp(v->name, "SpooledFileInfo") == 0) continue;
    DWORD size = LM_StatusValueSize(v);
    if (size == 0 || size == 0xFFFFFFFFu) continue;
    LONG t = v->deliveryType;
    if (t != 1 && t != 6 && t != 8 && t != 9) continue;
    if (t == 9 && !sameModel) continue;
    const void* value = v->value;
    if (t == 8 && !(LM_GetWord(v->value, 1) & 0xF00) && !sameModel) value = substitute();
    if (call(cl, v, value, size) == 0) ++sent;
  }
  LM_LeavePort(c);
  return sent;
}

// Returns the request groups of all variables named in a list parted by semicolons, joined with
// OR. Each semicolon is turned into a terminator for the lookup and put back afterwards, so the
// list must be writable.
DWORD LM_WantedItems(char* list, LM_ManagerClient* client, LM_PortContext* c) {
  if (!list || !c) return 0;
  DWORD groups = 0;
  LM_EnterPort(c);
  for (char* name = list; name;) {
    char* end = std::strchr(name, ';');
    if (end) *end = 0;
    if (LM_StatusVariable* v = LM_FindClientVariable(name, c->statusVariables, client, c)) {
      // The group is stored in the variable and therefore still holds after this call.
      if ((std::strcmp(name, "PrinterQueue") == 0 || std::strcmp(name, "PrintingJobInfo2") == 0) &&
          c->endOfDocumentMark)
        v->requestGroups = LM_GROUP_DEVICE_ID2;
      groups |= v->requestGroups;
    }
    if (end) *end = ';';
    name = end ? end + 1 : nullptr;
  }
  LM_LeavePort(c);
  return groups;
}

int LM_FinishAllJobs(LM_PortContext* c) {
  if (!c || !c->statusVariables) return 0;
  LM_EnterPort(c);
  for (LM_JobNode* n = c->jobNodeHead; n; n = n->next)
    if (n->client && n->client->printer)
      SetJobW(n->client->printer, n->jobId, 0, nullptr, JOB_CONTROL_LAST_PAGE_EJECTED);
  bool wrote = false;
  if (LM_StatusVariable* v = LM_FindStatusVariable("PrinterQueue", c->statusVariables, c, 1)) {
    LM_PutWord(v->value, 0, 0);
    v->changed = 1;
    wrote = true;
  }
  if (LM_StatusVariable* v = LM_FindStatusVariable("PrintingJobInfo2", c->statusVariables, c, 0); v && v->value) {
    // The head job's id lets LM_DeliverJobInfo find a node to work on.
    put(v->value, kJobIdAt, c->jobNodeHead ? c->jobNodeHead->jobId : 0);
    put(v->value, kPagesAt, 0);
    // Without KEEP, LM_DeliverChanges frees the value after it has gone out.
    v->flags = (v->flags & ~LM_SV_KEEP) | LM_SV_JOB_ENDED;
    v->changed = 1;
    wrote = true;
  }
  // Called with the port already entered, so LM_EnterPort must let the same thread in again.
  if (wrote) LM_DeliverChanges(c);
  LM_LeavePort(c);
  return 1;
}
