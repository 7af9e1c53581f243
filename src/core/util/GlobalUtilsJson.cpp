// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#include "core/util/GlobalUtils.h"

#include <json/reader.h>
#include <json/writer.h>

#include <exception>

// The classic reader and fast writer give the exact text forms our files and
// the displays use; JsonCpp marks them deprecated.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

bool CGlobalUtils::ParseJson(const std::string& text, Json::Value& value)
{
    if (text.empty()) {
        return false;
    }
    Json::Reader reader;
    // The reader throws on nesting deeper than its stack limit; outside
    // input must not be able to end the thread that reads it.
    try {
        // The pointer form parses the text where it is; the string form
        // would take a copy of a reply of up to the reply ceiling first.
        return reader.parse(text.data(), text.data() + text.size(), value);
    } catch (const std::exception&) {
        return false;
    }
}

size_t CGlobalUtils::JsonValuesAtMost(std::string_view text)
{
    // Every value is the root, the first of its container, or follows a
    // comma; quoted text holds none.
    size_t count = 1;
    bool quoted = false;
    for (size_t at = 0; at < text.size(); ++at) {
        const char c = text[at];
        if (quoted) {
            if (c == '\\') {
                ++at;
            } else if (c == '"') {
                quoted = false;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',' || c == '[' || c == '{') {
            ++count;
        }
    }
    return count;
}

std::string CGlobalUtils::ToJsonText(const Json::Value& value)
{
    Json::FastWriter writer;
    return writer.write(value);
}

std::string CGlobalUtils::JsonStringContents(const std::string& text)
{
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    builder["emitUTF8"] = true;
    const std::string quoted = Json::writeString(builder, Json::Value(text));
    return quoted.substr(1, quoted.size() - 2);
}

std::string CGlobalUtils::GetJsonString(const Json::Value& value, const std::string& key,
                                        const std::string& defaultValue)
{
    if (!value.isObject()) {
        return defaultValue;
    }
    const Json::Value* member = value.find(key.data(), key.data() + key.size());
    return (member != nullptr && member->isString()) ? member->asString() : defaultValue;
}

std::string CGlobalUtils::GetJsonStringFromText(const std::string& text, const std::string& key,
                                                const std::string& defaultValue)
{
    Json::Value value;
    if (!ParseJson(text, value)) {
        return defaultValue;
    }
    return GetJsonString(value, key, defaultValue);
}

int32_t CGlobalUtils::GetJsonInt(const Json::Value& value, const std::string& key,
                                 int32_t defaultValue)
{
    if (!value.isObject()) {
        return defaultValue;
    }
    const Json::Value* member = value.find(key.data(), key.data() + key.size());
    // isInt() is true for integers in range and for whole doubles in range;
    // booleans and texts are not numbers here.
    if (member == nullptr || member->isBool() || !member->isInt()) {
        return defaultValue;
    }
    return member->asInt();
}

int32_t CGlobalUtils::GetJsonIntFromText(const std::string& text, const std::string& key)
{
    Json::Value value;
    if (!ParseJson(text, value)) {
        return 0;
    }
    return GetJsonInt(value, key, 0);
}

Json::Value CGlobalUtils::GetJsonPath(const Json::Value& value,
                                      const std::vector<std::string>& keys)
{
    const Json::Value* current = &value;
    for (const auto& key : keys) {
        if (!current->isObject()) {
            return Json::Value();
        }
        current = current->find(key.data(), key.data() + key.size());
        if (current == nullptr) {
            return Json::Value();
        }
    }
    return *current;
}
