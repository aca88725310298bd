// OBJECT IDENTIFIER values and their typed interface DiscOid, the carrier of
// the table-index form: every value writes its index form into an identifier
// and reads it back from one. The identifier is kept as dotted decimal text
// with a cached count of sub-identifiers; setters store text as given and
// IsValid tests its syntax. Every reading of the text is bounded by its
// length, whatever bytes it holds.
//
// Compare answers the relation of this identifier to the other, by text:
//   0 equal, 1 this is a proper prefix of the other, 2 the other is a proper
//   prefix of this, 3 this sorts before, 4 this sorts after (1.10 before 1.9);
//   -1 with status -2 for NULL.
// A count of all bits set means "to the end" / "all elements".
#pragma once

#include "discovery/disc_Object.h"

class DiscOid : public virtual DiscObject {
 public:
  virtual DiscOid* CloneOid(DiscStatus* status) = 0;
  virtual std::int32_t Compare(const char* text, DiscStatus* status) = 0;
  virtual std::int32_t CompareOid(DiscOid* other, DiscStatus* status) = 0;
  // Appends "." and the text as given (nothing for NULL or "").
  virtual DiscStatus AppendText(const char* text) = 0;
  // Appends the index form of a new value of `code` made from the text.
  virtual DiscStatus AppendValueText(const char* text, DiscTypeCode code, int implied) = 0;
  // Removes a leading identifier (equal or a proper prefix), else -2.
  virtual DiscStatus RemovePrefix(DiscOid* prefix) = 0;
  virtual DiscStatus AppendSubId(std::uint32_t subId) = 0;
  virtual DiscStatus AppendOid(DiscOid* other) = 0;
  virtual DiscStatus RemovePrefixText(const char* prefix) = 0;
  // Appends the value's index form.
  virtual DiscStatus AppendValue(DiscObject* value, int implied) = 0;
  // The identifier becomes exactly the value's index form.
  virtual DiscStatus SetFromValue(DiscObject* value, int implied) = 0;
  // Moves the first count sub-identifiers into target (its SetText).
  virtual DiscStatus TakeFront(DiscObject* target, std::size_t count) = 0;
  virtual DiscOid* TakeFrontOid(std::size_t count, DiscStatus* status) = 0;
  // Removes and answers the first sub-identifier (0xffffffff on failure).
  virtual std::uint32_t TakeSubId(DiscStatus* status) = 0;
  virtual DiscStatus TakeFrontToBuffer(DiscBuffer* target, std::size_t count) = 0;
  virtual DiscBuffer* TakeFrontBuffer(std::size_t count, DiscStatus* status) = 0;
  // Reads the value from the front and removes what it read.
  virtual DiscStatus TakeValue(DiscObject* value, int implied, std::size_t count) = 0;
  // Removes count sub-identifiers from `first` on; -2 when first is beyond the end.
  virtual DiscStatus RemoveRange(std::size_t first, std::size_t count) = 0;
  virtual DiscObject* TakeNewValue(DiscTypeCode code, DiscStatus* status, int implied, std::size_t count) = 0;
  // Reads the value from the front; nothing is removed.
  virtual DiscStatus ReadValue(DiscObject* value, int implied) = 0;
  virtual DiscObject* ReadNewValue(DiscTypeCode code, DiscStatus* status, int implied) = 0;

 protected:
  ~DiscOid() = default;
};

// The identifier's text: a growable string, always zero-terminated when it
// has a block.
struct DiscOidText {
  char* data = nullptr;
  std::size_t length = 0;
  std::size_t capacity = 0;

  const char* begin() const { return data ? data : ""; }
  const char* end() const { return begin() + length; }
  // -3 leaves the text as it was.
  DiscStatus Reserve(std::size_t n);
  DiscStatus Assign(const char* text, std::size_t n);
  DiscStatus Append(const char* text, std::size_t n);
  void Erase(std::size_t from, std::size_t n);
  void Free();
};

class DiscOidValue : public DiscOid, public DiscValue {
 public:
  ~DiscOidValue() override;

  // DiscObject
  std::int32_t Accept(DiscValueVisitor* visitor) override;
  DiscObject* Clone(DiscStatus* status) override;
  DiscStatus Assign(DiscObject* source) override;
  void Clear() override;
  DiscTypeCode GetType() override;
  bool Equals(DiscObject* other) override;
  void* GetTypedObject() override;
  // 0xf0000006 and the plain code 6 both answer the DiscOid pointer.
  void GetInterface(std::uint32_t id, void** out) override;
  bool IsValid() override;
  std::int32_t GetInt32(DiscStatus* status) override;    // the first sub-identifier
  std::uint32_t GetUInt32(DiscStatus* status) override;  // the first sub-identifier
  DiscStatus ToText(DiscBuffer* buffer) override;
  const std::uint8_t* GetBytes(std::size_t* length, DiscStatus* status) override;  // the text
  DiscStatus SetInt32(std::int32_t value) override;    // one sub-identifier
  DiscStatus SetUInt32(std::uint32_t value) override;  // one sub-identifier
  DiscStatus SetText(const char* text) override;       // NULL: empty
  DiscStatus SetBytes(const std::uint8_t* bytes, std::size_t length) override;
  std::size_t GetLength() override;
  std::size_t GetIndexLength(int implied) override;
  // -8 on an empty identifier, -7 beyond the end.
  std::uint32_t GetElement(std::size_t index, DiscStatus* status) override;
  DiscStatus AppendToIndex(DiscOid* oid, int implied) override;
  DiscStatus ToIndex(DiscOid* oid, int implied) override;
  DiscStatus FromIndex(DiscOid* oid, int implied, std::size_t count) override;

  // DiscOid
  DiscOid* CloneOid(DiscStatus* status) override;
  std::int32_t Compare(const char* text, DiscStatus* status) override;
  std::int32_t CompareOid(DiscOid* other, DiscStatus* status) override;
  DiscStatus AppendText(const char* text) override;
  DiscStatus AppendValueText(const char* text, DiscTypeCode code, int implied) override;
  DiscStatus RemovePrefix(DiscOid* prefix) override;
  DiscStatus AppendSubId(std::uint32_t subId) override;
  DiscStatus AppendOid(DiscOid* other) override;
  DiscStatus RemovePrefixText(const char* prefix) override;
  DiscStatus AppendValue(DiscObject* value, int implied) override;
  DiscStatus SetFromValue(DiscObject* value, int implied) override;
  DiscStatus TakeFront(DiscObject* target, std::size_t count) override;
  DiscOid* TakeFrontOid(std::size_t count, DiscStatus* status) override;
  std::uint32_t TakeSubId(DiscStatus* status) override;
  DiscStatus TakeFrontToBuffer(DiscBuffer* target, std::size_t count) override;
  DiscBuffer* TakeFrontBuffer(std::size_t count, DiscStatus* status) override;
  DiscStatus TakeValue(DiscObject* value, int implied, std::size_t count) override;
  DiscStatus RemoveRange(std::size_t first, std::size_t count) override;
  DiscObject* TakeNewValue(DiscTypeCode code, DiscStatus* status, int implied, std::size_t count) override;
  DiscStatus ReadValue(DiscObject* value, int implied) override;
  DiscObject* ReadNewValue(DiscTypeCode code, DiscStatus* status, int implied) override;

 private:
  static constexpr std::size_t kNotCounted = SIZE_MAX;

  // Where sub-identifier k begins; false when there is none.
  bool Offset(std::size_t k, std::size_t* offset) const;
  // Length of the prefix of k sub-identifiers.
  std::size_t PrefixLength(std::size_t k);
  // Compare's relation code against length characters of text.
  std::int32_t Relation(const char* text, std::size_t length) const;
  DiscStatus RemovePrefixOf(const char* text, std::size_t length, std::size_t subIds);

  DiscOidText text_;
  std::size_t count_ = 0;  // sub-identifiers of text_, or kNotCounted
};
