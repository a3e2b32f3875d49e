// Captures what the code under test writes to standard output (streams and stdio alike).
#pragma once

#include <gtest/gtest.h>

#include <iostream>
#include <string>

class StdoutCapture {
  public:
    StdoutCapture() {
        std::cout.flush();
        testing::internal::CaptureStdout();
    }
    ~StdoutCapture() {
        if (!taken_) {
            Take();
        }
    }
    std::string Take() {
        std::cout.flush();
        fflush(stdout);
        taken_ = true;
        return testing::internal::GetCapturedStdout();
    }

  private:
    bool taken_ = false;
};
