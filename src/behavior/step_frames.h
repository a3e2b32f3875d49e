// The 192 frame values of one step: every joint's 16 frames, from its start angle toward its end
// angle in degrees, written as int32 micro-radians into the first word of each 8-byte frame.
#pragma once

#include "stance_postures.h"

namespace stance {

// Joint j's frames go to blocks[j]; a null block is skipped. The values are those of
// EncodeFrameAngle(FrameDegrees(start[j], end[j], i)), bit for bit.
void WriteStepFrames(unsigned char* const (&blocks)[kJointCount],
                     const double (&start)[kJointCount], const double (&end)[kJointCount]);

}  // namespace stance
