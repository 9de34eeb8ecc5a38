#pragma once

// The processor's vector check lives in core, where the models' pixel loops (the export's frame
// conversion) reach it too; the canvas's and the painters' loops include it by this name.
#include "core/processor_vectors.h"
