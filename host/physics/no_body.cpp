// A build without MuJoCo (the robot's own processor): there is no simulated body.
#include "body.h"

namespace host::physics {

bool Body::Available() {
    return false;
}

std::unique_ptr<Body> Body::Open(const BodyOptions&, std::string* problem) {
    *problem = "--physics is not available: this build has no MuJoCo";
    return nullptr;
}

}  // namespace host::physics
