// Builds the display-list reader into this folder's test program.
#include "render/pagemanager/tests/DLReader.cpp"
