// The program: one window that shows the picture sequence until the viewer closes it.
// The command line is not read. Exit status 0 after the window closes; 1, with one
// "Error: " line on standard error, when the window cannot be opened.
#include <cstdio>

#include "shell/shell.hpp"

int main() {
    auto result = kova::run_shell();
    if (!result) {
        std::fprintf(stderr, "Error: %s\n", result.error().text().c_str());
        return 1;
    }
    return 0;
}
