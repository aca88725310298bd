// The C runtime's descriptor calls (open, read, write, lseek, close) that the
// rendering library's files go through.
#pragma once
#include <fcntl.h>
#include <unistd.h>
