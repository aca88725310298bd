// Counts the sheets of a KORA job as its bytes go by, a piece at a time of
// any size: the job's PJL header up to "@PJL ENTER LANGUAGE=KORA" LF is
// passed over, then every page that ends ('S' 'D') in the stream is a sheet,
// until the job ends ('B'). Attribute values and raster blocks are skipped by
// their types and lengths, so no byte inside them is taken for an operator.
// Bytes that fit no rule stop the count where it stands.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class SheetCounter {
 public:
  void Feed(const uint8_t* bytes, size_t length);
  size_t Sheets() const { return sheets_; }

 private:
  enum class State { Header, Token, AttrType, Value, BlockLengthType, BlockLength, Block, Done };
  State state_ = State::Header;
  std::string headerTail_;   // the header's last bytes, where the language switch may stand cut
  size_t need_ = 0;          // bytes still to skip (Value, Block) or read (BlockLength)
  uint64_t length_ = 0;      // the block length being read, little-endian
  size_t lengthBytes_ = 0;   // its size in bytes
  size_t lengthRead_ = 0;
  bool sawS_ = false;        // the last operator was 'S'
  size_t sheets_ = 0;
};
