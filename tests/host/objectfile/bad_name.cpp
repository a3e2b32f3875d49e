// An object file whose module's name is not an identifier.
#include "records.h"
#include "runtime/program.h"

namespace {
const ObjectModule module = RecordOf(QUADSIM_OBJECT_ABI_VERSION, "Bad Name");
}  // namespace

QUADSIM_OBJECT_FILE(module)
