// JointRecorder as an object file of its own (JointRecorder.so), for quadsim --objects.
#include "joint_recorder_module.h"
#include "runtime/program.h"

// [export]
QUADSIM_OBJECT_FILE(JointRecorderModule())
// [export]
