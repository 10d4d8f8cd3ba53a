// Runs one of the built programs and collects what it printed.
#pragma once

#include <string>
#include <vector>

struct ToolRun {
    int status = -1;
    std::string output; // standard output
    std::string errors; // standard error
};

// Runs build/bin/<program> with `arguments`, `input` on standard input, in the
// C locale.
ToolRun runTool(const std::string& program, const std::vector<std::string>& arguments,
                const std::string& input = {});
