// The running program's one StanceDrill object, or null outside the program's life.
#pragma once

class StanceDrill;

StanceDrill* ProgramStanceDrill();
