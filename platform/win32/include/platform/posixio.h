// The C runtime's descriptor calls, Windows build: descriptors are opened in
// binary mode (the runtime's default would translate line ends) and are not
// inherited, which is what O_CLOEXEC asks for on Linux.
#pragma once
#include <fcntl.h>
#include <io.h>
#include <unistd.h>

#ifndef O_CLOEXEC
#define O_CLOEXEC (_O_NOINHERIT | _O_BINARY)
#endif
