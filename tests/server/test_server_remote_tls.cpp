// A database behind a Firebird server, whose own password check decides; and the server over TLS.
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <cstdio>
#include <fstream>

#include "platform/db/DataPacket.h"
#include "platform/ib/IBDatabase.h"
#include "server/ServerErrors.h"
#include "tests/server/server_fixture.h"
#include "tests/support/FirebirdServer.h"

namespace kalvo::servertest {
namespace {

using TRemoteDatabase = TServerTest;

// Runs logins and statements through the application server in two settings: a database held by a
// separate Firebird server, and an HTTPS listener. The first test creates its database directly
// with TIBDatabase, then serves it as REMOTO, so the later answers come through Login and Sql. The
// second writes a certificate that acts both as the server's identity and as the client's trust
// anchor. Both fill in a BaseConfig before StartServer.
TEST_F(TRemoteDatabase, TheFirebirdServerChecksThePassword) {
    if (!testsupport::TFirebirdServer::Available()) GTEST_SKIP() << "no Firebird server installed";
    // The apostrophe makes this a password that breaks if some layer puts it unescaped between
    // single quotes.
    testsupport::TFirebirdServer firebird("Senha'Servidor");
    const std::string file = firebird.Folder().File("remote.fdb");
    {
        TIBDatabase creator;
        creator.DatabaseName = firebird.RemoteName(file);
        creator.Params.Add("user_name=SYSDBA");
        creator.Params.Add("password=" + firebird.Password());
        creator.CreateDatabase();
        creator.ExecuteImmediate("CREATE TABLE R (ID INTEGER, NOME VARCHAR(20))");
        creator.ExecuteImmediate("INSERT INTO R VALUES (1, 'Pé-de-moleque')");
    }
    TServerConfig config = BaseConfig();
    config.UsersFile.clear(); // not consulted for a server's database
    config.SetDatabase("REMOTO", firebird.RemoteName(file));
    StartServer(config);

    struct TCase {
        std::string Password, Expected;
    };
    // The wrong password after a good one must still fail: pooled attachments are keyed by password.
    const TCase cases[] = {
        {firebird.Password(), "true"}, {"errada", "false"}, {"", "false"}, {firebird.Password(), "true"}};
    for (const TCase& c : cases) {
        auto result = Login("SYSDBA", c.Password, "REMOTO");
        ASSERT_TRUE(result);
        // A refused login is still an answered request whose body says "false"; the assertion
        // before it covers only the transport.
        EXPECT_EQ(result->body, c.Expected) << c.Password;
    }
    auto rows = Sql("select NOME from R", false, "SYSDBA", firebird.Password(), "REMOTO");
    ASSERT_TRUE(rows);
    TDataTable table = ReadXmlPacket(rows->body);
    ASSERT_EQ(table.RowCount(), 1u);
    // The accented letter shows that text survives both the insert and the XML packet unchanged.
    EXPECT_EQ(table.GetString(0, 0), "Pé-de-moleque");
    // A statement carries its own credentials, so the wrong password must fail here although the
    // same statement has just succeeded with the right one.
    std::string message = ExpectErrorPage(Sql("select NOME from R", false, "SYSDBA", "errada", "REMOTO"));
    EXPECT_NE(message.find("password"), std::string::npos) << message;
    // Embedded databases of the same server still refuse everyone without a users file.
    auto embedded = Login();
    ASSERT_TRUE(embedded);
    EXPECT_EQ(embedded->body, "false");
    StopServer(); // detaches before the Firebird server goes
}

// A throw-away self-signed certificate and key for 127.0.0.1.
void WriteSelfSignedCertificate(const std::string& certPath, const std::string& keyPath) {
    EVP_PKEY* key = EVP_RSA_gen(2048);
    ASSERT_NE(key, nullptr);
    X509* cert = X509_new();
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
    X509_gmtime_adj(X509_getm_notBefore(cert), 0);
    X509_gmtime_adj(X509_getm_notAfter(cert), 3600);
    X509_set_pubkey(cert, key);
    // This pointer belongs to the certificate: the entry added through it lands in the
    // certificate, and it must not be freed separately.
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1,
                               0);
    // Issuer equal to subject, signed with the key that was set as its public key, is what makes
    // the certificate self-signed.
    X509_set_issuer_name(cert, name);
    // The signature covers the fields set above, so signing comes after them. The call returns the
    // signature's size, or zero on failure.
    ASSERT_GT(X509_sign(cert, key, EVP_sha256()), 0);
    FILE* certFile = std::fopen(certPath.c_str(), "w");
    FILE* keyFile = std::fopen(keyPath.c_str(), "w");
    ASSERT_TRUE(certFile && keyFile);
    PEM_write_X509(certFile, cert);
    // With no cipher given the key is written unencrypted, so loading it takes no passphrase.
    PEM_write_PrivateKey(keyFile, key, nullptr, nullptr, 0, nullptr, nullptr);
    // Closing flushes both files, which the server reads as soon as the caller starts it.
    std::fclose(certFile);
    std::fclose(keyFile);
    X509_free(cert);
    EVP_PKEY_free(key);
}

using TTls = TServerTest;

TEST_F(TTls, ServesOverHttpsWithTheGivenCertificate) {
    TServerConfig config = BaseConfig();
    config.CertFile = Folder().File("server.pem");
    config.KeyFile = Folder().File("server.key");
    WriteSelfSignedCertificate(config.CertFile, config.KeyFile);
    StartServer(config);
    ASSERT_TRUE(Server->Secure());

    httplib::SSLClient client("127.0.0.1", Server->Port());
    // Nobody else vouches for a self-signed certificate, so it has to be its own authority for
    // verification to succeed.
    client.set_ca_cert_path(config.CertFile.c_str());
    client.enable_server_certificate_verification(true);
    auto login =
        client.Post("/ikrvwebserver.dll/login", FormBodyOf({{"db", "KRV"}, {"u", ServerUser}, {"p", ServerPassword}}),
                    "application/x-www-form-urlencoded");
    ASSERT_TRUE(login) << httplib::to_string(login.error());
    EXPECT_EQ(login->body, "true");
    // Plain HTTP gets no answer from a TLS port.
    httplib::Client plain("127.0.0.1", Server->Port());
    // Bounds the wait should the server stay silent, expecting a TLS handshake.
    plain.set_read_timeout(std::chrono::seconds(5));
    auto refused = plain.Post("/ikrvwebserver.dll/login", "db=KRV&", "application/x-www-form-urlencoded");
    EXPECT_TRUE(!refused || refused->body != "true");

    TServerConfig broken = BaseConfig();
    broken.CertFile = Folder().File("missing.pem");
    broken.KeyFile = Folder().File("missing.key");
    // The constructor itself must reject the absent files, before anything is started.
    EXPECT_THROW(TAppServer server(broken, nullptr), EConfigError);
}

} // namespace
} // namespace kalvo::servertest
