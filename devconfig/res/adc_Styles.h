/* Styles the templates use beyond those of platform/winres.h. */
#pragma once
#ifndef SS_ETCHEDHORZ
#define SS_ETCHEDHORZ 0x10L
#endif
#ifndef LBS_USETABSTOPS
#define LBS_USETABSTOPS 0x80L
#endif
#ifndef ES_PASSWORD
#define ES_PASSWORD 0x20L
#endif
#ifndef ES_UPPERCASE
#define ES_UPPERCASE 0x8L
#endif
