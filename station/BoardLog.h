// The station's board log: where every board's record goes, for the command
// line and the windows alike, and the record made from how its upload ended. Opened from one configuration (the station's
// SQLite file, or a fleet's server through the station's outbox), it commits
// each board's record as the engine's facts made it, flags a serial number
// that two ports report in one run, answers whether a board is already done
// for an image, and sends the records that wait for the server.
//
// Records are committed by a thread of the log's own, on a connection of its
// own: the records of boards that end together share one transaction (one
// sync to the disk), and a port whose board ends waits only for its own
// record to be durable, never for another port's turn. A board is written
// down as "interrupted" once it is identified, before anything is written to
// it, and that record is replaced by its last: a station killed meanwhile
// leaves it so, and the next start says so. Both carry the program's mark
// ("host pid", and the --report file) until the board's last record (with a
// --report file: the run's end), so that the next start knows what a killed
// program left.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "protocol/UploadResult.h"
#include "records/BoardRecord.h"
#include "records/Record.h"

namespace quillet::station {

// How a board's upload ended, in the records' words.
struct Ending {
    std::string result;  // finished, failed, cancelled, cut, skipped
    uint16_t code = 0;   // the error code, or records::kCodeCancelled ... for none
};

// "finished" 0, "failed" with its code, "cancelled" 3001; "skipped" 3003 for
// a board left alone as already done.
Ending endingOf(const protocol::UploadResult& result, bool skipped = false);
Ending cutEnding();

// The record of board `number` on `port` (1, 2, ...), ended now, as the
// command line and the windows all make it.
records::BoardRecord boardRecord(const std::string& port, int number, const Ending& ending,
                                 const records::BoardFacts& facts);

struct BoardLogConfig {
    std::string url;           // a path or a postgresql:// URI; "" for the station's own file
    std::string station;       // "" for the computer's name
    std::string operatorName;  // "" for none
    std::string program;       // the records' maker and its version: "quillet-cli 0.0.1.2"
    bool once = false;         // alreadyDone() asks the records (else it is always false)
    bool flagDuplicates = false;  // a serial number seen on two ports is flagged
    // The run's --report file ("" for none). Its boards' records stay marked
    // as this run's until the run ends (their lines are written by then): a
    // run killed before a line was written leaves the next run with the same
    // file the records to add (unreported()).
    std::string report;
};

class BoardLog {
  public:
    // What the log has to say (records waiting, a server that stopped or
    // started answering, a serial seen twice); from any thread.
    using Message = std::function<void(const std::string&)>;

    // Opens the store the configuration names (the station's SQLite file,
    // made with its folder when it is the default; for a server also the
    // station's file as its outbox). Nothing, with `error` set, when it
    // cannot be used.
    static std::unique_ptr<BoardLog> open(const BoardLogConfig& config, std::string& error,
                                          Message message = {});
    // The records still waiting for a server get one more try.
    ~BoardLog();
    BoardLog(const BoardLog&) = delete;
    BoardLog& operator=(const BoardLog&) = delete;

    // Where a log of this configuration's `url` keeps its records, for the
    // user ("" when this build keeps none).
    static std::string whereKept(const std::string& url);
    // True when the station's own file of a log of this `url` is there (for
    // a server: the file its outbox is in).
    static bool stationFileExists(const std::string& url);

    void setMessages(Message message);
    // Commits one board's record, durably, before it returns. Nothing when it
    // is kept, else why not (one line), and failed() is true from then on.
    // Safe from every port's thread; it waits for the database at most as
    // long as a write waits for a lock. `board` gets its id and the ports
    // that reported its serial number before it in this run.
    std::optional<std::string> commit(records::BoardRecord& board,
                                      const records::ImageInfo& image);
    std::optional<std::string> commit(const records::BoardRecord& board,
                                      const records::ImageInfo& image) {
        records::BoardRecord copy = board;
        return commit(copy, image);
    }
    // The record of a board now under way (identified, nothing written to it
    // yet), committed the same way as "interrupted": what a station killed
    // before the board's end leaves. Gives `board` its id: its commit()
    // replaces this record.
    std::optional<std::string> underWay(records::BoardRecord& board,
                                        const records::ImageInfo& image);
    bool failed() const;
    // The records of boards that a run now gone (killed) kept for the same
    // --report file as this one's, finished or interrupted, oldest first:
    // those of them not in the file belong there. Found at open().
    const std::vector<records::Record>& unreported() const;
    // What a killed program left has been said (setMessages()) and written
    // to the --report file: its records are let go (those under way go to
    // the server as they are). Until then, or the log's end, a start killed
    // meanwhile leaves them for the next one to say.
    void letGo();
    // The records' maker, as configured.
    const std::string& program() const;
    // With `once`: true when the board of this serial number already has a
    // finished record for this image (on the server when there is one and it
    // answers, else at the station).
    // A serial number that other ports reported in this run, or that a board
    // under way on another port (`port`: the one asking) has now, or that
    // has a record flagged so, is a clone's: never already done.
    bool alreadyDone(uint32_t serial, const std::string& imageSha256,
                     const std::string& port = "");
    // The end of a run: the last try to send (a few seconds at most; at once
    // given up when `stopAsked` says so), and how many records still wait.
    void finish(const std::function<bool()>& stopAsked = {});

    struct Impl;

  private:
    explicit BoardLog(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace quillet::station
