// The test-side KORA and SQ21 readers, built into this folder's tests.
#include "render/edgesink/formatter/tests/KoraReader_fixture.cpp"
#include "render/edgesink/codec/tests/SQ21Reader_fixture.cpp"
