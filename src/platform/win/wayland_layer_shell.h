// The layer shell's generated client header, readable from C++: it names a parameter
// "namespace", which is a keyword there.
#pragma once

#define namespace namespace_
#include "wlr-layer-shell-unstable-v1-client-protocol.h"
#undef namespace
