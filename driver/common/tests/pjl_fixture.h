// Helpers of the PJL header, fax, trailer and job-information tests: a model
// (the sample, or the sample with extra source lines) opened with default
// settings, a frozen clock and user, and typed setters by identifier.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "driver/common/ddd_Access.h"
#include "driver/common/dm_SettingsAccess.h"
#include "driver/common/item_Defaults.h"
#include "driver/common/pjl_JobHeader.h"
#include "driver/common/tests/item_fixture.h"
#include "driver/common/tests/setmodel_fixture.h"
#include "platform/tavo_sim.h"
#include "platform/tavo_sim_info.h"

namespace pjl_test {

class Job : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(item_test::BindSettingsLibrary());
    SYSTEMTIME t{2024, 1, 0, 2, 3, 4, 5, 0};
    tavo_sim_SetTimeZoneBias(0);
    ASSERT_TRUE(tavo_sim_SetFixedTime(&t));
    tavo_sim_ResetInfo();
    tavo_sim_SetUserName(u"alice");
  }
  void TearDown() override {
    Close();
    tavo_sim_SetFixedTime(nullptr);
    tavo_sim_ResetInfo();
  }
  // The sample (no lines) or the sample followed by `lines`.
  void Open(const std::vector<std::string>& lines = {}) {
    Close();
    std::u16string path;
    if (lines.empty()) {
      path = ddd_test::WindowsPath(ddd_test::ModulePath("TAVO.DDD"));
    } else {
      std::string dir = ddd_test::ScratchDir("pjl-" + std::to_string(++built_));
      path = setmodel_test::BuildModel(dir, "M.DDD", lines);
      ASSERT_FALSE(path.empty());
    }
    db_ = ddd_OpenFile(path.c_str());
    ASSERT_NE(nullptr, db_);
    ASSERT_TRUE(item_SetAllDefaults(db_, rec_.dm.get(), rec_.pd.get(), u"Tavo"));
    ctx_ = PjlJobContext{};
    ctx_.devmode = rec_.dm.get();
    ctx_.printerData = rec_.pd.get();
    ctx_.documentName = u"doc";
  }
  void Close() {
    if (db_) ddd_Close(db_);
    db_ = nullptr;
  }
  // Sets a numeric setting in the type the library reports for it.
  void Set(DDMID id, LONG value) {
    WORD type = 0;
    INT size = 0;
    DmValueSlot v = 0;
    ASSERT_EQ(DM_ST_OK, dm_GetValue(id, rec_.dm.get(), rec_.pd.get(), &type, &size, &v)) << id;
    ASSERT_TRUE(item_SetValue(id, rec_.dm.get(), rec_.pd.get(), size, type, &value)) << id;
  }
  void SetText(DDMID id, const char16_t* text) {
    ASSERT_TRUE(item_SetValue(id, rec_.dm.get(), rec_.pd.get(), -1, 6, &text)) << id;
  }
  // The header as text, or the error code as "error N".
  std::string Header(DWORD capacity = 0) {
    INT est = pjl_EstimateHeaderSize(&db_->model, &db_->base);
    if (est < 0) return "error " + std::to_string(est);
    if (!capacity) capacity = static_cast<DWORD>(est);
    std::vector<BYTE> out(capacity + 16, 0xEE);
    INT n = pjl_WriteJobHeader(&db_->model, &db_->base, &ctx_, out.data(), capacity);
    for (DWORD i = capacity; i < out.size(); ++i)
      if (out[i] != 0xEE) ADD_FAILURE() << "written past the capacity at " << i;
    if (n < 0) return "error " + std::to_string(n);
    return std::string(reinterpret_cast<const char*>(out.data()), static_cast<size_t>(n));
  }
  static std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> r;
    size_t at = 0;
    while (at < text.size()) {
      size_t e = text.find('\n', at);
      if (e == std::string::npos) e = text.size();
      r.push_back(text.substr(at, e - at));
      at = e + 1;
    }
    return r;
  }

  DddDatabase* db_ = nullptr;
  item_test::Records rec_;
  PjlJobContext ctx_{};
  int built_ = 0;
};

}  // namespace pjl_test
