// Binds the ALLA encoder's and decoder's call tables (ES_ALLAPorts.h) to the
// real line pool and to one stream of kinds 0-4: write room comes from the
// stream's Fill and is used in place at its cursor, bytes are read at the
// cursor after Fill(1), and read-back goes through ES_Stream_SeekBack. Not
// thread-safe.
#pragma once

#include "render/edgesink/ES_Interface.h"
#include "render/edgesink/codec/ES_ALLAPorts.h"

struct ES_LinePool;

// What the ports work on; must outlive the coder that holds the ports.
struct ES_ALLAStreamPort {
    ES_LinePool* pool;   // lines
    ES_Stream* stream;   // kinds 0-4
};

// Lines from and back to port->pool.
ES_ALLALinePort ES_ALLAStreamPort_Lines(ES_ALLAStreamPort* port);
// The encoder's output into port->stream (plane 0 only).
ES_ALLAOutputPort ES_ALLAStreamPort_Output(ES_ALLAStreamPort* port);
// The plane-mode encoder's output into port->stream, a kind-5 plane stream:
// plane i into its i-th spool stream.
ES_ALLAOutputPort ES_ALLAStreamPort_PlaneOutput(ES_ALLAStreamPort* port);
// The decoder's input from port->stream, opened for reading.
ES_ALLAInputPort ES_ALLAStreamPort_Input(ES_ALLAStreamPort* port);
