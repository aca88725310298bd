// Stands in for the search wizard (AdcSearchWizard and its pages) until it
// is built: no printer can be chosen, so the selection fails.
#include "devconfig/AdcProgressTask.h"

INT_PTR AdcSearchWizard_Run(AdcDevice*, HWND) { return -1; }
