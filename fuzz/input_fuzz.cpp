// libFuzzer target for what comes in as files and texts beside the line:
//   first byte even  the image loader and its checks, the rest of the input
//                    being the file (read back from an anonymous file);
//   first byte odd   a board's record made from texts a device (and the
//                    command line) gave, written as the --report line, stored
//                    and read back, and written as JSON lines and CSV: the
//                    rest of the input is the texts, separated by 0x00 bytes.
// Each checks what the readers of the output rely on.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/ImageFile.h"
#include "protocol/UploadError.h"
#include "records/BoardRecord.h"
#include "records/History.h"
#include "records/OneLine.h"
#include "records/Record.h"

namespace {

using namespace quillet;

[[noreturn]] void violated(const std::string& what) {
    std::fprintf(stderr, "input_fuzz: %s\n", what.c_str());
    std::abort();
}

// --- the image loader --------------------------------------------------------

void image(const uint8_t* data, size_t size) {
    static const int fd = memfd_create("quillet-fuzz-file", MFD_CLOEXEC);
    static const std::string path = "/proc/self/fd/" + std::to_string(fd);
    static std::vector<uint8_t> loaded;
    if (fd < 0 || ftruncate(fd, 0) != 0) return;
    for (size_t done = 0; done < size;) {
        const ssize_t n = pwrite(fd, data + done, size - done, off_t(done));
        if (n <= 0) return;
        done += size_t(n);
    }
    const protocol::ImageCheck load = protocol::loadImage(path, loaded);
    if (size > protocol::kImageBufSize) {
        if (load.error != protocol::kImageTooLarge) violated("a file too large was loaded");
        return;
    }
    if (load.error != protocol::kNoError) violated("a readable file failed to load: " + load.reason);
    if (loaded.size() != size || !std::equal(loaded.begin(), loaded.end(), data))
        violated("the loaded bytes are not the file's");

    const protocol::ImageCheck check = protocol::checkImage(loaded);
    if (check.error != protocol::kNoError && check.reason.empty())
        violated("a refused image without a reason");
    if (check.error != protocol::kNoError && check.reason.find('\n') != std::string::npos)
        violated("a reason of more than one line");
    if (size == 0) {
        if (check.error != protocol::kImageEmpty) violated("an empty file was accepted");
        return;
    }
    if (!protocol::isBootImage(loaded)) {
        if (check.error != protocol::kNoError) violated("an application image was refused");
        return;
    }
    // A boot image is sent from its header on: the second segment's marker,
    // at 16 + the first length, must be inside the file.
    const bool fits = size >= protocol::kBootHeaderSize &&
                      protocol::kBootHeaderSize + uint64_t{protocol::readLe32(&loaded[4])} < size;
    if (fits != (check.error == protocol::kNoError))
        violated("boot image accepted or refused against its header: " + check.reason);
}

// --- the records' writers ----------------------------------------------------

bool validUtf8(std::string_view s) {
    for (size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        const size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (n == 0 || i + n > s.size()) return false;
        for (size_t k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        i += n;
    }
    return true;
}

// The fields of one CSV record (RFC 4180) starting at `at`, which moves past
// its CRLF; false when the text is not well-formed there.
bool csvRow(const std::string& text, size_t& at, std::vector<std::string>& fields) {
    fields.assign(1, "");
    bool quoted = false;
    while (at < text.size()) {
        const char c = text[at++];
        if (quoted) {
            if (c != '"') {
                fields.back() += c;
            } else if (at < text.size() && text[at] == '"') {
                fields.back() += '"';
                ++at;
            } else {
                quoted = false;
            }
        } else if (c == '"' && fields.back().empty()) {
            quoted = true;
        } else if (c == ',') {
            fields.emplace_back();
        } else if (c == '\r' && at < text.size() && text[at] == '\n') {
            ++at;
            return true;
        } else if (c == '"' || c == '\r' || c == '\n') {
            return false;  // a quote, or a line break, outside quotes
        } else {
            fields.back() += c;
        }
    }
    return false;
}

// What the CSV shows of a text field: a leading =, +, - or @ gets a quote
// mark before it, so that a spreadsheet keeps it as text.
// A text as a CSV cell holds it: one that starts like a formula kept as text,
// its controls written out (as a terminal would show them).
std::string csvText(const std::string& v) {
    const bool formula = !v.empty() && (v[0] == '=' || v[0] == '+' || v[0] == '-' ||
                                        v[0] == '@' || v[0] == '\t' || v[0] == '\r');
    return records::oneLine(formula ? "'" + v : v, /*keepBackslashes=*/true);
}

void record(const uint8_t* data, size_t size) {
    std::vector<std::string> texts(9);
    size_t k = 0;
    for (size_t i = 0; i < size && k < texts.size(); ++i) {
        if (data[i] == 0) {
            ++k;
        } else {
            texts[k] += static_cast<char>(data[i]);
        }
    }
    for (const std::string& t : texts) {
        const std::string line = records::oneLine(t);
        if (!validUtf8(line)) violated("oneLine() gave invalid UTF-8");
        for (const char c : line)
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
                violated("oneLine() kept a control character");
    }

    records::BoardRecord board;
    board.port = texts[0];
    board.board = 1;
    board.result = "finished";
    board.facts.serialNumber = 305419896;
    board.facts.connected = true;
    board.facts.bootVersion = texts[1];
    board.facts.oldApplication = texts[2];
    board.facts.newApplication = texts[3];
    board.facts.updaterVersion = texts[4];
    board.facts.newBootVersion = texts[5];
    records::ImageInfo info;
    info.path = texts[6];
    info.size = 4096;
    info.sha256 = std::string(64, 'a');
    info.boot = size % 2 == 0;
    const std::string report = records::reportLine(board, info, "quillet-cli 0.0.0");
    if (report.find('\n') != std::string::npos) violated("a report line of more than one line");

    records::Record made;
    try {
        made = records::makeRecord(records::Json::parse(report), texts[7], texts[8]);
    } catch (const std::exception& e) {
        violated(std::string("the report line does not parse: ") + e.what());
    }
    const std::string stored = records::recordText(made);
    if (stored.find('\n') != std::string::npos) violated("a stored record of more than one line");
    records::Record back;
    try {
        back = records::recordFromText(stored);
    } catch (const std::exception& e) {
        violated(std::string("the stored record does not parse: ") + e.what());
    }
    const records::Json backJson = back.json();
    for (const auto& [key, value] : backJson.items())
        if (value.is_string() && !validUtf8(value.get<std::string>()))
            violated("field " + key + " read back is not UTF-8");

    const std::vector<records::Record> history{back, back};
    const std::string json = records::formatHistory(history, records::HistoryFormat::Json);
    size_t lines = 0;
    for (size_t at = 0; at < json.size();) {
        const size_t end = json.find('\n', at);
        if (end == std::string::npos) violated("a JSON history without its last line end");
        try {
            if (records::Json::parse(json.substr(at, end - at)) != backJson)
                violated("a JSON history line is not its record");
        } catch (const std::exception& e) {
            violated(std::string("a JSON history line does not parse: ") + e.what());
        }
        ++lines;
        at = end + 1;
    }
    if (lines != history.size()) violated("a JSON history of the wrong number of lines");

    const std::string csv = records::formatHistory(history, records::HistoryFormat::Csv);
    size_t at = 0;
    std::vector<std::string> header, row;
    if (!csvRow(csv, at, header)) violated("a CSV history without its header row");
    for (size_t r = 0; r < history.size(); ++r) {
        if (!csvRow(csv, at, row)) violated("a CSV row that is not well-formed");
        if (row.size() != header.size()) violated("a CSV row of the wrong number of fields");
        for (size_t c = 0; c < header.size(); ++c) {
            const auto it = backJson.find(header[c]);
            const std::string want = it == backJson.end() || it->is_null() ? ""
                                     : it->is_string() ? csvText(it->get<std::string>())
                                                       : records::oneLine(it->dump(), true);
            if (row[c] != want) violated("CSV field " + header[c] + " is not the record's");
        }
    }
    if (at != csv.size()) violated("a CSV history with more rows than records");
    (void)records::formatHistory(history, records::HistoryFormat::Table);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    if (data[0] % 2 == 0)
        image(data + 1, size - 1);
    else
        record(data + 1, size - 1);
    return 0;
}
