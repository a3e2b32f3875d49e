// The host's wire and shared-memory records in a build of the object's layers alone (a 32-bit
// target without the host's libraries): their size and offset asserts must hold there too.
#include "wire/command_vector_records.h"
#include "wire/connection_records.h"
#include "wire/fs_records.h"
#include "wire/system_object_records.h"
