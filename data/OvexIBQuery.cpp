#include "data/OvexIBQuery.h"

#include "data/OvexIBDatabase.h"
#include "platform/app/Exceptions.h"
#include "platform/app/ScopeExit.h"
#include "platform/ib/IBClientDataSet.h"
#include "platform/ib/IBDatabase.h"
#include "platform/ib/IBTransaction.h"

namespace kalvo {

TOvexIBQuery::TOvexIBQuery(std::string name) : TKRVAppDataSet(std::move(name)) {
    FSQL.OnChange = [this] { SQLChanged(); };
    FInnerDataSet = std::make_unique<TIBClientDataSet>();
    ReadOnly = true;
}

// The handler captures this object, so it is detached before the members are destroyed.
TOvexIBQuery::~TOvexIBQuery() { FSQL.OnChange = nullptr; }

void TOvexIBQuery::SetSQL(const std::vector<std::string>& lines) {
    std::string newText;
    for (const std::string& line : lines) {
        newText += line;
        newText += "\r\n";
    }
    // The comparison works because `newText` is built as Text() builds its result: lines "a" and
    // "b" give "a\r\nb\r\n" in both.
    if (newText == FSQL.Text()) return;
    FSQL.BeginUpdate();
    // Assign stays silent inside the bracket; this guard closes it on leaving, even by an
    // exception, and that raises the single event.
    TScopeExit endUpdate([this] { FSQL.EndUpdate(); });
    FSQL.Assign(lines);
}

void TOvexIBQuery::SQLChanged() { Params().ParseSQL(FSQL.Text(), true); }

void TOvexIBQuery::Open() {
    if (Database == nullptr)
        throw EDatabaseError((Name.empty() ? std::string("TOvexIBQuery") : Name) +
                             ": nenhuma base de dados (Database) foi atribuída à consulta");

    if (const TOvexIBDatabase* multiTier = MultiTierDatabase(Database))
        OpenFromWebServer(*multiTier);
    else
        OpenDirect();

    // Reopens the rows of an exchange that loaded nothing new, or raises the platform's
    // missing-data error when the query never held any.
    if (!Active()) TClientDataSet::Open();
}

void TOvexIBQuery::OpenDirect() {
    TIBClientDataSet& inner = *FInnerDataSet;
    inner.Close();
    inner.DBConnection = Database;
    inner.DBTransaction = Transaction;
    inner.CommandText = FSQL.Text();
    inner.CancelFlag = CancelFlag;
    TParams& innerParams = inner.Params();
    // Emptied first so that no parameter of an earlier statement stays behind.
    innerParams.Clear();
    for (const TParam& param : Params()) {
        TParam& copy = innerParams.CreateParam(param.DataType, param.Name, param.ParamType);
        copy.Value = param.Value;
    }
    inner.Open();
    SetData(inner.Data());
}

void TOvexIBQuery::OpenFromWebServer(const TOvexIBDatabase& database) {
    const TOvexMultiTierProps& props = database.OvexMultiTierProps();
    URL = props.URL;
    DataBaseName = database.DatabaseName;
    WebServer = props.WebServer;
    AltWebServer = props.AltWebServer;
    User = database.Params.Values("user_name");
    Password = database.Params.Values("password");
    ProxyHost = props.ProxyHost;
    ProxyPass = props.ProxyPass;
    ProxyPort = props.ProxyPort;
    ProxyUser = props.ProxyUser;
    UseProxy = props.UseProxy;
    Compressed = props.Compressed;
    ConnectTimeout = props.ConnectTimeout;
    StallTimeout = props.StallTimeout;
    AnswerTimeout = props.AnswerTimeout;
    MaxAnswerMB = props.MaxAnswerMB;
    ExecuteWebSQL(FSQL.Text(), props.ShowWait);
}

} // namespace kalvo
