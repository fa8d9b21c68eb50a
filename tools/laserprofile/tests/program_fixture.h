// A test that runs the built program in a folder of its own and reads back what it wrote.
#ifndef LP_TOOL_TESTS_PROGRAM_FIXTURE_H
#define LP_TOOL_TESTS_PROGRAM_FIXTURE_H

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "lp_io/file_io.h"
#include "scan.h"
#include "tool_error.h"

namespace lp_tool {

// The rows of a CSV text after its header, each split at its commas.
inline std::vector<std::vector<std::string>> csvRows(const std::string& text) {
    std::vector<std::vector<std::string>> rows;
    std::istringstream in(text);
    std::string row, cell;
    std::getline(in, row);
    while (std::getline(in, row)) {
        std::stringstream f(row);
        rows.emplace_back();
        while (std::getline(f, cell, ',')) rows.back().push_back(cell);
        if (!row.empty() && row.back() == ',') rows.back().emplace_back();
    }
    return rows;
}

struct RunResult {
    int exitCode;
    std::string out, err;
};

// The folder is named after the test and the process, so that ctest's parallel runs of the same
// binary never share one.
class ProgramFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
        dir_ = std::filesystem::temp_directory_path() /
               ("lp_" + std::string(test->test_suite_name()) + "_" + test->name() + "_" +
                std::to_string(::getpid()));
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    // The program with `args`, run in the folder; standard input from `input`.
    RunResult run(const std::string& args, const std::string& input = "/dev/null") {
        const std::string out = path("stdout.txt"), err = path("stderr.txt");
        const std::string cmd = "cd '" + dir_.string() + "' && '" LP_PROGRAM_PATH "' " + args +
                                " <'" + input + "' >'" + out + "' 2>'" + err + "'";
        const int status = std::system(cmd.c_str());
        RunResult r{WIFEXITED(status) ? WEXITSTATUS(status) : -1, readFile(out), readFile(err)};
        std::filesystem::remove(out);
        std::filesystem::remove(err);
        return r;
    }
    std::string path(const std::string& name) const { return (dir_ / name).string(); }

    std::filesystem::path dir_;
};

}  // namespace lp_tool

#endif  // LP_TOOL_TESTS_PROGRAM_FIXTURE_H
