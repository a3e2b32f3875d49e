// Every test of every test program gets a fresh temporary directory of its own (TMPDIR and
// TEST_TMPDIR point at it while the test runs), removed when the test ends. The directories sit in
// one directory made for the program's run, so what a test leaves beside its own, outside it, is
// found there, and fails the run by name.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace {

namespace fs = std::filesystem;

class OwnTemporaryDirectory final : public testing::EmptyTestEventListener {
  public:
    void OnTestProgramStart(const testing::UnitTest&) override {
        if (const char* tmpdir = getenv("TMPDIR")) {
            tmpdir_ = tmpdir;
        }
        std::string pattern = (fs::temp_directory_path() / "quadsim-tests-XXXXXX").string();
        if (mkdtemp(pattern.data()) != nullptr) {
            run_ = pattern;
        }
    }
    void OnTestStart(const testing::TestInfo&) override {
        if (run_.empty()) {
            return;
        }
        std::error_code ignored;
        fs::create_directory(Own(), ignored);
        setenv("TMPDIR", Own().c_str(), 1);
        setenv("TEST_TMPDIR", (Own().string() + "/").c_str(), 1);
    }
    void OnTestEnd(const testing::TestInfo& test) override {
        if (run_.empty()) {
            return;
        }
        std::error_code ignored;
        fs::remove_all(Own(), ignored);
        for (const auto& entry : fs::directory_iterator(run_, ignored)) {
            left_.push_back(std::string(test.test_suite_name()) + "." + test.name() + " left " +
                            entry.path().filename().string() + " outside its temporary directory");
            fs::remove_all(entry.path(), ignored);
        }
        if (tmpdir_) {
            setenv("TMPDIR", tmpdir_->c_str(), 1);
        } else {
            unsetenv("TMPDIR");
        }
        unsetenv("TEST_TMPDIR");
    }

    // After the last test: what any of them left outside its own directory is a failure.
    void Report() {
        for (const std::string& left : left_) {
            ADD_FAILURE() << left;
        }
        std::error_code ignored;
        fs::remove_all(run_, ignored);
    }

  private:
    fs::path Own() const { return run_ / "test"; }

    std::optional<std::string> tmpdir_;
    fs::path run_;
    std::vector<std::string> left_;
};

class ReportWhatWasLeft final : public testing::Environment {
  public:
    explicit ReportWhatWasLeft(OwnTemporaryDirectory& own) : own_(own) {}
    void TearDown() override { own_.Report(); }

  private:
    OwnTemporaryDirectory& own_;
};

// gtest owns and deletes both.
[[maybe_unused]] const bool installed = [] {
    auto* own = new OwnTemporaryDirectory;
    testing::UnitTest::GetInstance()->listeners().Append(own);
    testing::AddGlobalTestEnvironment(new ReportWhatWasLeft(*own));
    return true;
}();

}  // namespace
