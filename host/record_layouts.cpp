// The host's wire and shared-memory records in a build of the object's layers alone (a 32-bit
// target without the host's libraries): their size and offset asserts must hold there too.
#include "effector/command_vector_layout.h"
#include "fsmanager/fs_records.h"
#include "wire/connection_records.h"
#include "wire/system_object_records.h"
