#pragma once
// The one exception hierarchy of Kalvo. Every failure the user may see is an Exception carrying
// the message shown to the user and a readable class name in the platform's style; the error log
// prints that name under "Tipo de Erro", so it must never be a mangled typeid name.
#include <stdexcept>
#include <string>

namespace kalvo {

class Exception : public std::runtime_error {
public:
    explicit Exception(const std::string& message) : std::runtime_error(message) {}
    const char* Message() const noexcept { return what(); }
    virtual const char* ClassName() const noexcept { return "Exception"; }
};

// Declares an exception class `Name` deriving from `Base` whose ClassName() is "Name".
#define KALVO_DECLARE_EXCEPTION(Name, Base)                                                                            \
    class Name : public Base {                                                                                         \
    public:                                                                                                            \
        using Base::Base;                                                                                              \
        const char* ClassName() const noexcept override { return #Name; }                                              \
    }

KALVO_DECLARE_EXCEPTION(EDatabaseError, Exception);    // datasets, fields, packets
KALVO_DECLARE_EXCEPTION(EConvertError, Exception);     // value conversions
KALVO_DECLARE_EXCEPTION(EFilterError, EDatabaseError); // bad filter expression
KALVO_DECLARE_EXCEPTION(ERegistryException, Exception);
KALVO_DECLARE_EXCEPTION(EZDecompressionError, Exception);
KALVO_DECLARE_EXCEPTION(EHTTPError, Exception); // transport failures of the HTTP client
// The silent abort: the guard swallows it without calling the exception handler or showing anything.
KALVO_DECLARE_EXCEPTION(EAbort, Exception);

// An answer with an HTTP error status; carries the status code.
class EHTTPProtocolError : public EHTTPError {
public:
    EHTTPProtocolError(const std::string& message, int status) : EHTTPError(message), FStatus(status) {}
    const char* ClassName() const noexcept override { return "EHTTPProtocolError"; }
    int Status() const noexcept { return FStatus; }

private:
    int FStatus;
};

// A failure reported by the Firebird client: full status text (lines joined by CR LF), SQLCODE, GDS code.
class EIBError : public EDatabaseError {
public:
    EIBError(const std::string& message, long sqlCode, long gdsCode)
        : EDatabaseError(message), FSQLCode(sqlCode), FGDSCode(gdsCode) {}
    const char* ClassName() const noexcept override { return "EIBInterBaseError"; }
    long SQLCode() const noexcept { return FSQLCode; }
    long GDSCode() const noexcept { return FGDSCode; }

private:
    long FSQLCode;
    long FGDSCode;
};

} // namespace kalvo
