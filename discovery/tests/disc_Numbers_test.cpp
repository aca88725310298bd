// Number values: decimal text at the limits, the permissive decimal reading,
// type checks between the Gauge32 family, the one-element index form, the
// tag value and the two halves of Counter64.
#include <gtest/gtest.h>

#include "disc_fixture.h"

namespace {

using disc_test::Make;
using disc_test::Oid;
using disc_test::Text;

// Reading text is expected to succeed for every string here and to fail only for null: bad or
// oversized input turns into a number, not into an error. Running a signed and an unsigned value
// through the same table shows where the two readings part.
TEST(DiscNumbers, DecimalTextAtTheLimits) {
  auto gauge = Make<DiscGauge32Value>();
  auto integer = Make<DiscIntegerValue>();
  gauge->SetUInt32(4294967295u);
  // Built by subtraction because 2147483648 does not fit a 32-bit int, so its negation is no
  // 32-bit literal.
  integer->SetInt32(-2147483647 - 1);
  EXPECT_EQ(Text(gauge.obj()), "4294967295");
  EXPECT_EQ(Text(integer.obj()), "-2147483648");

  struct Case {
    const char* text;
    std::int32_t integer;
    std::uint32_t gauge;
  };
  const Case cases[] = {
      {"42", 42, 42},
      {"  -17x", -17, 0},  // leading space skipped, stops at the first non-digit; no sign for unsigned
      {"abc", 0, 0},
      {"", 0, 0},
      {"+9", 9, 9},
      {"99999999999", 2147483647, 4294967295u},  // clamped to the range
      {"-99999999999", -2147483647 - 1, 0},
  };
  // The two objects are reused for all rows, so a row that reads as 0 also proves that the old
  // number is overwritten: "abc" has to replace the integer's -17 from the row before.
  for (const Case& c : cases) {
    EXPECT_EQ(integer->SetText(c.text), kDiscOk) << c.text;
    EXPECT_EQ(integer->GetInt32(nullptr), c.integer) << c.text;
    EXPECT_EQ(gauge->SetText(c.text), kDiscOk) << c.text;
    EXPECT_EQ(gauge->GetUInt32(nullptr), c.gauge) << c.text;
  }
  EXPECT_EQ(integer->SetText(nullptr), kDiscBadArgument);
  EXPECT_EQ(gauge->SetText(nullptr), kDiscBadArgument);
  EXPECT_EQ(integer->ToText(nullptr), kDiscBadArgument);
}

// The three classes hold the same kind of 32-bit number, but Assign and Equals go by the type
// code, even between relatives.
TEST(DiscNumbers, GaugeFamilyKeepsItsTypeCodes) {
  auto gauge = Make<DiscGauge32Value>();
  auto counter = Make<DiscCounter32Value>();
  auto ticks = Make<DiscTimeTicksValue>();
  gauge->SetUInt32(3);
  counter->SetUInt32(8);
  ticks->SetUInt32(12345);
  // A refused Assign must leave its target alone: the gauge still reads 3, not the counter's 8.
  EXPECT_EQ(gauge->Assign(counter.obj()), kDiscBadArgument);
  EXPECT_EQ(gauge->GetUInt32(nullptr), 3u);
  EXPECT_EQ(ticks->Assign(gauge.obj()), kDiscBadArgument);
  // With 12345 on both sides, only the type code can make Equals answer false.
  gauge->SetUInt32(12345);
  EXPECT_FALSE(ticks->Equals(gauge.obj()));
  EXPECT_EQ(Text(ticks.obj()), "12345");
  EXPECT_EQ(ticks->GetType(), 0x43);

  DiscStatus status = 0;
  // -1 could pass for a number, so the status is what marks the signed read as unsupported.
  EXPECT_EQ(gauge->GetInt32(&status), -1);
  EXPECT_EQ(status, kDiscNotSupported);
  // The copy must carry the counter's own code, not the gauge's, although a counter also answers
  // to the gauge's interface id.
  DiscHolder copy(counter->Clone(&status));
  ASSERT_NE(copy.get(), nullptr);
  EXPECT_EQ(copy->GetType(), kDiscTypeCounter32);
  EXPECT_TRUE(copy->Equals(counter.obj()));

  // The same 32 bits through the other sign.
  auto integer = Make<DiscIntegerValue>();
  // The setters keep the bit pattern and do not clamp as SetText does: 0xffffffff becomes -1, and
  // -1 becomes 4294967295.
  integer->SetUInt32(0xffffffffu);
  EXPECT_EQ(integer->GetInt32(nullptr), -1);
  gauge->SetInt32(-1);
  EXPECT_EQ(gauge->GetUInt32(nullptr), 0xffffffffu);
}

// A number fills exactly one element. Elements are unsigned, so -1 goes in as 4294967295 and has
// to be turned back on reading.
TEST(DiscNumbers, OneElementIndexForm) {
  auto integer = Make<DiscIntegerValue>();
  auto gauge = Make<DiscGauge32Value>();
  integer->SetInt32(-1);
  gauge->SetUInt32(77);
  auto oid = Oid("1.3");
  EXPECT_EQ(integer->GetIndexLength(0), 1u);
  // The last argument is the implied flag. It makes no difference for a number, which adds one
  // element with either setting.
  EXPECT_EQ(oid->AppendValue(integer.obj(), 0), kDiscOk);
  EXPECT_EQ(oid->AppendValue(gauge.obj(), 1), kDiscOk);
  EXPECT_EQ(Text(oid.obj()), "1.3.4294967295.77");
  // ToIndex replaces the whole identifier, where AppendValue adds to its end.
  EXPECT_EQ(gauge->ToIndex(oid.get(), 0), kDiscOk);
  EXPECT_EQ(Text(oid.obj()), "77");

  auto source = Oid("12.5");
  EXPECT_EQ(integer->FromIndex(source.get(), 0, 0), kDiscOk);
  EXPECT_EQ(integer->GetInt32(nullptr), 12);  // further elements not looked at

  // From an identifier without elements: its status, and what it answered.
  auto empty = Oid("");
  EXPECT_EQ(gauge->FromIndex(empty.get(), 0, 0), kDiscEmptyOid);
  // The failed read has overwritten the gauge's 77, so the status must be checked before the
  // number is used.
  EXPECT_EQ(gauge->GetUInt32(nullptr), 0xffffffffu);
  EXPECT_EQ(integer->AppendToIndex(nullptr, 0), kDiscBadArgument);
}

TEST(DiscNumbers, Counter64Halves) {
  DiscStatus status = 1;
  DiscHolder value(DiscCreateCounter64FromHalves(5, 9, &status));
  ASSERT_NE(value.get(), nullptr);
  EXPECT_EQ(status, kDiscOk);
  // SetUInt32 replaces the whole 64-bit number and so clears the high half, while SetLow32 further
  // down leaves the high half at 5.
  EXPECT_EQ(value->SetUInt32(7), kDiscOk);
  EXPECT_EQ(value->GetHigh32(nullptr), 0u);
  EXPECT_EQ(value->GetLow32(nullptr), 7u);
  value->SetHigh32(5);
  EXPECT_EQ(value->SetLow32(7), kDiscOk);
  EXPECT_EQ(value->GetHigh32(nullptr), 5u);
  status = 1;
  // Succeeds although the number does not fit: 5 * 4294967296 + 7 reads as 7, the low half alone.
  EXPECT_EQ(value->GetUInt32(&status), 7u);
  EXPECT_EQ(status, kDiscOk);

  auto counter = Make<DiscCounter32Value>();
  EXPECT_EQ(value->Assign(counter.obj()), kDiscBadArgument);
  DiscHolder copy(value->Clone(nullptr));
  EXPECT_TRUE(copy->Equals(value.get()));
  // Changing the copy must not reach the original, which still has 7 in its low half.
  copy->SetLow32(8);
  EXPECT_FALSE(copy->Equals(value.get()));

  // Text: the decimal form of the whole 64-bit number, both ways.
  value->SetHigh32(1);
  // The halves 1 and 0 stand for 1 * 4294967296 + 0.
  value->SetLow32(0);
  EXPECT_EQ(Text(value.get()), "4294967296");
  EXPECT_EQ(value->SetText("18446744073709551615"), kDiscOk);
  EXPECT_EQ(value->GetHigh32(nullptr), 0xffffffffu);
  EXPECT_EQ(value->GetLow32(nullptr), 0xffffffffu);
  EXPECT_EQ(Text(value.get()), "18446744073709551615");
  EXPECT_EQ(value->SetText("12"), kDiscOk);
  EXPECT_EQ(value->GetLow32(nullptr), 12u);
  EXPECT_EQ(value->SetText(""), kDiscOk);
  EXPECT_EQ(value->GetLow32(nullptr), 0u);
  // Stricter than the 32-bit classes: no sign, space or trailing letter is accepted, and
  // 18446744073709551616, one above the largest value, is refused instead of clamped. The empty
  // text above is still taken as 0.
  for (const char* bad : {"18446744073709551616", "12a", "-1", " 5"}) {
    EXPECT_EQ(value->SetText(bad), kDiscBadArgument) << bad;
  }
  EXPECT_EQ(value->SetText(nullptr), kDiscBadArgument);
  // No element or index form.
  EXPECT_EQ(value->GetElement(0, &status), 0xffffffffu);
  EXPECT_EQ(status, kDiscNotSupported);
}

// An equal type code is not enough for Assign here: a tag value with code 6 and a real identifier
// refuse each other in both directions, and the identifier keeps its text.
TEST(DiscNumbers, TagValueIsItsCode) {
  DiscHolder a(DiscCreateTagValue(6, nullptr));
  auto oid = Oid("1.3");
  // Reports the identifier's code but is no identifier.
  EXPECT_EQ(oid->Assign(a.get()), kDiscBadArgument);
  EXPECT_EQ(Text(oid.obj()), "1.3");
  EXPECT_EQ(a->Assign(oid.obj()), kDiscBadArgument);
  EXPECT_EQ(a->GetInt32(nullptr), -1);
}

// A null value has no content to compare or copy, so the type alone decides: two of them are
// equal, and any other class tried here is refused.
TEST(DiscNumbers, NullValue) {
  auto a = Make<DiscNullValue>();
  auto b = Make<DiscNullValue>();
  auto integer = Make<DiscIntegerValue>();
  auto bytes = Make<DiscByteValue>();
  EXPECT_TRUE(a->Equals(b.obj()));
  EXPECT_FALSE(a->Equals(integer.obj()));
  EXPECT_EQ(a->Assign(b.obj()), kDiscOk);
  EXPECT_EQ(a->Assign(bytes.obj()), kDiscBadArgument);
  DiscStatus status = 1;
  DiscHolder copy(a->Clone(&status));
  ASSERT_NE(copy.get(), nullptr);
  EXPECT_EQ(copy->GetType(), 5);
  EXPECT_EQ(status, kDiscOk);
}

}  // namespace
