#include "core/app/Log.h"

#include <cerrno>
#include <charconv>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

int LogThreshold = 0;
std::string LogFilePath;

namespace {

template <typename T> void AppendNumber(std::string& out, T number, bool hex)
{
    char buffer[32];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, number, hex ? 16 : 10);
    out.append(buffer, result.ptr);
}

// Goes on after a signal and after a short write, so the line lands whole.
void WriteAll(int fd, const std::string& text)
{
    const char* data = text.data();
    size_t left = text.size();
    while (left > 0) {
        ssize_t written = ::write(fd, data, left);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        data += written;
        left -= static_cast<size_t>(written);
    }
}

} // namespace

LogLine::LogLine(const char* levelWord)
{
    char stamp[32] = "";
    std::time_t now = std::time(nullptr);
    std::tm local{};
    if (localtime_r(&now, &local) == nullptr ||
        std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local) == 0) {
        stamp[0] = '\0';
    }
    m_line.reserve(128);
    m_line += stamp;
    m_line += " [";
    AppendNumber(m_line, static_cast<int64_t>(::gettid()), false);
    m_line += "] <";
    m_line += levelWord;
    m_line += "> : ";
}

LogLine::~LogLine()
{
    m_line += '\n';
    if (LogFilePath.empty()) {
        WriteAll(STDOUT_FILENO, m_line);
        return;
    }
    // O_APPEND makes the single write land whole at the end, even with other
    // threads or processes appending at the same time.
    int fd;
    do {
        fd = ::open(LogFilePath.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        return;
    }
    WriteAll(fd, m_line);
    ::close(fd);
}

LogLine& LogLine::operator<<(std::string_view text)
{
    // Names, serials and replies come from outside: a control character in
    // them must not start a forged line of its own.
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte != 0x7f) {
            m_line += c;
        } else if (c == '\n') {
            m_line += "\\n";
        } else if (c == '\r') {
            m_line += "\\r";
        } else {
            static constexpr char kHex[] = "0123456789abcdef";
            m_line += "\\x";
            m_line += kHex[byte >> 4];
            m_line += kHex[byte & 0x0f];
        }
    }
    return *this;
}

LogLine& LogLine::operator<<(int64_t number)
{
    if (m_hex && number < 0) {
        // Hex shows the bit pattern, as a 32- or 64-bit value would print.
        AppendNumber(m_line, static_cast<uint64_t>(number), true);
    } else {
        AppendNumber(m_line, number, m_hex);
    }
    return *this;
}

LogLine& LogLine::operator<<(unsigned long number)
{
    AppendNumber(m_line, number, m_hex);
    return *this;
}

LogLine& LogLine::Hex()
{
    m_hex = true;
    return *this;
}
