// fuzz_journal: arbitrary bytes read back as a run's journal, as they are and with every
// complete line sealed again with its right checksum (so that the fuzzer reaches what lies
// behind the checksums), on the in-memory platform instance. What is read is only what the
// lines vouch for (an end after its start, indexes in the slice, the last line cut short left
// out), and the journal written again from what was read reads back to itself.
#include <cstdint>
#include <cstdio>

#include "Platform/FileSystem.h"
#include "Tools/UpdateTest/Results/KPJ5RunJournal.h"
#include "fuzz/FuzzSupport.h"

namespace {

const Text kFolder = "/run/升级报告/";
const Text kJournal = kFolder + RunJournalName;

// Every complete line of `bytes` with its checksum field (when it has one) made right, or
// added; what follows the last line break is kept as it is.
Text Resealed(const Text& bytes) {
  Text out;
  size_t at = 0;
  for (size_t newline; (newline = bytes.find('\n', at)) != Text::npos; at = newline + 1) {
    std::string_view line(bytes.data() + at, newline - at);
    const size_t tab = line.rfind('\t');
    if (tab != std::string_view::npos && line.size() - tab == 13 && line.substr(tab + 1, 4) == "crc=")
      line = line.substr(0, tab);
    out += SealJournalLine(line);
  }
  return out + bytes.substr(at);
}

// The journal as a run would write it from what was read: the first line, the trusted starts,
// the finished projects' ends, and the finished line when the run finished.
Text Written(const TKPJ5Journal& journal) {
  Text text = JournalHeaderLine(journal.Header);
  for (const auto& [index, started] : journal.Started)
    text += JournalStartLine(index, started.Path, started.File);
  for (const auto& [index, finished] : journal.Finished) text += JournalEndLine(index, finished.Record);
  if (journal.RunFinished) text += JournalFinishedLine(journal.End, journal.Seconds);
  return text;
}

TKPJ5Journal Read(const Text& bytes) {
  WriteFileReplacing(kJournal, bytes);
  return ReadRunJournal(kJournal);
}

void CheckJournal(const Text& bytes, const TKPJ5Journal& journal) {
  Check(HasRunJournal(kJournal), "a journal that reads has its first line complete");
  if (journal.Format != RunJournalFormat) {
    Check(journal.Started.empty() && journal.Finished.empty() && journal.Untrusted.empty(),
          "nothing but the format is read of a journal of another format");
    return;
  }
  const TKPJ5JournalHeader& header = journal.Header;
  if (header.Timed.empty()) {
    int first = 0, end = 0;
    ShardSlice(header.Listed, header.Shard, first, end);
    Check(first == header.First && end == header.End, "the slice is the shard's");
  } else {
    Check(0 <= header.First && header.First <= header.End && header.End <= header.Listed,
          "a slice cut by time lies in the list");
  }
  Check(journal.CompleteBytes == static_cast<std::int64_t>(bytes.rfind('\n') + 1),
        "the complete bytes end at the last line break");
  int lines = 0;
  for (const char c : bytes) lines += c == '\n';
  int previous = 1;
  for (const int number : journal.Untrusted) {
    Check(number > previous && number <= lines,
          "untrusted lines are complete lines after the first, in order");
    previous = number;
  }
  for (const auto& [index, started] : journal.Started) {
    Check(index > header.First && index <= header.End, "a start is in the slice");
    Check(!started.Path.empty(), "a start names its project");
    Check(started.File.Known || (started.File.Size == 0 && started.File.SHA256.empty()),
          "an unknown file has no fingerprint");
  }
  for (const auto& [index, finished] : journal.Finished) {
    const auto started = journal.Started.find(index);
    Check(started != journal.Started.end(), "a finished project has its start");
    Check(finished.Record.Path == started->second.Path && finished.File == started->second.File,
          "a finished project is the one its start names");
  }

  // Written again from what was read, it reads back whole and trusted, and writes the same.
  const Text written = Written(journal);
  TKPJ5Journal again;
  try {
    again = Read(written);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s\n", error.what());
    Check(false, "a journal written from what was read reads back");
  }
  Check(again.Untrusted.empty(), "a journal written from what was read is trusted");
  Check(again.RunFinished == journal.RunFinished, "a finished run reads back finished");
  Check(Written(again) == written, "a journal written from what was read reads back to itself");
}

void ReadAndCheck(const Text& bytes) {
  TKPJ5Journal journal;
  bool read = false;
  Expecting([&] {
    journal = Read(bytes);
    read = true;
  });
  if (read) CheckJournal(bytes, journal);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const TFuzzRound round;
  ForceDirectories(kFolder);
  const Text bytes(reinterpret_cast<const char*>(data), size);
  ReadAndCheck(bytes);
  const Text resealed = Resealed(bytes);
  if (resealed != bytes) ReadAndCheck(resealed);
  return 0;
}
