// libFuzzer target over the identifier and the index forms: any bytes become
// an identifier (as raw bytes of exactly that length and as text), every
// value class reads its index form from it, writes it back and must read the
// same value again; the text forms and editing operations run over the same
// input. The sanitizers catch any read outside the input.
//   byte 0: implied flag (0, 1 or 2); byte 1: a count; byte 2: a type pick;
//   the rest: the identifier.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "discovery/disc_Object.h"
#include "discovery/disc_Oid.h"

namespace {

const DiscTypeCode kCodes[] = {kDiscTypeInteger,   kDiscTypeOctetString, kDiscTypeNull,       kDiscTypeOid,
                               kDiscTypeIpAddress, kDiscTypeCounter32,   kDiscTypeGauge32,    kDiscTypeTimeTicks,
                               kDiscTypeOpaque,    kDiscTypeCounter64,   kDiscTypeUdpAddress, kDiscTypeIpxAddress,
                               0x80};

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

DiscOid* AsOid(DiscObject* v) { return DiscCast<DiscOid>(v, DiscInterfaceId(kDiscTypeOid)); }

// Reads every element the identifier says it has (and one more).
void Walk(DiscOid* oid) {
  oid->IsValid();
  std::size_t n = oid->GetLength();
  for (std::size_t i = 0; i <= n; ++i) {
    DiscStatus status = 0;
    oid->GetElement(i, &status);
    Check(i < n ? status == kDiscOk : status != kDiscOk);
  }
  oid->GetUInt32(nullptr);
  oid->Compare("1.3.6.1", nullptr);
  Check(oid->CompareOid(oid, nullptr) == 0);
}

// Every class reads its index form; what it read writes back and reads again.
void IndexForms(DiscOid* oid, int implied, std::size_t count) {
  for (DiscTypeCode code : kCodes) {
    DiscHolder value(DiscCreateValue(code, nullptr));
    if (!value.get()) continue;
    if (value->FromIndex(oid, implied, count) != kDiscOk) continue;
    DiscHolder form(DiscCreateValue(kDiscTypeOid, nullptr));
    DiscOid* target = AsOid(form.get());
    if (value->ToIndex(target, implied) != kDiscOk) continue;
    Check(target->GetLength() == value->GetIndexLength(implied != 0 ? 1 : 0));
    DiscHolder again(DiscCreateValue(code, nullptr));
    Check(again->FromIndex(target, implied, SIZE_MAX) == kDiscOk);
    Check(again->Equals(value.get()));
  }
}

// Every class takes the text; its own text form gives the same value back.
void TextForms(const char* text) {
  for (DiscTypeCode code : kCodes) {
    DiscHolder value(DiscCreateValue(code, nullptr));
    if (!value.get()) continue;
    value->SetText(text);
    DiscStatus status = 0;
    DiscBuffer* buffer = value->GetText(&status);
    if (!buffer) continue;
    if (status == kDiscOk) {
      DiscHolder again(DiscCreateValue(code, nullptr));
      again->SetTextFrom(buffer);
      Check(again->Equals(value.get()));
    }
    buffer->Destroy();
  }
}

void Edit(DiscOid* oid, const char* text, int implied, std::size_t count, DiscTypeCode code) {
  DiscHolder copy(oid->Clone(nullptr));
  DiscOid* c = AsOid(copy.get());
  if (!c) return;
  c->RemovePrefixText("1.3");
  c->RemovePrefixText(text);
  c->RemoveRange(count % 5, count / 5);
  if (DiscOid* front = c->TakeFrontOid(count % 3, nullptr)) front->Release();
  if (DiscBuffer* front = c->TakeFrontBuffer(count % 2, nullptr)) front->Destroy();
  c->TakeSubId(nullptr);
  if (DiscObject* v = c->ReadNewValue(code, nullptr, implied)) v->Release();
  if (DiscObject* v = c->TakeNewValue(code, nullptr, implied, count)) v->Release();
  c->AppendText(text);
  c->AppendValueText(text, code, implied);
  c->AppendOid(c);
  Walk(c);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3 || size > 4096) return 0;
  int implied = data[0] % 3;
  std::size_t count = data[1] == 0xff ? SIZE_MAX : data[1];
  DiscTypeCode code = kCodes[data[2] % (sizeof kCodes / sizeof kCodes[0])];
  const std::uint8_t* body = data + 3;
  std::size_t length = size - 3;
  // Exactly the body's bytes on the heap, with nothing after them.
  auto* exact = static_cast<std::uint8_t*>(std::malloc(length ? length : 1));
  if (!exact) return 0;
  for (std::size_t i = 0; i < length; ++i) exact[i] = body[i];
  std::string text(reinterpret_cast<const char*>(body), length);

  DiscHolder raw(DiscCreateValue(kDiscTypeOid, nullptr));
  DiscOid* oid = AsOid(raw.get());
  if (oid && oid->SetBytes(exact, length) == kDiscOk) {
    Walk(oid);
    IndexForms(oid, implied, count);
    Edit(oid, text.c_str(), implied, count, code);
  }
  std::free(exact);

  DiscHolder fromText(DiscCreateValue(kDiscTypeOid, nullptr));
  DiscOid* parsed = AsOid(fromText.get());
  if (parsed && parsed->SetText(text.c_str()) == kDiscOk) {
    Walk(parsed);
    IndexForms(parsed, implied, count);
  }
  TextForms(text.c_str());
  return 0;
}
