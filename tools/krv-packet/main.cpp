// krv-packet: looks into and converts the dataset's data packets (XML, binary, zlib-wrapped).
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/app/Exceptions.h"
#include "platform/app/ScopeExit.h"
#include "platform/app/SystemErrorText.h"
#include "platform/db/DataPacket.h"
#include "tools/krv-packet/PacketText.h"

namespace kalvo {
namespace {

// The options and exit codes listed here are handled by Dump, Convert, Run and main, so a change
// in any of them must be made in this text too. The table of forms names no option for the input,
// since LoadPacketFile tells the form from the content.
constexpr const char* Usage = "uso: krv-packet dump [--json] ARQUIVO\n"
                              "     krv-packet convert --to xml|binary [--zlib] [--utf8] ENTRADA SAIDA\n"
                              "     krv-packet --help\n"
                              "\n"
                              "dump     escreve os campos e as linhas de um pacote como CSV (uma linha com os\n"
                              "         nomes dos campos, uma linha por registro, nulo como célula vazia) ou,\n"
                              "         com --json, como JSON com as definições dos campos.\n"
                              "convert  regrava um pacote na forma XML ou binária; --zlib envolve o resultado\n"
                              "         num fluxo zlib, --utf8 grava o XML com encoding=\"UTF-8\" em vez de\n"
                              "         escapes da página de código.\n"
                              "A entrada pode ser XML, binária ou uma delas envolvida em zlib; a forma sai dos\n"
                              "primeiros bytes.\n"
                              "Saída: 0 feito, 2 uso ou entrada inválidos.\n";

// Inflated packets beyond this are refused: a small hostile file must not exhaust memory.
constexpr std::size_t InflateLimit = std::size_t{1} << 30;

// Raised for bad arguments, file errors and zlib errors. It derives from Exception, so main turns
// it into one line on stderr and exit code 2.
class EToolError : public Exception {
public:
    using Exception::Exception;
};

// Reads the whole file into memory. Binary mode matters because packets may be binary or
// compressed, and a newline translation would corrupt them.
TBytes ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw EToolError("não foi possível abrir '" + path + "': " + SystemErrorText(errno));
    TBytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Reaching the end of the file sets eof, not bad, so an empty file gives an empty buffer and
    // only a real read error throws.
    if (in.bad()) throw EToolError("erro ao ler '" + path + "'");
    return bytes;
}

// Creates the file or replaces what it held.
void WriteFile(const std::string& path, const std::uint8_t* data, std::size_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) throw EToolError("não foi possível criar '" + path + "': " + SystemErrorText(errno));
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    // Closing flushes the buffered bytes, and a failure there, such as a full disk, sets the
    // stream's fail state. Testing before the close would miss it.
    out.close();
    if (!out) throw EToolError("erro ao gravar '" + path + "'");
}

// A zlib stream starts with CMF 0x78 (deflate, 32K window) and a check over the first two bytes.
bool IsZlib(const TBytes& b) { return b.size() >= 2 && b[0] == 0x78 && ((b[0] << 8) | b[1]) % 31 == 0; }

// Grows the output in steps until zlib reports the end of the stream, because the inflated size
// isn't known beforehand. Bytes after the end of the stream are ignored.
TBytes Inflate(const TBytes& in) {
    z_stream zs{};
    if (inflateInit(&zs) != Z_OK) throw EToolError("zlib: inflateInit falhou");
    // Registered only after inflateInit succeeded, so zlib's state is released on the normal
    // return and on each throw below.
    TScopeExit end([&zs] { inflateEnd(&zs); });
    TBytes out;
    zs.next_in = const_cast<Bytef*>(in.data());
    zs.avail_in = static_cast<uInt>(in.size());
    int rc = Z_OK;
    while (rc != Z_STREAM_END) {
        if (out.size() >= InflateLimit) throw EToolError("zlib: pacote descompactado grande demais");
        const std::size_t have = out.size();
        // Each step adds twice the input size, but at least 64 KB: a 1,000-byte input grows by
        // 65,536 bytes, a 100,000-byte one by 200,000. The resize may move the buffer, so next_out
        // is set again each time.
        out.resize(have + std::max<std::size_t>(in.size() * 2, 1 << 16));
        zs.next_out = out.data() + have;
        zs.avail_out = static_cast<uInt>(out.size() - have);
        rc = inflate(&zs, Z_NO_FLUSH);
        // Drops the part zlib left unfilled, so out.size() is again the exact number of inflated
        // bytes and the place where the next step starts.
        out.resize(out.size() - zs.avail_out);
        if (rc == Z_STREAM_END) break;
        // Z_BUF_ERROR means no progress was possible. Output space was just added, so with no
        // input left the stream must have been cut short.
        if (rc == Z_BUF_ERROR && zs.avail_in == 0) throw EToolError("zlib: fluxo compactado truncado");
        if (rc != Z_OK && rc != Z_BUF_ERROR)
            throw EToolError(std::string("zlib: fluxo compactado inválido") +
                             (zs.msg ? std::string(" (") + zs.msg + ")" : ""));
    }
    return out;
}

TBytes Deflate(const TBytes& in) {
    // compressBound gives the largest size the result can have, so the buffer needs no growing.
    // compress2 then overwrites size with the real length, which the resize below uses.
    uLongf size = compressBound(static_cast<uLong>(in.size()));
    TBytes out(size);
    if (compress2(out.data(), &size, in.data(), static_cast<uLong>(in.size()), Z_DEFAULT_COMPRESSION) != Z_OK)
        throw EToolError("zlib: compressão falhou");
    out.resize(size);
    return out;
}

// Shared by Dump and Convert. One zlib layer is removed if present, and ReadPacket gets the plain
// bytes.
TDataTable LoadPacketFile(const std::string& path) {
    TBytes bytes = ReadFile(path);
    if (IsZlib(bytes)) bytes = Inflate(bytes);
    return ReadPacket(bytes);
}

int Dump(const std::vector<std::string>& args) {
    bool json = false;
    std::vector<std::string> files;
    for (const auto& a : args) {
        if (a == "--json")
            json = true;
        else if (a.size() > 1 && a[0] == '-')
            throw EToolError("opção desconhecida para dump: " + a);
        else
            files.push_back(a);
    }
    if (files.size() != 1) throw EToolError("dump espera um arquivo (veja --help)");
    const TDataTable table = LoadPacketFile(files[0]);
    if (json)
        WriteJson(table, std::cout);
    else
        WriteCsv(table, std::cout);
    // Output may still sit in the buffer, so it is flushed before the test; otherwise a failed
    // write could end with exit code 0.
    std::cout.flush();
    if (!std::cout) throw EToolError("erro ao escrever a saída");
    return 0;
}

int Convert(const std::vector<std::string>& args) {
    std::string to;
    bool zlib = false;
    bool utf8 = false;
    std::vector<std::string> files;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--to") {
            if (i + 1 >= args.size()) throw EToolError("--to espera xml ou binary");
            // Moves past the value so that the loop doesn't take it for a file name. Its content
            // is checked after the loop, and when --to is repeated the last one counts.
            to = args[++i];
        } else if (a.rfind("--to=", 0) == 0) {
            to = a.substr(5);
        } else if (a == "--zlib") {
            zlib = true;
        } else if (a == "--utf8") {
            utf8 = true;
        } else if (a.size() > 1 && a[0] == '-') {
            throw EToolError("opção desconhecida para convert: " + a);
        } else {
            files.push_back(a);
        }
    }
    if (to != "xml" && to != "binary") throw EToolError("convert espera --to xml ou --to binary");
    if (files.size() != 2) throw EToolError("convert espera os arquivos IN e OUT (veja --help)");
    // The input is fully in memory before the output is opened, so both may be the same path, and
    // a packet that fails to load leaves the output file untouched.
    const TDataTable table = LoadPacketFile(files[0]);
    TBytes out;
    if (to == "xml") {
        // The encoding choice matters only here; the binary branch doesn't look at utf8.
        const std::string xml = WriteXmlPacket(table, utf8 ? TXmlEncoding::Utf8 : TXmlEncoding::Default);
        out.assign(xml.begin(), xml.end());
    } else {
        out = WriteBinaryPacket(table);
    }
    if (zlib) out = Deflate(out);
    WriteFile(files[1], out.data(), out.size());
    return 0;
}

int Run(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) throw EToolError("falta o comando (veja --help)");
    const std::string command = args[0];
    // Removes the command, so that Dump and Convert see only their own options and files.
    args.erase(args.begin());
    if (command == "--help" || command == "-h" || command == "help") {
        std::cout << Usage;
        return 0;
    }
    if (command == "dump") return Dump(args);
    if (command == "convert") return Convert(args);
    throw EToolError("comando desconhecido: " + command + " (veja --help)");
}

} // namespace
} // namespace kalvo

int main(int argc, char** argv) {
    try {
        return kalvo::Run(argc, argv);
    } catch (const kalvo::Exception& e) {
        // One line, whatever the message holds.
        std::string message = e.what();
        for (char& c : message)
            if (c == '\n' || c == '\r') c = ' ';
        std::fprintf(stderr, "krv-packet: %s\n", message.c_str());
        return 2;
    } catch (const std::exception& e) {
        // Catches standard exceptions such as std::bad_alloc from a growing buffer, so they too
        // end with a message and exit code 2.
        std::fprintf(stderr, "krv-packet: %s\n", e.what());
        return 2;
    }
}
