#include "cli/CliOutput.h"

#include "core/util/GlobalUtils.h"
#include "core/util/Utf8.h"

#include <cstdio>
#include <iostream>

namespace {

std::string Hex(unsigned value, int digits)
{
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) {
        out += kDigits[(value >> shift) & 0xFu];
    }
    return out;
}

} // namespace

std::string Shown(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c < 0x7F) {
            out += c == '\\' ? std::string("\\\\") : std::string(1, static_cast<char>(c));
            ++i;
            continue;
        }
        switch (c) {
        case '\t':
            out += "\\t";
            ++i;
            continue;
        case '\n':
            out += "\\n";
            ++i;
            continue;
        case '\r':
            out += "\\r";
            ++i;
            continue;
        case 0x1B:
            out += "\\e";
            ++i;
            continue;
        default:
            break;
        }
        uint32_t codePoint = 0;
        const size_t length = c < 0x80 ? 0 : Utf8Length(text, i, codePoint);
        if (length == 0) {
            out += "\\x" + Hex(c, 2);
            ++i;
        } else if (codePoint < 0xA0) {
            out += "\\u" + Hex(codePoint, 4);
            i += length;
        } else {
            out.append(text.substr(i, length));
            i += length;
        }
    }
    return out;
}

void CCliOutput::PrintDocument(const Json::Value& value)
{
    if (m_printed) {
        return;
    }
    m_printed = true;
    std::cout << CGlobalUtils::ToJsonText(value) << std::flush;
}

void CCliOutput::Document(const Json::Value& value)
{
    std::lock_guard lock(m_mutex);
    PrintDocument(value);
}

void CCliOutput::Line(const std::string& text)
{
    std::lock_guard lock(m_mutex);
    std::cout << text << '\n';
}

int CCliOutput::Error(int status, const std::string& message)
{
    std::lock_guard lock(m_mutex);
    m_error = message;
    std::cout << std::flush;
    std::cerr << "lumadesk-cli: " << Shown(message) << '\n';
    return status;
}

int CCliOutput::Failure(const std::string& message)
{
    std::lock_guard lock(m_mutex);
    m_error = message;
    std::cout << std::flush;
    std::cerr << "lumadesk-cli: failed: " << Shown(message) << '\n';
    return 1;
}

int CCliOutput::Results(const std::vector<TargetResult>& results)
{
    std::lock_guard lock(m_mutex);
    bool allOk = true;
    Json::Value array(Json::arrayValue);
    for (const TargetResult& result : results) {
        allOk = allOk && result.Ok();
        if (m_json) {
            array.append(result.ToJson());
        } else {
            for (const std::string& line : result.lines) {
                std::cout << line << '\n';
            }
        }
    }
    if (m_json) {
        PrintDocument(array);
    }
    std::cout << std::flush;
    for (const TargetResult& result : results) {
        for (const std::string& failure : result.failures) {
            std::cerr << "lumadesk-cli: failed: " << result.label << ": " << failure << '\n';
        }
    }
    return allOk ? 0 : 1;
}

int CCliOutput::End(int status)
{
    std::lock_guard lock(m_mutex);
    if (m_json && !m_printed) {
        Json::Value failure;
        failure["ok"] = status == 0;
        if (status != 0) {
            failure["error"] = m_error.empty() ? "failed" : m_error;
        }
        PrintDocument(failure);
    }
    std::cout << std::flush;
    return status;
}
