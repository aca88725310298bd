// The search wizard: a method page (broadcast search or a typed address,
// with the search details and the SNMP community), a page listing the
// printers a search found and a page for a TCP/IP or IPX address. Finish
// retrieves the chosen printer.
#include <cstring>

#include "devconfig/AdcAddressCheck.h"
#include "devconfig/AdcProgressTask.h"
#include "devconfig/AdcPropertySheet.h"
#include "platform/wininfo.h"
#include "platform/winnls.h"

namespace {

constexpr int kMethodPage = 3002, kSelectPage = 3003, kAddressPage = 3004, kDetails = 3101;
constexpr int kIdDetails = 3201, kIdBroadcast = 3202, kIdSpecify = 3203, kIdTcpIp = 3204, kIdIpx = 3205;
// kIdOctets is the first of four consecutive ids (3301 to 3304) and kIdIpxNetwork the first of two
// (3305 and 3306). The controls reach the others by adding an index, so the dialog templates must
// keep these runs unbroken.
constexpr int kIdSpecifyBroadcast = 3206, kIdOctets = 3301, kIdIpxNetwork = 3305, kIdCommunityText = 3307;
constexpr int kIdCommunityLabel = 3308, kIdCommunity = 3309;
constexpr int kIdsIncorrectAddress = 4104, kIdsSelectPrinter = 4105, kIdsBadCommunity = 4106;

bool Checked(HWND dialog, int id) { return IsDlgButtonChecked(dialog, id) == BST_CHECKED; }

void EnableId(HWND dialog, int id, bool on) { EnableWindow(GetDlgItem(dialog, id), on); }

// Puts the last good text back, the caret where it was, and beeps.
void Restore(HWND edit, const char* good) {
  DWORD start = 0, end = 0;
  // Read before the text is replaced, because setting the text moves the caret.
  SendMessageW(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
  SetWindowTextA(edit, good);
  // The refused character stands just before the caret, so the caret goes back by one: after a bad
  // third character it moves from 3 to 2. At 0 it stays there.
  SendMessageW(edit, EM_SETSEL, start ? start - 1 : 0, start ? start - 1 : 0);
  MessageBeep(static_cast<UINT>(-1));
}

// Base for a group of edit fields that starts at the id first_. Attach must run before the fields
// are used, since they are looked up through dialog_ on each call.
class AdcControl {
 public:
  explicit AdcControl(int first) : first_(first) {}
  virtual ~AdcControl() = default;
  virtual bool Attach(HWND dialog) {
    dialog_ = dialog;
    return true;
  }
  virtual void Enable(bool on) = 0;
  virtual void Disable() { Enable(false); }
  virtual void OnCommand(int, HWND, int) {}
  virtual bool GetText(char*) { return false; }
  virtual bool SetText(const char*) { return false; }

 protected:
  int first_;
  HWND dialog_ = nullptr;
};

// Four edit fields that together hold a dotted address. Each change is checked as it is made, and
// good_ keeps the last accepted text of each field for putting back.
class AdcIpv4Control : public AdcControl {
 public:
  explicit AdcIpv4Control(int first) : AdcControl(first) {}
  void Init(HWND dialog, const char* initial) {
    Attach(dialog);
    for (int i = 0; i < 4; ++i) {
      HWND e = GetDlgItem(dialog, first_ + i);
      // ES_NUMBER stops letters from being typed but not from being pasted; the check in OnCommand
      // covers pasted text.
      SetWindowLongW(e, GWL_STYLE, GetWindowLongW(e, GWL_STYLE) | ES_NUMBER);
      SendMessageW(e, EM_LIMITTEXT, 3, 0);
      EnableWindow(e, TRUE);
      good_[i][0] = 0;
    }
    if (initial) SetText(initial);
  }
  void Enable(bool on) override {
    for (int i = 0; i < 4; ++i) EnableId(dialog_, first_ + i, on);
  }
  void OnCommand(int id, HWND control, int code) override {
    // EN_UPDATE arrives before the changed text is drawn, so a refused entry can be replaced
    // before it shows.
    if (code != EN_UPDATE || id < first_ || id >= first_ + 4) return;
    char text[8] = {};
    GetWindowTextA(control, text, sizeof text);
    if (AdcOctetTextValid(text))
      AdcCopyText(good_[id - first_], 4, text);
    else
      Restore(control, good_[id - first_]);
  }
  // The buffer needs 16 bytes for the longest address: four groups of three digits, three dots and
  // the terminator.
  bool GetText(char* out) override {
    char parts[4][8] = {};
    const char* p[4];
    for (int i = 0; i < 4; ++i) {
      GetDlgItemTextA(dialog_, first_ + i, parts[i], sizeof parts[i]);
      p[i] = parts[i];
    }
    return AdcIpv4Join(p, out);
  }
  // Text that does not split into four parts leaves the fields as they were.
  bool SetText(const char* text) override {
    int parts[4];
    if (!AdcIpv4Split(text, parts)) return false;
    for (int i = 0; i < 4; ++i) SetDlgItemInt(dialog_, first_ + i, static_cast<UINT>(parts[i]), FALSE);
    return true;
  }

 private:
  // Three digits and a terminator, matching the limit set on the fields.
  char good_[4][4] = {};
};

// Network and node fields of an IPX address, checked and put back in the same way as the octets.
class AdcIpxControl : public AdcControl {
 public:
  explicit AdcIpxControl(int first) : AdcControl(first) {}
  void Init(HWND dialog) {
    Attach(dialog);
    for (int i = 0; i < 2; ++i) {
      HWND e = GetDlgItem(dialog, first_ + i);
      SetWindowLongW(e, GWL_STYLE, GetWindowLongW(e, GWL_STYLE) | ES_UPPERCASE);
      // Eight digits for the network and twelve for the node, the same shape as the IPX broadcast
      // address used by the search page.
      SendMessageW(e, EM_LIMITTEXT, i == 0 ? 8 : 12, 0);
      EnableWindow(e, TRUE);
    }
  }
  void Enable(bool on) override {
    EnableId(dialog_, first_, on);
    EnableId(dialog_, first_ + 1, on);
  }
  void OnCommand(int id, HWND control, int code) override {
    if (code != EN_UPDATE || (id != first_ && id != first_ + 1)) return;
    char text[32] = {};
    GetWindowTextA(control, text, sizeof text);
    if (AdcHexTextValid(text))
      AdcCopyText(good_[id - first_], sizeof good_[0], text);
    else
      Restore(control, good_[id - first_]);
  }
  bool GetText(char* out) override {
    char network[32] = {}, node[32] = {};
    GetDlgItemTextA(dialog_, first_, network, sizeof network);
    GetDlgItemTextA(dialog_, first_ + 1, node, sizeof node);
    return AdcJoinIpxAddress(network, node, out) == 0;
  }

 private:
  char good_[2][32] = {};
};

// The SNMP community field, masked while it shows the name it was opened with. initial_ holds that
// name so that Check can put it back after a refused entry.
class AdcCommunityControl : public AdcControl {
 public:
  AdcCommunityControl() : AdcControl(kIdCommunity) {}
  void Init(HWND dialog, const char* name, bool given) {
    Attach(dialog);
    AdcCopyText(initial_, sizeof initial_, name);
    HWND e = GetDlgItem(dialog, first_);
    SendMessageW(e, EM_LIMITTEXT, ADC_MAX_COMMUNITY, 0);
    SendMessageW(e, EM_SETPASSWORDCHAR, '*', 0);
    if (given) {
      SetWindowTextA(e, initial_);
    } else {
      // With no community given, the field and its two labels are hidden, and the method page then
      // skips the check on Next.
      for (int id : {kIdCommunity, kIdCommunityText, kIdCommunityLabel}) ShowWindow(GetDlgItem(dialog, id), SW_HIDE);
    }
  }
  void Enable(bool on) override { EnableId(dialog_, first_, on); }
  // An emptied field shows what is typed next in clear.
  void OnCommand(int, HWND control, int code) override {
    if (code == EN_UPDATE && GetWindowTextLengthW(control) == 0) {
      SendMessageW(control, EM_SETPASSWORDCHAR, 0, 0);
      InvalidateRect(control, nullptr, TRUE);
    }
  }
  // The typed name when it passes, else the kept one is put back.
  bool Check(char* out) {
    // Has room for one character more than the limit, so a text that is too long is not cut down
    // to the limit before the check sees it.
    char text[ADC_MAX_COMMUNITY + 2] = {};
    GetDlgItemTextA(dialog_, first_, text, sizeof text);
    if (AdcCheckCommunity(text) == 0) {
      AdcCopyText(out, ADC_MAX_COMMUNITY + 1, text);
      return true;
    }
    HWND e = GetDlgItem(dialog_, first_);
    // Emptying the field turned the mask off, so it must go back on before the kept name is shown
    // again. With no kept name the field stays in clear.
    SendMessageW(e, EM_SETPASSWORDCHAR, initial_[0] ? '*' : 0, 0);
    SetWindowTextA(e, initial_);
    return false;
  }

 private:
  char initial_[ADC_MAX_COMMUNITY + 1] = {};
};

class AdcSearchWizard;

// The object outlives its window: the method page holds it, and the select page reads kind,
// specify and broadcast from it after the dialog has closed. These change on OK alone, so leaving
// by Cancel keeps the earlier choice. kind is 1 for TCP/IP and 2 for IPX.
class AdcSearchDetails : public AdcDialog {
 public:
  AdcSearchDetails(const AdcResourceModule* r, bool tcp, bool ipx)
      : AdcDialog(kDetails, r), tcp_(tcp), ipx_(ipx), kind(tcp ? 1 : 2) {}
  INT_PTR OnInitDialog(WPARAM) override {
    CheckRadioButton(window_, kIdTcpIp, kIdIpx, kind == 1 ? kIdTcpIp : kIdIpx);
    CheckDlgButton(window_, kIdSpecifyBroadcast, specify ? BST_CHECKED : 0);
    octets_.Init(window_, broadcast);
    if (!tcp_) {
      EnableId(window_, kIdTcpIp, false);
      CheckDlgButton(window_, kIdTcpIp, 0);
    }
    if (!ipx_) {
      EnableId(window_, kIdIpx, false);
      CheckDlgButton(window_, kIdIpx, 0);
    }
    // Must come last: Init enables the octet fields, and the rule depends on the final state of
    // the radio buttons.
    ApplyRule();
    return 1;
  }
  INT_PTR OnCommand(int id, HWND control, int code) override {
    if (id == kIdTcpIp || id == kIdIpx || id == kIdSpecifyBroadcast) {
      ApplyRule();
      return 1;
    }
    if (id >= kIdOctets && id < kIdOctets + 4) {
      octets_.OnCommand(id, control, code);
      return 1;
    }
    if (id == IDOK) {
      kind = Checked(window_, kIdTcpIp) ? 1 : 2;
      char text[16];
      // Fields that do not make up an address leave the previous broadcast address in place.
      if (octets_.GetText(text)) AdcCopyText(broadcast, sizeof broadcast, text);
      specify = Checked(window_, kIdSpecifyBroadcast);
    }
    // The base gets the button after the fields have been read, since they can be read only while
    // the window exists.
    return AdcDialog::OnCommand(id, control, code);
  }

  bool tcp_, ipx_;
  DWORD kind;
  bool specify = false;
  char broadcast[32] = "255.255.255.255";

 private:
  void ApplyRule() {
    // The octets can be edited only when TCP/IP is chosen and the broadcast box is ticked.
    // Choosing IPX disables the box but keeps its tick, so going back to TCP/IP brings the octets
    // back as well.
    bool tcp = Checked(window_, kIdTcpIp);
    EnableId(window_, kIdSpecifyBroadcast, tcp);
    octets_.Enable(tcp && Checked(window_, kIdSpecifyBroadcast));
  }
  AdcIpv4Control octets_{kIdOctets};
};

// Holds what the three pages share. The transports are queried once, at construction, so the pages
// agree on them for the whole run; in mode 2 IPX counts as absent even when its transport is
// there.
class AdcSearchWizard : public AdcPropertySheet {
 public:
  AdcSearchWizard(AdcDevice* d)
      : AdcPropertySheet(&d->resources),
        device(d),
        tcp(d->discovery.TransportAvailable(1) != 0),
        ipx(d->mode != 2 && d->discovery.TransportAvailable(2) != 0) {}
  AdcDevice* device;
  bool tcp, ipx;
};

// A refused page change or finish.
INT_PTR Refuse(HWND page) {
  // The sheet reads its answer from DWLP_MSGRESULT, where -1 keeps the current page open;
  // returning 1 tells it that an answer was stored.
  SetWindowLongPtrW(page, DWLP_MSGRESULT, -1);
  return 1;
}

// The first page. Its radio buttons do no work themselves: they set next_, which the base class
// looks up when Next is pressed.
class AdcMethodPage : public AdcPropertyPage {
 public:
  explicit AdcMethodPage(AdcSearchWizard* w)
      : AdcPropertyPage(kMethodPage, &w->device->resources, w, 0, 0, kSelectPage),
        wizard_(w),
        details(&w->device->resources, w->tcp, w->ipx) {}
  INT_PTR OnInitDialog(WPARAM) override {
    given_ = wizard_->device->communityGiven != 0;
    community_.Init(window_, wizard_->device->community, given_);
    // The preset choice must match the next_ given to the constructor, kSelectPage, because no
    // click has set it yet.
    CheckRadioButton(window_, kIdBroadcast, kIdSpecify, kIdBroadcast);
    return 1;
  }
  INT_PTR OnCommand(int id, HWND control, int code) override {
    switch (id) {
      case kIdDetails:
        if (code == BN_CLICKED) details.Create(resources_, window_);
        return 1;
      case kIdBroadcast:
        next_ = kSelectPage;
        return 1;
      case kIdSpecify:
        next_ = kAddressPage;
        return 1;
      case kIdCommunity:
        community_.OnCommand(id, control, code);
        return 1;
      default:
        return 0;
    }
  }
  INT_PTR OnNotify(int id, NMHDR* header) override {
    if (header && header->code == PSN_WIZNEXT && given_) {
      char name[ADC_MAX_COMMUNITY + 1];
      if (!community_.Check(name)) {
        AdcWarning(resources_, window_, kIdsBadCommunity);
        SetFocus(GetDlgItem(window_, kIdCommunity));
        return Refuse(window_);
      }
      // Stored before the base answers the page change, because activating the select page starts
      // a search at once.
      AdcCopyText(wizard_->device->community, sizeof wizard_->device->community, name);
    }
    return AdcPropertyPage::OnNotify(id, header);
  }

  AdcSearchWizard* wizard_;
  AdcSearchDetails details;

 private:
  AdcCommunityControl community_;
  bool given_ = false;
};

// Runs a new search each time it becomes active, using the details kept by the method page, and
// retrieves the selected printer on Finish. It keeps a pointer to the method page, so both must
// belong to the same sheet.
class AdcSelectPrinterPage : public AdcPropertyPage {
 public:
  AdcSelectPrinterPage(AdcSearchWizard* w, AdcMethodPage* method)
      : AdcPropertyPage(kSelectPage, &w->device->resources, w, 2, kMethodPage, 0), wizard_(w), method_(method) {}
  INT_PTR OnNotify(int id, NMHDR* header) override {
    if (!header) return 0;
    if (header->code == PSN_SETACTIVE) {
      // The base posts the button state first, since Search does not return until its dialog has
      // ended.
      AdcPropertyPage::OnNotify(id, header);
      Search();
      return 1;
    }
    if (header->code == PSN_WIZFINISH) return Finish();
    return AdcPropertyPage::OnNotify(id, header);
  }

 private:
  void Search() {
    HWND list = GetDlgItem(window_, ADC_IDC_PRINTER_LIST);
    // The page can be entered again after Back, so the results of the last search are removed.
    SendMessageW(list, LB_RESETCONTENT, 0, 0);
    int stop = 60;
    // One tab stop at 60 dialog units lines up the host names that follow the address in each
    // entry.
    SendMessageW(list, LB_SETTABSTOPS, 1, reinterpret_cast<LPARAM>(&stop));
    const AdcSearchDetails& d = method_->details;
    // IPX has a fixed broadcast address. For TCP/IP the typed one counts only while its box is
    // ticked: with kind 1 and specify false, the general broadcast is used whatever broadcast
    // holds.
    const char* address = d.kind == 2 ? "00000000:FFFFFFFFFFFF" : d.specify ? d.broadcast : "255.255.255.255";
    AdcDevice* device = wizard_->device;
    auto* task = new (std::nothrow) AdcSearchTask(device, address, d.kind);
    bool ok = false;
    if (!task) {
      AdcErrorMessage(resources_, window_, ADC_IDS_NO_MEMORY);
      device->result = ADC_NO_MEMORY;
    } else {
      task->failureMessage = 0;
      ok = task->Run(window_);
      // The worker may still be running after its dialog timed out, so the task is handed over
      // here and must not be used afterwards.
      AdcDevice_Settle(device, task);
    }
    // Success selects the first printer. Otherwise the wizard goes back to page 0, the method
    // page; this is posted because the activation of this page is still being handled.
    if (ok)
      SendMessageW(list, LB_SETCURSEL, 0, 0);
    else
      PostMessageW(GetParent(window_), PSM_SETCURSEL, 0, 0);
  }
  INT_PTR Finish() {
    HWND list = GetDlgItem(window_, ADC_IDC_PRINTER_LIST);
    LRESULT sel = SendMessageW(list, LB_GETCURSEL, 0, 0);
    // AdcDevice_FindPrinters stores the address kind as item data; -1 means that it could not be
    // read, and is treated like no selection.
    LRESULT kind = sel < 0 ? -1 : SendMessageW(list, LB_GETITEMDATA, static_cast<WPARAM>(sel), 0);
    if (sel < 0 || kind == -1) {
      AdcWarning(resources_, window_, kIdsSelectPrinter);
      return Refuse(window_);
    }
    WCHAR wide[300] = {};
    char line[600] = {};
    // The longest entry the search adds has 39 + 1 + 255 = 295 characters, so it fits with its
    // terminator. A longer one would leave the text empty.
    if (SendMessageW(list, LB_GETTEXTLEN, static_cast<WPARAM>(sel), 0) < 300)
      SendMessageW(list, LB_GETTEXT, static_cast<WPARAM>(sel), reinterpret_cast<LPARAM>(wide));
    WideCharToMultiByte(CP_ACP, 0, wide, -1, line, sizeof line - 1, nullptr, nullptr);
    // An entry is the address, a tab and the host name; cutting at the tab leaves the address.
    if (char* tab = std::strchr(line, '\t')) *tab = 0;
    // A failed retrieval keeps the wizard open, so the user can choose another printer.
    if (!AdcDevice_RetrieveByAddress(wizard_->device, window_, line, static_cast<DWORD>(kind), ADC_IDS_SELECTED_FAILED))
      return Refuse(window_);
    SetWindowLongPtrW(window_, DWLP_MSGRESULT, 0);
    return 1;
  }
  AdcSearchWizard* wizard_;
  AdcMethodPage* method_;
};

// Takes one typed address over either transport. Finish closes the wizard only after the address
// was accepted and the printer retrieved.
class AdcAddressPage : public AdcPropertyPage {
 public:
  explicit AdcAddressPage(AdcSearchWizard* w)
      : AdcPropertyPage(kAddressPage, &w->device->resources, w, 2, kMethodPage, 0),
        wizard_(w),
        kind_(w->tcp ? 1 : 2) {}
  INT_PTR OnInitDialog(WPARAM) override {
    ipv4_.Init(window_, nullptr);
    ipx_.Init(window_);
    if (!wizard_->tcp) EnableId(window_, kIdTcpIp, false);
    if (!wizard_->ipx) EnableId(window_, kIdIpx, false);
    // Init enables all the fields, so the selection comes after both and disables those of the
    // transport not in use.
    Select(kind_);
    return 1;
  }
  INT_PTR OnCommand(int id, HWND control, int code) override {
    if (id == kIdTcpIp || id == kIdIpx) {
      Select(id == kIdTcpIp ? 1 : 2);
      return 1;
    }
    if (id >= kIdOctets && id < kIdOctets + 4) ipv4_.OnCommand(id, control, code);
    if (id == kIdIpxNetwork || id == kIdIpxNetwork + 1) ipx_.OnCommand(id, control, code);
    return 0;
  }
  INT_PTR OnNotify(int id, NMHDR* header) override {
    if (!header || header->code != PSN_WIZFINISH) return AdcPropertyPage::OnNotify(id, header);
    char address[32] = {};
    // A TCP/IP address must also pass the host check after its octets are joined; an IPX address
    // needs just the join to succeed.
    bool complete = kind_ == 1 ? ipv4_.GetText(address) && AdcCheckHostAddress(address) == 0 : ipx_.GetText(address);
    if (!complete) {
      AdcWarning(resources_, window_, kIdsIncorrectAddress);
    } else if (AdcDevice_RetrieveByAddress(wizard_->device, window_, address, kind_, ADC_IDS_ADDRESS_FAILED)) {
      SetWindowLongPtrW(window_, DWLP_MSGRESULT, 0);
      return 1;
    }
    HWND sheet = GetParent(window_);
    // Both failures, a bad address and a failed retrieval, come here. The key messages are posted,
    // so the sheet gets the Tab press after this notification has returned.
    PostMessageW(sheet, WM_KEYDOWN, VK_TAB, 0);
    PostMessageW(sheet, WM_KEYUP, VK_TAB, 0);
    return Refuse(window_);
  }

 private:
  void Select(DWORD kind) {
    kind_ = kind;
    CheckRadioButton(window_, kIdTcpIp, kIdIpx, kind == 1 ? kIdTcpIp : kIdIpx);
    // A group needs both the choice and its transport. With neither transport present kind_ starts
    // as 2, and both groups stay disabled.
    ipv4_.Enable(kind == 1 && wizard_->tcp);
    ipx_.Enable(kind == 2 && wizard_->ipx);
  }
  AdcSearchWizard* wizard_;
  // Hides the base member of the same name: this one is the address kind, while the base goes on
  // using its own, the page's place in the wizard, to pick the buttons.
  DWORD kind_;
  AdcIpv4Control ipv4_{kIdOctets};
  AdcIpxControl ipx_{kIdIpxNetwork};
};

}  // namespace

// Returns 0 when the wizard could not be built, with the reason in d->result; otherwise the
// property sheet's own result.
INT_PTR AdcSearchWizard_Run(AdcDevice* d, HWND owner) {
  auto* wizard = new (std::nothrow) AdcSearchWizard(d);
  if (!wizard) {
    AdcErrorMessage(&d->resources, owner, ADC_IDS_NO_MEMORY);
    d->result = ADC_NO_MEMORY;
    return 0;
  }
  auto* method = new (std::nothrow) AdcMethodPage(wizard);
  // AddPage deletes a page it cannot add, so there is nothing to free here. Once built is false,
  // the later steps are skipped. The method page must be added first: Run starts at index 0 and a
  // failed search returns there.
  bool built = method && wizard->AddPage(method);
  AdcPropertyPage* select = built ? new (std::nothrow) AdcSelectPrinterPage(wizard, method) : nullptr;
  built = built && select && wizard->AddPage(select);
  AdcPropertyPage* address = built ? new (std::nothrow) AdcAddressPage(wizard) : nullptr;
  built = built && address && wizard->AddPage(address);
  if (!built) {
    // Also deletes the pages added so far, as the sheet owns them.
    delete wizard;
    AdcErrorMessage(&d->resources, owner, ADC_IDS_NO_MEMORY);
    d->result = ADC_NO_MEMORY;
    return 0;
  }
  if (d->resources.Find(RT_GROUP_ICON, 2001)) wizard->SetIcon(2001);
  INT_PTR result = wizard->Run(owner, 0);
  delete wizard;
  return result;
}
