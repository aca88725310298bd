// The string table of the resource file: one row per id, in id order.
// Placeholders are those of the core library's message formatter (%1s, %2d,
// ...) except where a caller formats the text itself (string 1: one %s;
// string 5: one %c). Numbers (17, 18, 1790, 5146, 5149-5173) are read as
// decimal text.
#pragma once

#include "platform/wintypes.h"

struct RfString {
  UINT id;
  const char16_t* text;
};

constexpr RfString kRfStrings[] = {
    // Graphics driver and output channel
    {1, u"The ICC profile %s cannot be used.\nPrinting continues without colour matching."},
    {2, u"The folder for the form file cannot be created.\nClick OK to print without saving the form, or Cancel to stop printing."},
    {4, u"The form file cannot be written.\nClick OK to try again, or Cancel to stop printing."},
    {5, u"The temporary file on drive %c: cannot be written.\nMake room on the drive and try again."},
    {6, u"Tavo Printer Driver"},
    {16, u"User Defined "},
    {17, u"1033"},  // language of the texts
    {18, u"1"},     // non-zero: simulated bold fonts are emboldened on every system
    // Constraint messages
    {265, u"Tavo Printer Driver"},
    {300, u"Enter an angle within the range (degrees)."},
    {301, u"Enter a size within the range (points)."},
    {302, u"Stamp"},
    {305, u"(not set)"},
    {306, u"(none)"},
    {389, u" has no valid default value."},
    {426, u"None"},
    {700, u"%1s must lie between %2s and %3s."},
    {701, u"%1s cannot be set to %2s with these settings:\n%3s"},
    {703, u"(%1s x %2s mm)"},
    {704, u"(%1s x %2s mm to %3s x %4s mm)"},
    {705, u"Setting %1s to %2s conflicts with these settings:\n%3s\n\nThey will be changed as follows:\n%4s\n\nClick OK to go on, or Cancel to keep the current setting."},
    {706, u"%1s: %2s"},
    {707, u"%1s is set to %2s."},
    {708, u"%1s cannot be set to %2s with the installed options."},
    {709, u"These settings:\n%1s\nconflict with %2s: %3s.\n\nThey will be changed as follows:\n%4s\n\nClick OK to go on, or Cancel to keep the current setting."},
    {710, u"%1s cannot be changed while these settings are in use:\n%2s"},
    {711, u"These settings were changed to match:\n%1s"},
    {712, u"These settings will be changed:\n%1s\n\nClick OK to go on, or Cancel to keep them."},
    {713, u"The poster does not fit with these settings:\n%1s"},
    {714, u"The poster leaves sheets empty with these settings:\n%1s"},
    {715, u"With %1s at %2s the poster leaves whole sheets empty:\n%3s\n\nClick OK to keep it, or Cancel to change it."},
    {716, u"With %1s at %2s the page is larger than the poster:\n%3s\n\nClick OK to keep it, or Cancel to change it."},
    {724, u"%1s cannot be changed with these settings:\n%2s"},
    {725, u"Changing %1s conflicts with these settings:\n%2s\n\nThey will be changed as follows:\n%3s\n\nClick OK to go on, or Cancel to keep the current setting."},
    // Fax cover texts: 1770-1771 the urgency (DDMID 1807 = 1 or 2), 1772-1773
    // the reply wish (DDMID 1808 = 1 or 2); the rest are the labels of the
    // two template sets (even ids set 0, odd ids set 1).
    {1770, u"Urgent"},
    {1771, u"Not urgent"},
    {1772, u"Please reply"},
    {1773, u"No reply needed"},
    {1774, u"FAX"},
    {1775, u"FACSIMILE"},
    {1776, u"To:"},
    {1777, u"To"},
    {1778, u"Fax:"},
    {1779, u"Fax number"},
    {1780, u"From:"},
    {1781, u"From"},
    {1782, u"Phone:"},
    {1783, u"Phone number"},
    {1784, u"Fax:"},
    {1785, u"Fax number"},
    {1786, u"Subject:"},
    {1787, u"Subject"},
    {1788, u"Message:"},
    {1789, u"Message"},
    // Stamps: character set, then name, text and face of the default and
    // the six built-in stamps, then the face of the default stamp font
    {1790, u"1"},
    {1791, u"New Stamp"},
    {1792, u"STAMP"},
    {1793, u"Arial"},
    {1794, u"Confidential"},
    {1795, u"CONFIDENTIAL"},
    {1796, u"Arial"},
    {1797, u"Draft"},
    {1798, u"DRAFT"},
    {1799, u"Arial"},
    {1800, u"Copy"},
    {1801, u"COPY"},
    {1802, u"Arial"},
    {1803, u"Urgent"},
    {1804, u"URGENT"},
    {1805, u"Arial"},
    {1806, u"Approved"},
    {1807, u"APPROVED"},
    {1808, u"Arial"},
    {1809, u"Original"},
    {1810, u"ORIGINAL"},
    {1811, u"Arial"},
    {1812, u"Arial"},
    {4733, u"%1s cannot be set to %2s with this paper."},
    {5052, u"Default"},
    {5146, u"1033"},  // language of the user interface
    // Stamp font heights in points: default, stamps 1-6, default stamp font
    {5149, u"72"},
    {5150, u"72"},
    {5151, u"96"},
    {5152, u"96"},
    {5153, u"96"},
    {5154, u"48"},
    {5155, u"48"},
    {5156, u"48"},
    // Escapement and orientation in tenths of a degree: default, stamps 1-6,
    // default stamp font (the diagonal stamps 2-4 at 45 degrees)
    {5158, u"0"},
    {5159, u"0"},
    {5160, u"0"},
    {5161, u"0"},
    {5162, u"450"},
    {5163, u"450"},
    {5164, u"450"},
    {5165, u"450"},
    {5166, u"450"},
    {5167, u"450"},
    {5168, u"0"},
    {5169, u"0"},
    {5170, u"0"},
    {5171, u"0"},
    {5172, u"0"},
    {5173, u"0"},
    {5174, u"%1s (%2d x %3d mm)"},
    {9247, u"(%1s x %2s in)"},
};
