#include "data/KRVAppDataSet.h"

#include <exception>
#include <utility>
#include <vector>

#include "data/MemoryStream.h"
#include "data/OvexIBClasses.h"
#include "data/WebSQLText.h"
#include "platform/app/Application.h"
#include "platform/app/Cancellation.h"
#include "platform/app/CodePage1252.h"
#include "platform/app/Exceptions.h"
#include "platform/http/HTTPClient.h"

namespace kalvo {

namespace {

constexpr const char* WaitCaption = "Aguarde...";
constexpr const char* WaitText = "Conectando ao WebServer";

// The server writes its pages in code page 1252; the boxes show UTF-8.
std::string ServerText(std::string text) { return IsValidUtf8(text) ? text : Cp1252ToUtf8(text); }

} // namespace

TKRVAppDataSet::TKRVAppDataSet(std::string name)
    : TClientDataSet(std::move(name)), FHTTP(std::make_unique<THTTPClient>()) {}

TKRVAppDataSet::~TKRVAppDataSet() = default;

void TKRVAppDataSet::ApplyProxySettings() {
    TProxyParams& proxy = FHTTP->ProxyParams;
    proxy.Clear();
    if (UseProxy) {
        proxy.ProxyServer = ProxyHost;
        proxy.ProxyPort = ProxyPort;
        proxy.BasicAuthentication = false;
        if (!ProxyUser.empty()) {
            proxy.BasicAuthentication = true;
            proxy.ProxyUsername = ProxyUser;
            proxy.ProxyPassword = ProxyPass;
        }
    }
}

std::string TKRVAppDataSet::SubstituteParams(std::string_view sqlText) const {
    return kalvo::SubstituteParams(sqlText, Params());
}

std::string TKRVAppDataSet::ExtractServerMessage(std::string_view page) { return kalvo::ExtractServerMessage(page); }

void TKRVAppDataSet::ExecuteWebSQL(const std::string& sqlText, bool showWait) {
    // Declared first so that it is destroyed last on the way out of an error, yet the plain path
    // closes it as soon as the answer is in.
    std::unique_ptr<IWaitWindow> waitWindow;
    if (showWait) {
        if (IWaitWindowFactory* factory = Application().WaitWindows())
            waitWindow = CancelFlag
                             ? factory->ShowCancellable(WaitCaption, WaitText, [flag = CancelFlag] { flag->Request(); })
                             : factory->Show(WaitCaption, WaitText);
    }
    FHTTP->CancelFlag = CancelFlag;

    ApplyProxySettings();
    ApplyWebLimits(*FHTTP, ConnectTimeout, StallTimeout, AnswerTimeout, MaxAnswerMB);
    const std::string text = SubstituteParams(sqlText);
    Close();

    std::vector<std::pair<std::string, std::string>> fields{
        {"db", DataBaseName}, {"u", User}, {"p", Password}, {"q", text}};
    const bool isSelect = IsSelectStatement(text);
    const std::string address = WebServerAddress(URL, WebServer, "/sql");

    if (Compressed && isSelect) {
        fields.insert(fields.begin(), {"z", "true"});
        TMemoryStream packet;
        {
            // The compressed bytes go before the packet is loaded.
            TMemoryStream answer(FHTTP->PostBytes(address, THTTPClient::EncodeFormFields(fields, true)));
            answer.SetPosition(0);
            try {
                DecompressStream(answer, packet, FHTTP->AnswerLimit());
            } catch (const EZDecompressionError& error) {
                if (IsForeignContentType(FHTTP->ResponseContentType()))
                    throw EHTTPError(ForeignContentMessage(FHTTP->ResponseContentType(), address));
                throw EZDecompressionError(std::string(error.what()) + " (" + address + ")");
            }
        }
        LoadFromStream(packet.Bytes());
        waitWindow.reset();
        return;
    }

    fields.insert(fields.begin(), {"z", "false"});
    const std::string body = FHTTP->Post(address, THTTPClient::EncodeFormFields(fields, true));
    waitWindow.reset();

    if (body.find(ServerErrorTitle) != std::string::npos) {
        Application().Dialogs().MessageDlg(ServerText(ExtractServerMessage(body)), TMsgDlgType::mtError);
        return;
    }
    if (!isSelect) return;
    // Only an answer that cannot be read as a packet gets the load-failure box. Opening is outside:
    // an error of the after-open handler leaves the call once, as on the other paths, instead of
    // being boxed here and then run again by the query's reopen of the loaded rows.
    TDataTable table;
    try {
        table = ReadXMLData(body);
    } catch (const std::exception& error) {
        Close();
        if (IsForeignContentType(FHTTP->ResponseContentType()))
            throw EHTTPError(ForeignContentMessage(FHTTP->ResponseContentType(), address));
        Application().Dialogs().MessageDlg(std::string(error.what()) + "\r\r" + ServerText(ExtractServerMessage(body)),
                                           TMsgDlgType::mtError);
        return;
    }
    SetData(std::move(table));
}

} // namespace kalvo
