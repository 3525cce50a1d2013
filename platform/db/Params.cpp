#include "platform/db/Params.h"

#include "platform/app/Exceptions.h"
#include "platform/db/DbText.h"

namespace kalvo {

void TParam::SetAsInteger(std::int32_t v) {
    DataType = TFieldType::ftInteger;
    Value = v;
}
void TParam::SetAsLargeInt(std::int64_t v) {
    DataType = TFieldType::ftLargeint;
    Value = v;
}
void TParam::SetAsFloat(double v) {
    DataType = TFieldType::ftFloat;
    Value = v;
}
void TParam::SetAsCurrency(double v) {
    DataType = TFieldType::ftCurrency;
    Value = v;
}
void TParam::SetAsString(std::string v) {
    DataType = TFieldType::ftString;
    Value = std::move(v);
}
void TParam::SetAsBoolean(bool v) {
    DataType = TFieldType::ftBoolean;
    Value = v;
}
void TParam::SetAsDate(TDateTime v) {
    DataType = TFieldType::ftDate;
    Value = v;
}
void TParam::SetAsTime(TDateTime v) {
    DataType = TFieldType::ftTime;
    Value = v;
}
void TParam::SetAsDateTime(TDateTime v) {
    DataType = TFieldType::ftDateTime;
    Value = v;
}

TParam& TParams::operator[](int index) {
    return const_cast<TParam&>(static_cast<const TParams&>(*this)[index]);
}

const TParam& TParams::operator[](int index) const {
    if (index < 0 || index >= Count())
        throw EDatabaseError("Índice de parâmetro fora dos limites (" + std::to_string(index) + ")");
    return FItems[static_cast<std::size_t>(index)];
}

TParam* TParams::FindParam(std::string_view name) {
    for (TParam& p : FItems)
        if (dbtext::SameText(p.Name, name)) return &p;
    return nullptr;
}

TParam& TParams::ParamByName(std::string_view name) {
    if (TParam* p = FindParam(name)) return *p;
    throw EDatabaseError("Parâmetro '" + std::string(name) + "' não encontrado");
}

TParam& TParams::CreateParam(TFieldType dataType, std::string name, TParamType paramType) {
    FItems.emplace_back(std::move(name), dataType, paramType);
    return FItems.back();
}

namespace {

// Letters, digits, '_' and any byte of a multi-byte UTF-8 character (accented names).
bool IsNameChar(char c) {
    auto u = static_cast<unsigned char>(c);
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || u >= 0x80;
}

} // namespace

// A marker is ':' followed by a name, or by a double-quoted name (:"x y", with "" for a quote).
// "::" stands for one literal colon in the rewritten text, as the platform's parser writes it.
// A colon followed by anything else is plain text. Quoted literals ('..' or "..", quotes doubled
// inside) are copied untouched; an unterminated literal runs to the end of the text.
std::string TParams::ParseSQL(std::string_view sql, bool doCreate) {
    if (doCreate) Clear();
    std::string out;
    out.reserve(sql.size());
    std::size_t i = 0;
    const std::size_t n = sql.size();
    while (i < n) {
        char c = sql[i];
        if (c == '\'' || c == '"') {
            std::size_t j = i + 1;
            while (j < n) {
                if (sql[j] == c) {
                    if (j + 1 < n && sql[j + 1] == c) {
                        j += 2;
                        continue;
                    }
                    ++j;
                    break;
                }
                ++j;
            }
            if (j > n) j = n;
            out.append(sql.substr(i, j - i));
            i = j;
            continue;
        }
        if (c != ':') {
            out.push_back(c);
            ++i;
            continue;
        }
        if (i + 1 < n && sql[i + 1] == ':') {
            out.push_back(':');
            i += 2;
            continue;
        }
        std::string name;
        std::size_t j = i + 1;
        if (j < n && sql[j] == '"') {
            std::size_t k = j + 1;
            bool closed = false;
            while (k < n) {
                if (sql[k] == '"') {
                    if (k + 1 < n && sql[k + 1] == '"') {
                        name.push_back('"');
                        k += 2;
                        continue;
                    }
                    closed = true;
                    ++k;
                    break;
                }
                name.push_back(sql[k]);
                ++k;
            }
            if (!closed || name.empty()) {
                out.push_back(':');
                ++i;
                continue;
            }
            j = k;
        } else {
            while (j < n && IsNameChar(sql[j])) ++j;
            if (j == i + 1) {
                out.push_back(':');
                ++i;
                continue;
            }
            name.assign(sql.substr(i + 1, j - i - 1));
        }
        if (doCreate) CreateParam(TFieldType::ftUnknown, std::move(name), TParamType::ptUnknown);
        out.push_back('?');
        i = j;
    }
    return out;
}

} // namespace kalvo
