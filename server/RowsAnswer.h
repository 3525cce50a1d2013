#pragma once
// The answer to a select: its rows fetched batch by batch and written as a data packet. A result that
// fits one batch is written whole, as one body. A larger one is streamed: the XML form without memo
// columns goes out while later rows are fetched; a form whose head needs every row first (the binary
// one, with its record count; XML with memo columns, whose encoding is chosen over all rows) keeps the
// rows in an anonymous temporary file until the last one is fetched and then goes out from there.
// Either way memory holds a batch and a few pieces, whatever the answer's size.
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "server/AnswerStream.h"
#include "server/FbStatement.h"

namespace kalvo {

struct TServiceAnswer {
    std::string ContentType;
    std::string Body; // the bytes sent
    bool Failed = false;
    std::string Error; // the failure's message (UTF-8), for the log
    std::size_t Rows = 0;
    // A streamed answer: its bytes come through here (Body stays empty), and Bytes counts them.
    std::shared_ptr<TAnswerStream> Stream;
    std::size_t Bytes = 0;
};

// Where a streamed answer starts: called once, before the answer's first byte is made, with its
// content type and stream. Empty: every answer is made whole.
using TAnswerStart = std::function<void(const TServiceAnswer& head)>;

struct TRowsRequest {
    bool Compressed = false; // the binary form, zlib-compressed; otherwise XML
    std::size_t MaxRows = 0;
    std::size_t MaxAnswerBytes = 0; // the values fetched, and the bytes sent
    std::string SpoolDirectory;     // "" = the system's temporary folder
    std::chrono::steady_clock::time_point Deadline;
    std::string TimeoutMessage;
};

// After Execute. `fetched` runs once the last row is in (the transaction's commit). Exceptions as the
// fetch raises them; once `start` has been called they also leave the stream failed, so the client
// never takes what was sent for a whole answer.
TServiceAnswer AnswerRows(TFbStatement& statement, const TRowsRequest& request, const TAnswerStart& start,
                          const std::function<void()>& fetched);

} // namespace kalvo
