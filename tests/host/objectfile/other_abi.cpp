// An object file built for the next object ABI version.
#include "records.h"
#include "runtime/program.h"

namespace {
const ObjectModule module = RecordOf(QUADSIM_OBJECT_ABI_VERSION + 1, "OtherAbi");
}  // namespace

QUADSIM_OBJECT_FILE(module)
