#include "cli/SecretInput.h"

#include <cstdio>
#include <fstream>
#include <iostream>
#include <termios.h>
#include <unistd.h>

namespace {

bool ReadLine(std::istream& in, std::string& line)
{
    if (!std::getline(in, line) && line.empty()) {
        return false;
    }
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    return true;
}

} // namespace

bool ReadSecret(const std::string& file, std::string& secret, std::string& error)
{
    if (!file.empty() && file != "-") {
        std::ifstream in(file);
        if (!in || !ReadLine(in, secret)) {
            error = "cannot read a password from \"" + file + "\"";
            return false;
        }
        return true;
    }
    termios saved{};
    const bool terminal = ::isatty(STDIN_FILENO) == 1 && ::tcgetattr(STDIN_FILENO, &saved) == 0;
    if (terminal) {
        std::fputs("Password: ", stderr);
        termios quiet = saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        ::tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
    }
    const bool read = ReadLine(std::cin, secret);
    if (terminal) {
        ::tcsetattr(STDIN_FILENO, TCSANOW, &saved);
        std::fputc('\n', stderr);
    }
    if (!read) {
        error = "no password on standard input";
        return false;
    }
    return true;
}
