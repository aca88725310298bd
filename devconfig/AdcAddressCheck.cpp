/*
 * Checks and joins address and community texts by their characters alone, without touching the
 * network. OctetOf holds the number rules for IPv4: whole texts reach it from AdcIpv4Join and
 * AdcOctetTextValid, slices between dots from AdcIpv4Split, whose four numbers AdcCheckHostAddress
 * then judges by value.
 */
#include "devconfig/AdcAddressCheck.h"

#include <cstdio>
#include <cstring>

#include "platform/winnls.h"

namespace {

// A decimal number of 0 to 255 in one to three digits; -1 otherwise.
int OctetOf(const char* text, size_t n) {
  if (n == 0 || n > 3) return -1;
  int v = 0;
  for (size_t i = 0; i < n; ++i) {
    if (text[i] < '0' || text[i] > '9') return -1;
    // At most three digits get here, so v stays within 999 and cannot overflow.
    v = v * 10 + (text[i] - '0');
  }
  return v <= 255 ? v : -1;
}

bool IsHex(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }

}  // namespace

bool AdcOctetTextValid(const char* text) {
  if (!text) return false;
  size_t n = std::strlen(text);
  return n == 0 || OctetOf(text, n) >= 0;
}

bool AdcIpv4Join(const char* const octets[4], char* out) {
  int v[4];
  for (int i = 0; i < 4; ++i) {
    if (!octets[i] || (v[i] = OctetOf(octets[i], std::strlen(octets[i]))) < 0) return false;
  }
  std::snprintf(out, 16, "%d.%d.%d.%d", v[0], v[1], v[2], v[3]);
  return true;
}

bool AdcIpv4Split(const char* text, int parts[4]) {
  if (!text) return false;
  size_t n = strnlen(text, 32);
  if (n > 31) return false;
  size_t start = 0;
  int part = 0;
  for (size_t i = 0; i <= n; ++i) {
    if (i < n && text[i] != '.') continue;
    if (part == 4) return false;
    int v = OctetOf(text + start, i - start);
    if (v < 0) return false;
    parts[part++] = v;
    start = i + 1;
  }
  return part == 4;
}

int AdcCheckHostAddress(const char* text) {
  int p[4];
  if (!AdcIpv4Split(text, p)) return ADC_MSG_BAD_ADDRESS;
  if (p[0] == 0 || p[0] >= 224 || p[3] == 0 || p[3] == 255) return ADC_MSG_BAD_ADDRESS;
  return 0;
}

bool AdcHexTextValid(const char* text) {
  if (!text) return false;
  for (; *text; ++text)
    if (!IsHex(*text)) return false;
  return true;
}

int AdcJoinIpxAddress(const char* network, const char* node, char* out) {
  if (!network || !node || std::strlen(network) != 8 || std::strlen(node) != 12 || !AdcHexTextValid(network) ||
      !AdcHexTextValid(node))
    return ADC_MSG_BAD_ADDRESS;
  // 8 + 1 + 12 characters and the terminator make 22 bytes.
  std::snprintf(out, 22, "%s:%s", network, node);
  return 0;
}

int AdcCheckCommunity(const char* name) {
  if (!name) return ADC_MSG_BAD_COMMUNITY;
  size_t n = strnlen(name, ADC_MAX_COMMUNITY + 1);
  if (n > ADC_MAX_COMMUNITY) return ADC_MSG_BAD_COMMUNITY;
  for (size_t i = 0; i < n; ++i) {
    // Where char is signed, bytes from 80 up are negative and could not match the katakana range
    // without this cast.
    auto c = static_cast<unsigned char>(name[i]);
    bool printable = c >= 0x20 && c <= 0x7e;
    bool katakana = c >= 0xa1 && c <= 0xdf;
    if ((!printable && !katakana) || IsDBCSLeadByte(c)) return ADC_MSG_BAD_COMMUNITY;
  }
  return 0;
}
