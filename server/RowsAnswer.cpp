/*
 * Turns a statement's rows into a data packet, either as one body or as a stream of pieces.
 * AnswerRows fetches the first batch and, if more rows follow, picks one of two paths: XML written
 * as the rows arrive, or rows spooled to a file and written once the head's facts are known. Both
 * write through TPacketOut, which compresses, counts and pushes the bytes. One table serves for
 * every batch, so its rows must be written or spooled before the next fetch.
 */
#include "server/RowsAnswer.h"

#include <zlib.h>

#include <string>
#include <string_view>

#include "platform/db/DataPacket.h"
#include "server/DeflateStream.h"
#include "server/RowSpool.h"
#include "server/ServerErrors.h"

namespace kalvo {

namespace {

using TClock = std::chrono::steady_clock;

// Fast compression: the answer is made once per request and the client inflates it at any level.
constexpr int CompressionLevel = Z_BEST_SPEED;
// A batch: enough rows that fetching and writing them costs far more than handing them on.
constexpr std::size_t BatchRows = 1024;
constexpr std::size_t BatchBytes = 1u << 20;
// The pieces handed to the sender, and how much may wait for it.
constexpr std::size_t PieceBytes = 64u << 10;
constexpr std::size_t QueuedBytes = 4u << 20;

std::string AnswerLimitMessage(std::size_t limit) {
    return "A resposta passa do limite de " + std::to_string(limit) + " bytes deste servidor";
}

std::string Deflate(const TBytes& data) {
    // compressBound gives the worst case, so the output always has room; compress2 then sets size
    // to the bytes really used.
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    std::string out(size, '\0');
    int rc = compress2(reinterpret_cast<Bytef*>(out.data()), &size, data.data(), static_cast<uLong>(data.size()),
                       CompressionLevel);
    if (rc != Z_OK) throw Exception("zlib compress2 falhou (" + std::to_string(rc) + ")");
    out.resize(size);
    return out;
}

TServiceAnswer WholeAnswer(const TDataTable& table, const TRowsRequest& request) {
    TServiceAnswer answer;
    answer.Rows = table.RowCount();
    if (request.Compressed) {
        answer.ContentType = "application/octet-stream";
        answer.Body = Deflate(WriteBinaryPacket(table));
    } else {
        answer.ContentType = "text/xml";
        answer.Body = WriteXmlPacket(table);
    }
    // The packet's own form can be larger than the values it carries.
    if (answer.Body.size() > request.MaxAnswerBytes) throw ERequestRefused(AnswerLimitMessage(request.MaxAnswerBytes));
    answer.Bytes = answer.Body.size();
    return answer;
}

// The packet's bytes into the stream: compressed when asked, gathered into pieces, counted against
// the answer limit. The stream is failed unless Finish was reached.
class TPacketOut {
public:
    TPacketOut(const TRowsRequest& request) : FRequest(request), FStream(std::make_shared<TAnswerStream>(QueuedBytes)) {
        if (request.Compressed) FDeflate = std::make_unique<TDeflateStream>(CompressionLevel);
    }
    // Also runs when an exception unwinds AnswerRows, which is how a failed fetch or a refused
    // piece marks the stream as failed.
    ~TPacketOut() {
        if (!FFinished) FStream->Fail();
    }
    TPacketOut(const TPacketOut&) = delete;
    TPacketOut& operator=(const TPacketOut&) = delete;

    const std::shared_ptr<TAnswerStream>& Stream() const { return FStream; }
    std::size_t Sent() const { return FSent; }

    void Write(std::string_view bytes) {
        if (FDeflate) {
            FDeflate->Write(bytes, FPiece);
        } else {
            FPiece.append(bytes);
        }
        // The whole write is appended before this test, so a piece can be larger than PieceBytes;
        // with compression it is the compressed size that counts.
        if (FPiece.size() >= PieceBytes) Send();
    }
    void Write(const TBytes& bytes) {
        Write(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    }

    void Finish() {
        // The compressor may still hold bytes back; they have to join the last piece before it is
        // sent. FFinished is set last, so an exception in any of these steps still fails the
        // stream.
        if (FDeflate) FDeflate->Finish(FPiece);
        Send();
        FStream->Finish();
        FFinished = true;
    }

private:
    void Send() {
        // Counted before the push, so the piece that passes the limit never goes out, though
        // earlier ones already have. With a limit of 100000 and two pieces of 65536 bytes, the
        // first is pushed and the second, making 131072, is refused.
        FSent += FPiece.size();
        if (FSent > FRequest.MaxAnswerBytes) throw ERequestRefused(AnswerLimitMessage(FRequest.MaxAnswerBytes));
        // A refused push is explained in order: a passed deadline first, then the reason the
        // stream gives for being abandoned, and a closed connection when there is neither.
        if (!FStream->Push(std::move(FPiece), FRequest.Deadline)) {
            if (TClock::now() >= FRequest.Deadline) throw ERequestRefused(FRequest.TimeoutMessage);
            if (std::string reason = FStream->AbandonReason(); !reason.empty()) throw ERequestRefused(reason);
            throw ERequestRefused("O cliente fechou a conexão antes do fim da resposta");
        }
        // A moved-from string has no promised content; clearing it gives the next piece an empty
        // start.
        FPiece.clear();
    }

    const TRowsRequest& FRequest;
    std::shared_ptr<TAnswerStream> FStream;
    std::unique_ptr<TDeflateStream> FDeflate;
    std::string FPiece;
    std::size_t FSent = 0;
    bool FFinished = false;
};

} // namespace

TServiceAnswer AnswerRows(TFbStatement& statement, const TRowsRequest& request, const TAnswerStart& start,
                          const std::function<void()>& fetched) {
    const TFieldDefs& fields = statement.FieldDefs();
    const auto check = [&request] {
        if (TClock::now() > request.Deadline) throw ERequestRefused(request.TimeoutMessage);
    };
    TDataTable batch(fields);
    auto fetch = [&](std::size_t rows, std::size_t bytes) {
        return statement.FetchBatch(batch, rows, bytes, request.MaxRows, request.MaxAnswerBytes, check);
    };
    // Nobody can take a stream, so the batch limits are lifted and one fetch is asked for
    // everything; the row, byte and time limits still hold.
    if (!start) {
        fetch(SIZE_MAX, SIZE_MAX);
        fetched();
        return WholeAnswer(batch, request);
    }
    // A result that ends within 1024 rows and 1 MiB is answered whole, and start is never called
    // for it.
    bool more = fetch(BatchRows, BatchBytes);
    if (!more) {
        fetched();
        return WholeAnswer(batch, request);
    }

    TPacketOut out(request);
    TServiceAnswer head;
    head.ContentType = request.Compressed ? "application/octet-stream" : "text/xml";
    head.Stream = out.Stream();
    std::string text;
    if (!request.Compressed && !TXmlPacketPieces::NeedsTextScan(fields)) {
        // Every byte is known as its row is: out they go while later rows are fetched.
        TXmlPacketPieces xml(fields, {}, TXmlEncoding::Default, {});
        // The head stays in text and leaves together with the first batch, after start has handed
        // over the stream.
        xml.Head(text);
        start(head);
        for (;;) {
            xml.Rows(batch, text);
            out.Write(text);
            text.clear();
            if (!more) break;
            more = fetch(BatchRows, BatchBytes);
        }
        fetched();
        TXmlPacketPieces::Tail(text);
        out.Write(text);
    } else {
        // This path reads the result to its end before start is called, so a fetch that fails here
        // raises its exception with no answer begun.
        TRowSpool spool(request.SpoolDirectory, fields);
        TPacketTextScan scan(fields);
        for (;;) {
            scan.Add(batch);
            spool.Append(batch);
            if (!more) break;
            more = fetch(BatchRows, BatchBytes);
        }
        fetched();
        // Every row is in: a failure from here on can only be the client's or the file's.
        start(head);
        if (request.Compressed) {
            // The head needs the total row count and the columns' encoding, which the spool and
            // the scan know only now.
            TBinaryPacketPieces binary(fields, {}, scan.Wide());
            TBytes bytes;
            binary.Head(spool.Rows(), bytes);
            out.Write(bytes);
            for (std::size_t i = 0; i < spool.Batches(); ++i) {
                spool.Read(i, batch);
                bytes.clear();
                binary.Records(batch, bytes);
                out.Write(bytes);
            }
        } else {
            TXmlPacketPieces xml(fields, {}, TXmlEncoding::Default, scan.Wide());
            xml.Head(text);
            for (std::size_t i = 0; i < spool.Batches(); ++i) {
                spool.Read(i, batch);
                xml.Rows(batch, text);
                out.Write(text);
                text.clear();
            }
            TXmlPacketPieces::Tail(text);
            out.Write(text);
        }
    }
    // Finish sends the last piece, so Sent is complete only after it. The outcome shares the
    // head's stream and leaves Body empty.
    out.Finish();
    TServiceAnswer outcome = head;
    outcome.Rows = statement.FetchedRows();
    outcome.Bytes = out.Sent();
    return outcome;
}

} // namespace kalvo
