// The form body of every request comes from the network. Parsing must never fail, and decoding
// must undo the module's encoding of any byte string exactly.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "server/FormBody.h"

namespace {

std::string Encode(std::string_view bytes) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : bytes) {
        if (c == ' ')
            out += '+';
        else if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
            out += static_cast<char>(c);
        else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    kalvo::TFormFields fields = kalvo::TFormFields::Parse(input);
    (void)fields.Find("q");
    (void)fields.Value("db");
    if (kalvo::FormDecode(Encode(input)) != input) std::abort();
    kalvo::TFormFields one = kalvo::TFormFields::Parse("q=" + Encode(input) + "&");
    if (!one.Find("q")) std::abort();
    return 0;
}
