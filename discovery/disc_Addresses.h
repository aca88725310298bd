// Network addresses as byte strings of fixed length: IPv4 (4 bytes, network
// order), the UDP transport address (IPv4 and port, 6 bytes) and the IPX
// address with socket (network 4, node 6, socket 2 bytes, most significant
// byte first). Init makes their zero bytes; every operation keeps the length.
// The UDP and IPX index forms begin with their transport-domain number.
#pragma once

#include "discovery/disc_Bytes.h"

class DiscIpAddressValue : public DiscByteValue {
 public:
  DiscStatus Init() override;
  std::int32_t Accept(DiscValueVisitor* visitor) override;
  DiscObject* Clone(DiscStatus* status) override;
  void Clear() override;
  DiscTypeCode GetType() override;
  void GetInterface(std::uint32_t id, void** out) override;
  std::uint32_t GetUInt32(DiscStatus* status) override;  // bytes 0-3, big-endian
  DiscStatus SetUInt32(std::uint32_t value) override;
  DiscStatus ToText(DiscBuffer* buffer) override;  // a.b.c.d
  // Needs all four fields, each at most 255, else -2 (the value is cleared
  // first and keeps the fields stored before the bad one).
  DiscStatus SetText(const char* text) override;
  DiscStatus SetBytes(const std::uint8_t* bytes, std::size_t length) override;  // exactly 4
  std::size_t GetLength() override;
  DiscStatus FromIndex(DiscOid* oid, int implied, std::size_t count) override;

 protected:
  DiscStatus MakeZeroBytes(std::size_t n);
};

class DiscUdpAddressValue : public DiscIpAddressValue {
 public:
  DiscStatus Init() override;
  std::int32_t Accept(DiscValueVisitor* visitor) override;
  DiscObject* Clone(DiscStatus* status) override;
  void Clear() override;
  DiscTypeCode GetType() override;
  // Passes on to the byte string: a UDP address does not answer the IPv4 id.
  void GetInterface(std::uint32_t id, void** out) override;
  DiscStatus ToText(DiscBuffer* buffer) override;  // a.b.c.d:port
  DiscStatus SetText(const char* text) override;
  std::uint16_t GetUInt16(DiscStatus* status) override;  // the port
  DiscStatus SetUInt16(std::uint16_t value) override;
  DiscStatus SetBytes(const std::uint8_t* bytes, std::size_t length) override;  // exactly 6
  std::size_t GetLength() override;
  std::size_t GetIndexLength(int implied) override;
  DiscStatus AppendToIndex(DiscOid* oid, int implied) override;
  DiscStatus FromIndex(DiscOid* oid, int implied, std::size_t count) override;
};

class DiscIpxAddressValue : public DiscByteValue {
 public:
  DiscStatus Init() override;
  std::int32_t Accept(DiscValueVisitor* visitor) override;
  DiscObject* Clone(DiscStatus* status) override;
  void Clear() override;
  DiscTypeCode GetType() override;
  void GetInterface(std::uint32_t id, void** out) override;
  // NNNNNNNN:HHHHHHHHHHHH:SSSS in hexadecimal (network, node, socket).
  DiscStatus ToText(DiscBuffer* buffer) override;
  DiscStatus SetText(const char* text) override;
  std::uint16_t GetUInt16(DiscStatus* status) override;  // the socket
  DiscStatus SetUInt16(std::uint16_t value) override;
  DiscStatus SetBytes(const std::uint8_t* bytes, std::size_t length) override;  // exactly 12
  std::size_t GetLength() override;
  std::size_t GetIndexLength(int implied) override;
  DiscStatus AppendToIndex(DiscOid* oid, int implied) override;
  DiscStatus FromIndex(DiscOid* oid, int implied, std::size_t count) override;
};
