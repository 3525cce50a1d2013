/*
 * Turns request records into single text lines and writes them to a stream shared by threads.
 * Write formats before it takes the mutex, so the lock covers only the output and lines do not
 * mix. Both writers flush after each line, so a line does not linger in the stream's buffer.
 */
#include "server/RequestLog.h"

#include <chrono>
#include <cstdio>
#include <ctime>

namespace kalvo {

namespace {

std::string Quoted(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        // Where char is signed, bytes from 0x80 up would be negative and count as control
        // characters; as unsigned they pass through, which leaves UTF-8 text readable.
        auto u = static_cast<unsigned char>(c);
        // The backslash is escaped too, so an escape made here differs from the same characters
        // sent by a client.
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20 || u == 0x7f) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", u);
            out += hex;
        } else {
            out += c;
        }
    }
    out += '"';
    return out;
}

std::string UtcNow() {
    auto now = std::chrono::system_clock::now();
    std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm tm{};
    // gmtime_r fills the local `tm`, while gmtime would share one static result between threads.
    gmtime_r(&seconds, &tm);
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900, tm.tm_mon + 1,
                  tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(ms));
    return text;
}

} // namespace

std::string FormatRequestRecord(const TRequestRecord& record) {
    std::string line = UtcNow();
    line += ' ';
    // The dash keeps the number of fields the same when the address is empty.
    line += record.ClientAddress.empty() ? "-" : record.ClientAddress;
    line += ' ';
    line += Quoted(record.Endpoint);
    line += " db=" + Quoted(record.Database);
    line += " user=" + Quoted(record.User);
    line += " rows=" + std::to_string(record.Rows);
    line += " bytes=" + std::to_string(record.Bytes);
    line += " ms=" + std::to_string(record.Milliseconds);
    line += record.Failed ? " error=" + Quoted(record.Error) : std::string(" ok");
    return line;
}

void TRequestLog::Write(const TRequestRecord& record) {
    if (!FOut) return;
    std::string line = FormatRequestRecord(record);
    std::lock_guard lock(FMutex);
    *FOut << line << '\n';
    FOut->flush();
}

// The text goes out as given, with neither time nor escaping added.
void TRequestLog::Message(std::string_view text) {
    if (!FOut) return;
    std::lock_guard lock(FMutex);
    *FOut << text << '\n';
    FOut->flush();
}

} // namespace kalvo
