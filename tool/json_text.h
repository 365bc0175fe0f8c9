// Text as a JSON string literal. Bytes that are not valid UTF-8 (a file name
// on Linux may hold any) become U+FFFD, so that every JSON reader takes the
// result; Utf8Valid tells when that happened, and HexBytes gives the exact
// bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// The length of the valid UTF-8 sequence at text[at], or 0 when there is none
// (overlong forms, surrogates and code points past U+10FFFF are not valid).
inline size_t Utf8SequenceLength(const std::string& text, size_t at)
{
    auto byte = [&](size_t i) { return static_cast<uint8_t>(text[i]); };
    uint8_t first = byte(at);
    size_t length = first < 0x80 ? 1 : first >= 0xC2 && first < 0xE0 ? 2
                                     : first >= 0xE0 && first < 0xF0   ? 3
                                     : first >= 0xF0 && first < 0xF5   ? 4
                                                                       : 0;
    if (length == 0 || at + length > text.size()) {
        return 0;
    }
    for (size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) {
            return 0;
        }
    }
    uint8_t second = length > 1 ? byte(at + 1) : 0;
    if ((first == 0xE0 && second < 0xA0) || (first == 0xED && second >= 0xA0) ||
        (first == 0xF0 && second < 0x90) || (first == 0xF4 && second >= 0x90)) {
        return 0;
    }
    return length;
}

inline bool Utf8Valid(const std::string& text)
{
    for (size_t i = 0; i < text.size();) {
        size_t length = Utf8SequenceLength(text, i);
        if (length == 0) {
            return false;
        }
        i += length;
    }
    return true;
}

inline std::string HexBytes(const std::string& text)
{
    static const char DIGITS[] = "0123456789abcdef";
    std::string hex;
    for (unsigned char c : text) {
        hex += DIGITS[c >> 4];
        hex += DIGITS[c & 15];
    }
    return hex;
}

inline std::string JsonString(const std::string& text)
{
    std::string out = "\"";
    for (size_t i = 0; i < text.size();) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        size_t length = Utf8SequenceLength(text, i);
        if (length == 0) {
            out += "\\ufffd";
            ++i;
            continue;
        }
        if (length > 1) {
            out.append(text, i, length);
            i += length;
            continue;
        }
        ++i;
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20) {
                char escape[8];
                std::snprintf(escape, sizeof escape, "\\u%04x", c);
                out += escape;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    return out + "\"";
}

// A run's results, one JSON object each: one array (the whole output is one
// JSON document), or with lines one object a line (JSON Lines), so that the
// output of several runs can be joined.
inline void PrintJsonResults(const std::vector<std::string>& objects, bool lines)
{
    if (lines) {
        for (const std::string& object : objects) {
            std::printf("%s\n", object.c_str());
        }
        return;
    }
    std::printf("[");
    for (size_t i = 0; i < objects.size(); ++i) {
        std::printf("%s\n  %s", i == 0 ? "" : ",", objects[i].c_str());
    }
    std::printf("\n]\n");
}

// "file": name, and the exact bytes of a name that is not UTF-8.
inline std::string JsonNameField(const char* key, const std::string& name)
{
    std::string field = std::string("\"") + key + "\": " + JsonString(name);
    if (!Utf8Valid(name)) {
        field += std::string(", \"") + key + "NameHex\": \"" + HexBytes(name) + "\"";
    }
    return field;
}
