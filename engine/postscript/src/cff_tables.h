// The CFF data fixed by the format lives in the public header.
#pragma once

#include "kip/engine/postscript/cff_tables.h"
