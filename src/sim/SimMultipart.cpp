// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#include "sim/SimMultipart.h"

#include <algorithm>
#include <cctype>

namespace {

// Lowers byte by byte. The unsigned char parameter keeps tolower defined for bytes above 127.
std::string Lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Strips spaces and tabs only, so a string made only of them gives "".
std::string Trim(const std::string& text)
{
    const size_t begin = text.find_first_not_of(" \t");
    if (begin == std::string::npos) {
        return std::string();
    }
    return text.substr(begin, text.find_last_not_of(" \t") - begin + 1);
}

} // namespace

// Each segment's key is lower-cased and compared to `name` as given, so callers pass it in lower
// case, and the first match wins. For `form-data; name="a"; filename="b c.jpg"` and "filename",
// the key "name" is passed over and "b c.jpg" comes back.
std::string CSimMultipart::Parameter(const std::string& header, const std::string& name)
{
    // name="value" or name=value, after a ';'.
    size_t pos = 0;
    while ((pos = header.find(';', pos)) != std::string::npos) {
        ++pos;
        const size_t equals = header.find('=', pos);
        // A ';' with no '=' anywhere after it ends the search with "".
        if (equals == std::string::npos) {
            break;
        }
        if (Lower(Trim(header.substr(pos, equals - pos))) != name) {
            continue;
        }
        size_t start = equals + 1;
        // A quoted value runs to the next '"', or to the end of the header when unclosed.
        // Backslash escapes are kept as they are.
        if (start < header.size() && header[start] == '"') {
            const size_t close = header.find('"', start + 1);
            return header.substr(start + 1, close == std::string::npos ? std::string::npos
                                                                       : close - start - 1);
        }
        // An unquoted value runs to the next ';' and is trimmed.
        const size_t end = header.find(';', start);
        return Trim(
            header.substr(start, end == std::string::npos ? std::string::npos : end - start));
    }
    return std::string();
}

std::string CSimMultipart::Boundary(const std::string& contentType)
{
    // Only the media type before the first ';' decides, case-insensitively, so
    // "Multipart/Form-Data; boundary=x" qualifies.
    if (Lower(Trim(contentType.substr(0, contentType.find(';')))) != "multipart/form-data") {
        return std::string();
    }
    return Parameter(contentType, "boundary");
}

bool CSimMultipart::Parse(const std::string& contentType, const std::string& body,
                          std::vector<SimMultipartPart>& parts, std::string& error)
{
    parts.clear();
    const std::string boundary = Boundary(contentType);
    if (boundary.empty()) {
        error = "no multipart boundary";
        return false;
    }
    // Anything before the first delimiter (a preamble) is skipped by the find below.
    const std::string delimiter = "--" + boundary;
    size_t pos = body.find(delimiter);
    if (pos == std::string::npos) {
        error = "no multipart delimiter";
        return false;
    }
    pos += delimiter.size();
    for (;;) {
        // "--" right after a delimiter marks the closing one, and whatever follows it is ignored.
        // A body opened and at once closed gives zero parts and true.
        if (body.compare(pos, 2, "--") == 0) {
            return true;
        }
        if (body.compare(pos, 2, "\r\n") != 0) {
            error = "a multipart delimiter is not followed by a line break";
            return false;
        }
        pos += 2;
        const size_t headersEnd = body.find("\r\n\r\n", pos);
        if (headersEnd == std::string::npos) {
            error = "a multipart part has no end of headers";
            return false;
        }
        SimMultipartPart part;
        size_t line = pos;
        while (line < headersEnd) {
            size_t next = body.find("\r\n", line);
            // The last header line ends at headersEnd, the first CRLF of the blank line.
            next = std::min(next, headersEnd);
            const std::string header = body.substr(line, next - line);
            const size_t colon = header.find(':');
            // A line without ':' makes the whole trimmed line the key, with an empty value.
            const std::string key = Lower(Trim(header.substr(0, colon)));
            const std::string value =
                colon == std::string::npos ? std::string() : Trim(header.substr(colon + 1));
            // filename stays empty when the disposition names none. A repeated header overwrites
            // the earlier one.
            if (key == "content-disposition") {
                part.name = Parameter(value, "name");
                part.filename = Parameter(value, "filename");
            } else if (key == "content-type") {
                part.contentType = value;
            }
            line = next + 2;
        }
        const size_t dataStart = headersEnd + 4;
        // The CRLF before the next delimiter belongs to the delimiter, not the data. Only this
        // text is searched for, so the data may hold any bytes, including NULs.
        const size_t dataEnd = body.find("\r\n" + delimiter, dataStart);
        if (dataEnd == std::string::npos) {
            error = "a multipart part has no closing delimiter";
            return false;
        }
        part.data = body.substr(dataStart, dataEnd - dataStart);
        parts.push_back(std::move(part));
        // Steps past that CRLF and the delimiter, where the loop expects "--" or CRLF. With
        // boundary "X", the body "--X\r\nContent-Disposition: form-data;
        // name=\"a\"\r\n\r\nhi\r\n--X--" gives one part "a" with data "hi".
        pos = dataEnd + 2 + delimiter.size();
    }
}
