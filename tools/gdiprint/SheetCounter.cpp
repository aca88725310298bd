/*
 * Walks a print job as a state machine whose whole position lives in members, so one Feed may end
 * inside a length or value and the next resumes there. Only Token raises the sheet count; the
 * other states step over what lies between operators. Done is final, so an object counts one job.
 */
#include "tools/gdiprint/SheetCounter.h"

namespace {

constexpr char kEnter[] = "@PJL ENTER LANGUAGE=KORA\n";
constexpr uint8_t kFirstAttribute = 0x81;

// Bytes of a scalar of this type; 0 for no scalar type.
size_t scalarBytes(uint8_t type) {
  switch (type) {
    case 0xA1: return 1;
    case 0xA2: return 2;
    case 0xA4: return 4;
  }
  return 0;
}

}  // namespace

void SheetCounter::Feed(const uint8_t* bytes, size_t length) {
  for (size_t i = 0; i < length && state_ != State::Done; ++i) {
    const uint8_t b = bytes[i];
    switch (state_) {
      case State::Header:
        headerTail_.push_back(static_cast<char>(b));
        // Keeps just enough bytes to compare with kEnter, without its terminating NUL, so a switch
        // cut between two pieces still matches.
        if (headerTail_.size() > sizeof kEnter - 1) headerTail_.erase(0, headerTail_.size() - (sizeof kEnter - 1));
        if (headerTail_ == kEnter) state_ = State::Token;
        break;
      case State::Token:
        if (b >= kFirstAttribute) {
          state_ = State::AttrType;
        } else {
          if (b == 'D' && sawS_) ++sheets_;
          sawS_ = b == 'S';
          if (b == 'B') state_ = State::Done;
        }
        break;
      case State::AttrType:
        // An attribute between 'S' and 'D' breaks the pair, so that 'D' adds no sheet.
        sawS_ = false;
        if (b == 0xB1) {
          state_ = State::BlockLengthType;
        } else if (scalarBytes(b) != 0) {
          need_ = scalarBytes(b);
          state_ = State::Value;
        } else if (b == 0xC2 || b == 0xC3) {
          need_ = 4;
          state_ = State::Value;
        } else if (b == 0xC4) {
          need_ = 8;
          state_ = State::Value;
        } else {
          state_ = State::Done;
        }
        break;
      case State::Value:
      case State::Block: {
        const size_t take = need_ < length - i ? need_ : length - i;  // a raster block at once
        need_ -= take;
        // The loop's ++i steps over the last byte taken. With need_ 4 and 2 bytes left, both go
        // and need_ stays 2 for the next Feed.
        i += take - 1;
        if (need_ == 0) state_ = State::Token;
        break;
      }
      case State::BlockLengthType:
        lengthBytes_ = scalarBytes(b);
        length_ = 0;
        lengthRead_ = 0;
        state_ = lengthBytes_ != 0 ? State::BlockLength : State::Done;
        break;
      case State::BlockLength:
        // Low byte first: 0x10 then 0x01 gives 0x110, 272 bytes.
        length_ |= uint64_t{b} << (8 * lengthRead_);
        if (++lengthRead_ == lengthBytes_) {
          need_ = static_cast<size_t>(length_);
          state_ = need_ != 0 ? State::Block : State::Token;
        }
        break;
      case State::Done:
        break;
    }
  }
}
