/*
 * Parses the command line, queries the server, prints the offered streams and, when asked, watches
 * them. RunProbe drives the steps in that order, and a step that fails ends the run with its own
 * exit code. The query's reply buffer is shared by the later steps: the walk's records point into
 * it and Watch writes its bytes to the capture. Listings go to out and error messages to err.
 */
#include "tools/probe/Probe.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "net/StreamProtocol.h"
#include "tools/capture/CaptureWriter.h"
#include "tools/probe/ProbeExit.h"
#include "tools/probe/ReplyWalk.h"
#include "tools/probe/StreamDescription.h"
#include "tools/probe/StreamWatch.h"

namespace {

constexpr char kUsage[] =
    "usage: telvoro-probe [options] ADDRESS PORT\n"
    "Asks the stream server at ADDRESS (dotted IPv4) and PORT which streams it offers.\n"
    "  --json            print the streams (and the figures) as JSON\n"
    "  --watch SECONDS   start the offered streams and print each one's figures once a second\n"
    "  --streams LIST    with --watch: the stream numbers to start, such as 0,2 (at most 8)\n"
    "  --capture FILE    with --watch: save what the server sends on the start connection,\n"
    "                    for telvoro-stream-server --replay FILE\n"
    "  --help            this text\n"
    "exit codes: 0 done, 2 bad command line, 3 no connection, 4 timed out,\n"
    "            5 malformed reply, 6 connection lost, 7 capture file not written\n";

struct ProbeOptions {
  std::string address;
  int32_t port = 0;
  bool json = false;
  int watchSeconds = 0;
  std::vector<int32_t> streams;  // empty: every offered stream
  std::string capturePath;
};

// Accepts text that is a decimal number to its very end and lies within low to high; otherwise
// *value is untouched. The empty text needs its own test, because strtol then leaves end at the
// terminator, as after a full parse. A number too big for long comes back clamped and fails the
// range test with the bounds used here.
bool ParseInteger(const char* text, long low, long high, long* value) {
  char* end = nullptr;
  const long parsed = std::strtol(text, &end, 10);
  if (*text == '\0' || *end != '\0' || parsed < low || parsed > high) return false;
  *value = parsed;
  return true;
}

// Splits at commas, so "0,2" gives 0 and 2. Numbers are appended, so a repeated --streams adds to
// the earlier list and the size limit applies to the sum. On failure the numbers before the bad
// one stay in the list.
bool ParseStreamList(const char* text, std::vector<int32_t>* streams) {
  std::string list = text;
  size_t begin = 0;
  // The <= lets the loop see the empty piece after a trailing comma: for "0," begin becomes 2, the
  // size, and ParseInteger refuses the empty text. An empty list fails the same way.
  while (begin <= list.size()) {
    const size_t comma = std::min(list.find(',', begin), list.size());
    long number = 0;
    if (!ParseInteger(list.substr(begin, comma - begin).c_str(), -128, 127, &number)) {
      return false;
    }
    streams->push_back(static_cast<int32_t>(number));
    begin = comma + 1;
  }
  return !streams->empty() && streams->size() <= static_cast<size_t>(kMaxStreams);
}

enum class Parsed { Run, Help, Bad };

Parsed ParseCommandLine(int argc, const char* const* argv, ProbeOptions* options,
                        std::string* problem) {
  std::vector<const char*> positional;
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    const bool hasValue = i + 1 < argc;
    long value = 0;
    if (option == "--help") return Parsed::Help;
    if (option == "--json") {
      options->json = true;
    } else if (option == "--watch" && hasValue && ParseInteger(argv[i + 1], 1, 86400, &value)) {
      options->watchSeconds = static_cast<int>(value);
      ++i;
    } else if (option == "--streams" && hasValue &&
               ParseStreamList(argv[i + 1], &options->streams)) {
      ++i;
    } else if (option == "--capture" && hasValue) {
      // The next argument is taken as it is, even when it starts with --.
      options->capturePath = argv[++i];
    } else if (option.rfind("--", 0) == 0) {
      *problem = "bad option " + option;
      // An option with a missing or unacceptable value also ends up here, since its own branch did
      // not match.
      return Parsed::Bad;
    } else {
      positional.push_back(argv[i]);
    }
  }
  long port = 0;
  if (positional.size() != 2 || !ParseInteger(positional[1], 1, 65535, &port)) {
    *problem = "give ADDRESS and PORT (1 to 65535)";
    return Parsed::Bad;
  }
  // Checked after the loop so that the options may come in any order; 0 means no --watch, as its
  // smallest value is 1.
  if (options->watchSeconds == 0 && (!options->streams.empty() || !options->capturePath.empty())) {
    *problem = "--streams and --capture need --watch";
    return Parsed::Bad;
  }
  options->address = positional[0];
  options->port = static_cast<int32_t>(port);
  return Parsed::Run;
}

std::string Server(const ProbeOptions& options) {
  return options.address + ":" + std::to_string(options.port);
}

// The query exchange; a ProbeExit code, with the walk of a reply that could be read.
int Query(const ProbeOptions& options, const QueryReply& reply, int32_t exchanged, ReplyWalk* walk,
          std::ostream& err) {
  const std::string server = Server(options);
  if (reply.failure == FailureReason::BadArgument) {
    err << "telvoro-probe: " << options.address << " is longer than " << kMaxAddressLength
        << " characters\n";
    return kProbeBadCommandLine;
  }
  if (!reply.connected) {
    err << "telvoro-probe: cannot connect to " << server << " (refused or unreachable)\n";
    return kProbeNoConnection;
  }
  // With no bytes there is nothing to walk, so the failure reason alone tells silence from a
  // closed connection.
  if (reply.length == 0) {
    if (reply.failure == FailureReason::TimedOut) {
      err << "telvoro-probe: " << server << " did not reply in time\n";
      return kProbeTimedOut;
    }
    err << "telvoro-probe: " << server << " closed the connection without a reply\n";
    return kProbeConnectionLost;
  }
  *walk = ReplyWalk::Of(reply.bytes, reply.length);
  if (exchanged == 0 && walk->fault.empty()) return kProbeOk;
  err << "telvoro-probe: malformed reply from " << server << " " << walk->fault;
  if (reply.failure == FailureReason::TimedOut) err << " (then nothing more came in time)";
  err << "\n";
  return kProbeMalformedReply;
}

// Runs after Query has accepted the walk, so count and the number of records agree.
void PrintListing(const ProbeOptions& options, const ReplyWalk& walk, std::ostream& out) {
  if (options.json) {
    out << "{\"address\":\"" << options.address << "\",\"port\":" << options.port
        << ",\"count\":" << walk.count << ",\"streams\":[";
    for (size_t i = 0; i < walk.records.size(); ++i) {
      if (i > 0) out << ",";
      StreamDescription::Of(walk.records[i]).PrintJson(out);
    }
    out << "]}\n";
    return;
  }
  out << Server(options) << " offers " << walk.count << " stream" << (walk.count == 1 ? "" : "s")
      << "\n";
  for (const StreamDescriptor& record : walk.records) StreamDescription::Of(record).PrintText(out);
}

int Watch(const ProbeOptions& options, const QueryReply& query, const ReplyWalk& walk,
          std::ostream& out, std::ostream& err) {
  StreamWatch::Options watch;
  watch.address = options.address;
  watch.port = options.port;
  watch.seconds = options.watchSeconds;
  watch.json = options.json;
  watch.selection = options.streams;
  if (watch.selection.empty()) {
    // Without --streams the first records are taken, at most kMaxStreams, which is what the fixed
    // selection array below can hold.
    for (size_t i = 0; i < walk.records.size() && i < kMaxStreams; ++i) {
      watch.selection.push_back(walk.records[i].streamNumber);
    }
  }
  std::unique_ptr<CaptureWriter> capture;
  if (!options.capturePath.empty()) {
    capture = std::make_unique<CaptureWriter>(options.capturePath);
    uint8_t request[kRequestSize];
    int32_t selection[kMaxStreams] = {};
    std::copy(watch.selection.begin(), watch.selection.end(), selection);
    BuildStartRequest(request, selection, static_cast<int32_t>(watch.selection.size()));
    // The capture opens with the query reply and the start request, both at time 0; StreamWatch
    // appends what it receives. This happens before the watch begins, so an unwritable file ends
    // the probe without starting streams.
    if (!capture->IsOpen() ||
        !capture->Write(CaptureEntryKind::QueryReply, 0, query.bytes,
                        static_cast<uint32_t>(query.length)) ||
        !capture->Write(CaptureEntryKind::StartRequest, 0, request, kRequestSize)) {
      err << "telvoro-probe: cannot write " << options.capturePath << "\n";
      return kProbeCaptureFailed;
    }
    watch.capture = capture.get();
  }
  // capture outlives the StreamWatch, which gets just a plain pointer to it.
  return StreamWatch(watch, out, err).Run();
}

}  // namespace

int RunProbe(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
  ProbeOptions options;
  std::string problem;
  const Parsed parsed = ParseCommandLine(argc, argv, &options, &problem);
  if (parsed == Parsed::Help) {
    out << kUsage;
    return kProbeOk;
  }
  if (parsed == Parsed::Bad) {
    err << "telvoro-probe: " << problem << "\n" << kUsage;
    return kProbeBadCommandLine;
  }
  auto reply = std::make_unique<QueryReply>();
  const int32_t exchanged = ExchangeQuery(options.address.c_str(), options.port, reply.get());
  ReplyWalk walk;
  const int queried = Query(options, *reply, exchanged, &walk, err);
  if (queried != kProbeOk) return queried;
  PrintListing(options, walk, out);
  if (options.watchSeconds == 0) return kProbeOk;
  return Watch(options, *reply, walk, out, err);
}
