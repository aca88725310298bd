// The checks of the search wizard's fields, as plain functions of their
// texts so that the pages and the tests share them. Results are the
// warning ids the pages show (0: valid).
#pragma once
#include <cstddef>

constexpr int ADC_MSG_BAD_ADDRESS = 4104;
constexpr int ADC_MSG_BAD_COMMUNITY = 4106;
constexpr size_t ADC_MAX_COMMUNITY = 32;

// One octet edit's text: empty or a decimal number of 0 to 255 (at most
// three digits) is kept; anything else is refused.
bool AdcOctetTextValid(const char* text);
// Four octet texts joined as "%d.%d.%d.%d" into out (16 bytes); false when
// one is empty or not a number of 0 to 255.
bool AdcIpv4Join(const char* const octets[4], char* out);
// Splits "a.b.c.d" (at most 31 characters, exactly three dots, parts of 0
// to 255) into four numbers; false otherwise.
bool AdcIpv4Split(const char* text, int parts[4]);
// 0, or 4104 for a text that does not name one printer: not four octets,
// network 0, loopback 127 is allowed; multicast and reserved (224 and up),
// and a host part of 0 or 255 (a network or broadcast address).
int AdcCheckHostAddress(const char* text);
// An IPX edit's text: hexadecimal digits only (or empty).
bool AdcHexTextValid(const char* text);
// 0 and "network:node" in out (22 bytes), or 4104 unless the network has
// exactly 8 hexadecimal digits and the node exactly 12.
int AdcJoinIpxAddress(const char* network, const char* node, char* out);
// 0, or 4106 when one of the first 33 bytes is outside printable ASCII
// (20-7E) and single-byte katakana (A1-DF), or is a lead byte of the ANSI
// code page; more than 32 characters are refused too.
int AdcCheckCommunity(const char* name);
