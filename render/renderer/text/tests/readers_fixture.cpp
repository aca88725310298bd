// The test-side KORA and SQ21 readers, compiled into this test program.
#include "render/edgesink/codec/tests/SQ21Reader_fixture.cpp"
#include "render/edgesink/formatter/tests/KoraReader_fixture.cpp"
