// The run's journal and shards: "K/N" as the tool reads it, slices that cover the list once in
// its order, a journal that reads back to what was written (a line a kill cut short left out),
// first lines that are no journal refused with the line named, damaged lines not trusted (their
// projects redone), the fingerprints of project files, migration scripts and password files
// (against sha256sum and openssl), a journal written from events in any order that a resumed
// run's plan reads, and resumes of another setup refused before anything is touched.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <algorithm>
#include <functional>
#include <map>

#include "Common/KPJ5EncryptUtils.h"
#include "Platform/Application.h"
#include "Platform/Env.h"
#include "Platform/FileSystem.h"
#include "Shared/TarvoCRC32.h"
#include "Tools/UpdateTest/Results/KPJ5ResultsFiles.h"
#include "Tools/UpdateTest/Results/KPJ5RunJournal.h"
#include "Tools/UpdateTest/Run/KPJ5PasswordFile.h"
#include "support/TestSupport.h"

namespace {

// First and End come from ShardSlice, so the slice agrees with the count and the shard: ten
// projects in shard 2/3 give 3 and 6, the projects numbered 4 to 6. The digest is that of a
// one-path list whatever `listed` says, which reading a journal back does not notice.
TKPJ5JournalHeader Header(int listed, TKPJ5Shard shard = {}) {
  TKPJ5JournalHeader header;
  header.ToolVersion = "1.0.0";
  header.HostVersion = "1.0.0";
  header.ProjectFolder = "/p/";
  header.Listed = listed;
  header.ListingDigest = ListingDigest({"a.KPJ5"});
  header.Shard = shard;
  ShardSlice(listed, shard, header.First, header.End);
  return header;
}

// A fingerprint as if the file had been read, at one fixed time. Without a hash it looks like that
// of a file over the hash limit, known by size and time alone.
TKPJ5FileFingerprint File(std::int64_t size, const char* sha256 = "") {
  TKPJ5FileFingerprint file;
  file.Known = true;
  file.Size = size;
  file.ModifiedSeconds = 1714527000;
  file.ModifiedNanoseconds = 123456789;
  file.SHA256 = sha256;
  return file;
}

// Fields not set here keep their defaults; 0.5 has an exact binary form, so a record read back can
// be compared with ==.
TKPJ5ProjectRecord Record(const char* path, TKPJ5Outcome outcome) {
  TKPJ5ProjectRecord record;
  record.Path = path;
  record.Outcome = outcome;
  record.Seconds = 0.5;
  return record;
}

// The lines of a text, each with its line break.
std::vector<Text> Lines(const Text& text) {
  std::vector<Text> lines;
  for (size_t at = 0; at < text.size();) {
    // Without a further line break find gives npos, and the minimum clamps it to the last byte, so
    // a cut tail becomes a last line of its own. The loop condition keeps the text non-empty here,
    // so size() - 1 cannot wrap.
    const size_t end = std::min(text.find('\n', at), text.size() - 1);
    lines.push_back(text.substr(at, end + 1 - at));
    at = end + 1;
  }
  return lines;
}

Text Joined(const std::vector<Text>& lines) {
  Text text;
  for (const Text& line : lines) text += line;
  return text;
}

// Flipping one bit always changes the byte and keeps it plausible: '4' becomes '0' and 'c' becomes
// 'g', so the line still looks well formed and its checksum has to tell. The line is taken by
// value, so the caller's stays intact.
Text FlipByte(Text line, size_t at) {
  line[at] ^= 0x04;
  return line;
}

// What the journal of a test's run is told of it: the run into `reports`, with the host's
// migration scripts in `migrations` (none when empty).
TKPJ5JournalOptions JournalOf(const Text& reports, TKPJ5Shard shard, bool resume, IKPJ5BatchObserver* next,
                              const IKPJ5PasswordsPrint* passwords, const Text& migrations = Text()) {
  TKPJ5JournalOptions options;
  options.ReportFolder = reports;
  options.Shard = shard;
  options.Resume = resume;
  options.MigrationFolder = migrations;
  options.Passwords = passwords;
  options.Next = next;
  return options;
}

// An observer that keeps what it is told.
struct TRecorder : IKPJ5BatchObserver {
  // All events run together in one string, so a single comparison checks their order, their
  // content and that there are no others.
  Text Events;
  void RunStarted(int count, int done) override { Events += Format("run %d %d;", count, done); }
  void ProjectStarted(int index, int count, const Text& path) override {
    Events += Format("start %d/%d %s;", index, count, path);
  }
  void ProjectFinished(const TKPJ5ProjectRecord& record) override { Events += "end " + record.Path + ";"; }
  void RunFinished(const TKPJ5RunInfo&) override { Events += "finished;"; }
};

Text OpenSSLHex(const Text& command) {
  Text output;
  EXPECT_EQ(RunCommand(command, &output), 0) << command << ": " << output;
  // A SHA-256 is 32 bytes, thus 64 hex digits, and both sha256sum and openssl's -r form print them
  // before the file name.
  return output.substr(0, 64);
}

}  // namespace

// Only plain digits on both sides of the slash are taken, with K from 1 to N: signs, a leading
// space and trailing characters are refused, as are 0/2 and 3/2.
TEST(RunJournal, ShardsAreReadAsKOfN) {
  const struct {
    const char* Text;
    bool Valid;
    int Index, Count;
  } cases[] = {
      {"1/1", true, 1, 1},   {"3/4", true, 3, 4},   {"12/12", true, 12, 12}, {"0/2", false, 0, 0},
      {"3/2", false, 0, 0},  {"1/0", false, 0, 0},  {"-1/2", false, 0, 0},   {"+1/2", false, 0, 0},
      {"1/2x", false, 0, 0}, {" 1/2", false, 0, 0}, {"1", false, 0, 0},      {"", false, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    // A shard no case expects, so a refused text that still wrote to its output would show.
    TKPJ5Shard shard{7, 9};
    EXPECT_EQ(ParseShard(c.Text, shard), c.Valid);
    if (c.Valid) {
      EXPECT_EQ(shard, (TKPJ5Shard{c.Index, c.Count}));
      EXPECT_EQ(ShardText(shard), c.Text);
    } else {
      EXPECT_EQ(shard, (TKPJ5Shard{7, 9}));  // untouched
    }
  }
}

TEST(RunJournal, SlicesCoverTheListOnceInItsOrder) {
  // Counts below the number of shards matter too: five projects in eight shards leave some slices
  // empty, and an empty list leaves all of them so.
  for (const int count : {0, 1, 2, 5, 7, 500, 100003}) {
    for (const int shards : {1, 2, 3, 4, 8, 13}) {
      SCOPED_TRACE(Format("%d projects, %d shards", count, shards));
      // The smallest starts at the highest possible size and the largest at the lowest, so the
      // first slice sets both.
      int next = 0, smallest = count, largest = 0;
      for (int k = 1; k <= shards; ++k) {
        int first = -1, end = -1;
        ShardSlice(count, {k, shards}, first, end);
        // Each slice has to begin where the one before ended. With the last one ending at the
        // count, checked after the loop, no project is left out or done twice.
        EXPECT_EQ(first, next);
        smallest = std::min(smallest, end - first);
        largest = std::max(largest, end - first);
        next = end;
      }
      EXPECT_EQ(next, count);
      // The rest of the division is spread out: seven projects in three shards may give sizes of
      // 2, 2 and 3, but not 2, 1 and 4.
      EXPECT_LE(largest - smallest, 1);
    }
  }
}

TEST(RunJournal, AJournalReadsBackWithALineCutShortLeftOut) {
  TScratchFolder scratch("journal");
  // The second of three slices of ten holds the projects numbered 4, 5 and 6, which is why the
  // lines below use these numbers.
  TKPJ5JournalHeader header = Header(10, {2, 3});
  // The tab separates a line's fields, and '|' and '%' belong to the escaping (a slice is written
  // as 0%7C4), so the folder only reads back if it is escaped. The record's path below does the
  // same with a line break.
  header.ProjectFolder = "/p/工程\t目录|%/";
  header.ListingDigest = ListingDigest({"a.KPJ5", "b/c.WNX2"});
  header.MigrationsDigest = Text(64, 'a');
  header.PasswordsFingerprint = Text(64, 'b');
  header.Start = "2024-05-01T09:30:00+08:00";
  TKPJ5ProjectRecord record = Record("b/第\n四.KPJ5", TKPJ5Outcome::OpeningError);
  record.Message = "打不开|%";
  record.Seconds = 0.25;
  // A file hashed, one over the hash limit (size and time only), one that could not be read.
  const TKPJ5FileFingerprint hashed =
      File(1234, "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef");
  // 2^40 bytes do not fit in 32 bits, and the time below lies before 1970: both have to survive as
  // signed 64-bit values.
  TKPJ5FileFingerprint large = File(std::int64_t(1) << 40);
  large.ModifiedSeconds = -5;
  const Text whole = JournalHeaderLine(header) + JournalStartLine(4, record.Path, hashed) +
                     JournalEndLine(4, record) + JournalStartLine(5, "e.KPJ5", large) +
                     JournalStartLine(6, "f.KPJ5", TKPJ5FileFingerprint());
  // The first 30 bytes of an end line, with no line break, as a kill in the middle of a write
  // leaves it.
  const Text cut = JournalEndLine(5, record).substr(0, 30);
  WriteFileBytes(scratch / "j", whole + cut);

  const TKPJ5Journal journal = ReadRunJournal(scratch / "j");
  EXPECT_EQ(journal.Format, "kpj5-journal=2");
  EXPECT_EQ(journal.Header.ProjectFolder, header.ProjectFolder);
  EXPECT_EQ(journal.Header.ListingDigest, header.ListingDigest);
  EXPECT_EQ(journal.Header.MigrationsDigest, header.MigrationsDigest);
  EXPECT_EQ(journal.Header.PasswordsFingerprint, header.PasswordsFingerprint);
  EXPECT_EQ(journal.Header.Shard, header.Shard);
  EXPECT_EQ(journal.Header.First, 3);
  EXPECT_EQ(journal.Header.End, 6);
  EXPECT_EQ(journal.Header.Start, header.Start);
  ASSERT_EQ(journal.Started.size(), 3u);
  EXPECT_EQ(journal.Started.at(4).Path, record.Path);
  EXPECT_EQ(journal.Started.at(4).File, hashed);
  EXPECT_EQ(journal.Started.at(5).Path, "e.KPJ5");
  EXPECT_EQ(journal.Started.at(5).File, large);
  // A file that could not be read still has its start line, so the project counts as taken up,
  // with nothing known of its file.
  EXPECT_FALSE(journal.Started.at(6).File.Known);
  // Project 5 has only the cut end line, and project 6 none, so project 4 alone is finished.
  ASSERT_EQ(journal.Finished.size(), 1u);
  EXPECT_EQ(journal.Finished.at(4).Record, record);
  // JournalEndLine is given no fingerprint, so the one of a finished project has to come from its
  // start line.
  EXPECT_EQ(journal.Finished.at(4).File, hashed);
  // The cut tail is simply left out. It is not counted among the damaged lines, since an
  // interrupted run is expected to leave one.
  EXPECT_TRUE(journal.Untrusted.empty());
  EXPECT_FALSE(journal.RunFinished);
  // The length up to the last line break, without the cut tail.
  EXPECT_EQ(journal.CompleteBytes, static_cast<std::int64_t>(whole.size()));

  WriteFileBytes(scratch / "j", whole + JournalFinishedLine("2024-05-01T10:00:00+08:00", 1.5));
  const TKPJ5Journal finished = ReadRunJournal(scratch / "j");
  EXPECT_TRUE(finished.RunFinished);
  EXPECT_EQ(finished.End, "2024-05-01T10:00:00+08:00");
  EXPECT_EQ(finished.Seconds, 1.5);

  // Every line ends in its CRC-32, as zlib's crc32 gives it.
  for (const Text& line : Lines(whole)) {
    // The checksum is the last field, so the last tab of the line is where it begins. It covers
    // the bytes before that tab, not the tab itself.
    const size_t tab = line.rfind('\t');
    ASSERT_NE(tab, Text::npos);
    EXPECT_EQ(line.substr(tab), Format("\tcrc=%08x\n", CRC32(std::string_view(line).substr(0, tab)))) << line;
  }
  // cbf43926 is the well-known check value of CRC-32 for these nine digits, so this holds without
  // the CRC32 function the loop above relies on.
  EXPECT_EQ(SealJournalLine("123456789"), "123456789\tcrc=cbf43926\n");

  // Only the first line cut short: no journal to go on from.
  WriteFileBytes(scratch / "j", JournalHeaderLine(header).substr(0, 40));
  // Forty bytes of the first line hold no line break, so there is no complete first line.
  EXPECT_FALSE(HasRunJournal(scratch / "j"));
  // Lists that differ in order or in how they split into paths differ in digest.
  EXPECT_NE(ListingDigest({"a", "b"}), ListingDigest({"b", "a"}));
  EXPECT_NE(ListingDigest({"ab"}), ListingDigest({"a", "b"}));
}

TEST(RunJournal, AFirstLineThatIsNoJournalIsRefusedNamingIt) {
  TScratchFolder scratch("journal");
  const Text first = JournalHeaderLine(Header(4));
  // The first line without its checksum, so that a case can change a field and seal it again. A
  // resealed line passes the checksum and has to be refused for its content; one that is not
  // resealed is refused for the checksum.
  const Text content = first.substr(0, first.rfind('\t'));
  // The record line has no checksum either, yet its message speaks of the kind of line, so the
  // kind is judged first. Four projects in one shard give the slice 0|4, which a case turns into
  // 0|3. The last 9 bytes of a sealed line are 8 hex digits and the line break, which the wrong
  // checksum replaces.
  const struct {
    const char* What;
    Text Bytes;
    const char* Message;
  } cases[] = {
      {"a record", "kpj5-record=1\tpath=a\n", "第1行）：第一行不是运行日志的开头"},
      {"no count, no shard", SealJournalLine("kpj5-journal=2\tprojects=/p/"), "第1行）：第一行缺少工程目录"},
      {"a slice the count does not give",
       SealJournalLine(StringReplaceAll(content, "slice=0%7C4", "slice=0%7C3")),
       "第1行）：分片的范围与工程数不符"},
      {"no fingerprints", SealJournalLine(StringReplaceAll(content, "\tmigrations=none\tpasswords=none", "")),
       "第1行）：第一行缺少迁移脚本"},
      {"a flipped byte", FlipByte(first, first.find("listed=") + 7), "第1行）：第一行未通过校验"},
      {"a wrong checksum", StringReplaceAll(first, first.substr(first.size() - 9), "00000000\n"),
       "第1行）：第一行未通过校验"},
      {"no checksum", content + "\n", "第1行）：第一行未通过校验"},
      {"a header cut at a field boundary", first.substr(0, first.find("\tshard=")) + "\n",
       "第1行）：第一行未通过校验"},
      {"nothing complete", "kpj5-journal=2\ttool=", "没有完整的第一行"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    WriteFileBytes(scratch / "j", c.Bytes);
    try {
      ReadRunJournal(scratch / "j");
      // Reached only when nothing was thrown. An exception of another type is not caught here and
      // fails the test by itself.
      ADD_FAILURE() << "read as a journal";
    } catch (const EKPJ5RunRefused& error) {
      EXPECT_NE(error.Message().find(c.Message), Text::npos) << error.Message();
      EXPECT_NE(error.Message().find(scratch / "j"), Text::npos) << error.Message();
      EXPECT_EQ(error.Kind(), TErrorKind::Damaged) << "a journal that does not read";
    }
  }
}

// A line that fails its checksum or does not read is not trusted, and neither is an end line
// without its start: the project is not finished (a resumed run does it again); a finished line
// not trusted, or followed by a start, is no finished run.
TEST(RunJournal, DamagedLinesAreNotTrusted) {
  TScratchFolder scratch("journal");
  const TKPJ5FileFingerprint file =
      File(100, "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff");
  // A record with totals, a dictionary and a report, so that its end line has fields to be cut at,
  // between and inside. The difference is consistent: 1000000 - 861522.26 = 138477.74.
  TKPJ5ProjectRecord abnormal = Record("b.KPJ5", TKPJ5Outcome::Abnormal);
  abnormal.HasTotals = true;
  abnormal.OldTotal = 1000000;
  abnormal.NewTotal = 861522.26;
  abnormal.Difference = 138477.74;
  abnormal.Dictionaries = {{"", "Dict", 3}};
  abnormal.Report = "b/b_升级报告.txt";
  const std::vector<Text> good = {
      JournalHeaderLine(Header(3)),
      JournalStartLine(1, "a.KPJ5", file),
      JournalEndLine(1, Record("a.KPJ5", TKPJ5Outcome::Equal)),
      JournalStartLine(2, "b.KPJ5", file),
      JournalEndLine(2, abnormal),
      JournalStartLine(3, "c.KPJ5", file),
      JournalEndLine(3, Record("c.KPJ5", TKPJ5Outcome::Equal)),
      JournalFinishedLine("2024-05-01T10:00:00+08:00", 2),
  };
  const Text& end2 = good[4];
  // Drops the rest of the line, the checksum with it, and puts the line break back. What is left
  // can read as a complete line: cut before ".74", the number ends as a valid 138477, so only the
  // missing checksum gives it away.
  const auto cutBefore = [&](const char* field) { return end2.substr(0, end2.find(field)) + "\n"; };
  // Replaces the old checksum by one that fits the changed line, so that the checks of index, path
  // and record are tested and not the checksum.
  const auto sealed = [](const Text& line) { return SealJournalLine(line.substr(0, line.rfind('\t'))); };
  // This helper and the two below work on a copy of the intact lines, so no case sees the damage
  // of another.
  const auto with = [&](size_t at, const Text& line) {
    std::vector<Text> lines = good;
    lines[at] = line;
    return lines;
  };
  const auto without = [&](size_t at) {
    std::vector<Text> lines = good;
    lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(at));
    return lines;
  };
  const auto inserted = [&](size_t at, const Text& line) {
    std::vector<Text> lines = good;
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at), line);
    return lines;
  };
  const struct {
    const char* What;
    std::vector<Text> Lines;
    // The numbers of the projects still finished. A start after the end of its project takes it up
    // again: a second start of project 2 at the end leaves 1 and 3.
    std::vector<int> Finished;
    std::vector<int> Untrusted;  // line numbers
    // True only when a trusted finished line is the last word. Without its line break that line is
    // a cut tail, so the run is not finished although no line is listed as untrusted.
    bool RunFinished;
  } cases[] = {
      {"intact", good, {1, 2, 3}, {}, true},
      {"an end cut at a field boundary, its line break kept",
       with(4, cutBefore("\tdictionary=")),
       {1, 3},
       {5},
       true},
      {"an end cut inside a number", with(4, cutBefore(".74\t")), {1, 3}, {5}, true},
      {"an end cut inside report=", with(4, cutBefore("_升级报告")), {1, 3}, {5}, true},
      {"an end without its start", without(3), {1, 3}, {4}, true},
      {"an end before its start",
       [&] {
         std::vector<Text> lines = good;
         std::swap(lines[3], lines[4]);
         return lines;
       }(),
       {1, 3},
       {4},
       true},
      {"a flipped byte", with(6, FlipByte(good[6], good[6].find("path=") + 5)), {1, 2}, {7}, true},
      {"a forged record with a wrong checksum",
       with(4, StringReplaceAll(end2, "outcome=abnormal", "outcome=equal")),
       {1, 3},
       {5},
       true},
      {"a forged checksum for an index outside the slice",
       inserted(7, sealed(StringReplaceAll(good[6], "end\t3", "end\t4"))),
       {1, 2, 3},
       {8},
       true},
      {"an end whose path is not its start's",
       with(4, sealed(StringReplaceAll(end2, "path=b.KPJ5", "path=c.KPJ5"))),
       {1, 3},
       {5},
       true},
      {"a record that does not read, sealed",
       with(4, SealJournalLine("end\t2\tkpj5-record=1\tpath=b.KPJ5")),
       {1, 3},
       {5},
       true},
      {"a start that fails", with(5, FlipByte(good[5], 8)), {1, 2}, {6, 7}, true},
      {"a start whose fingerprint does not read",
       with(5, SealJournalLine("start\t3\tc.KPJ5\tsize=x\tmtime=1.000000000")),
       {1, 2},
       {6, 7},
       true},
      {"a line of no kind", with(5, SealJournalLine("begin\t3\tc.KPJ5")), {1, 2}, {6, 7}, true},
      {"an escape cut short", with(5, SealJournalLine("start\t3\tc.KPJ%4")), {1, 2}, {6, 7}, true},
      {"a blank line", inserted(3, "\n"), {1, 2, 3}, {4}, true},
      {"a finished line that fails", with(7, FlipByte(good[7], 3)), {1, 2, 3}, {8}, false},
      {"a start after the finished line",
       inserted(8, JournalStartLine(2, "b.KPJ5", file)),
       {1, 3},
       {},
       false},
      {"the last line without its line break",
       with(7, good[7].substr(0, good[7].size() - 1)),
       {1, 2, 3},
       {},
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    WriteFileBytes(scratch / "j", Joined(c.Lines));
    const TKPJ5Journal journal = ReadRunJournal(scratch / "j");
    std::vector<int> finished;
    for (const auto& [index, project] : journal.Finished) {
      finished.push_back(index);
      // Every start line carries the same fingerprint, so each finished project must show it,
      // whichever lines were damaged.
      EXPECT_EQ(project.File, file);
    }
    EXPECT_EQ(finished, c.Finished);
    EXPECT_EQ(journal.Untrusted, c.Untrusted);
    EXPECT_EQ(journal.RunFinished, c.RunFinished);
    // Wherever project 2 still counts as finished, its record has to be whole; a shortened or
    // altered one must not pass for it.
    if (journal.Finished.count(2)) {
      EXPECT_EQ(journal.Finished.at(2).Record, abnormal);
    }
  }
}

TEST(RunJournal, ProjectFilesAreFingerprintedByBytesUpToTheLimitAndBySizeAndTimeAbove) {
  TScratchFolder scratch("journal");
  const Text path = scratch / "p.KPJ5";
  WriteFileBytes(path, "project bytes");
  // Sets the time explicitly, so that the comparisons below depend neither on the clock nor on how
  // fast the test runs.
  const auto setTime = [&](long seconds) {
    const struct utimbuf times = {seconds, seconds};
    ASSERT_EQ(::utime(path.c_str(), &times), 0);
  };
  setTime(1700000000);
  // "project bytes" is 13 bytes long, so a limit of 13 still hashes it and the limit of 12 further
  // down does not: the limit itself is included.
  const TKPJ5FileFingerprint hashed = ProjectFileFingerprint(path, 13);
  ASSERT_TRUE(hashed.Known);
  EXPECT_EQ(hashed.Size, 13);
  EXPECT_EQ(hashed.ModifiedSeconds, 1700000000);
  EXPECT_EQ(hashed.SHA256, OpenSSLHex("openssl dgst -sha256 -r " + ShellQuote(path)));
  const TKPJ5FileFingerprint timed = ProjectFileFingerprint(path, 12);
  ASSERT_TRUE(timed.Known);
  EXPECT_EQ(timed.SHA256, "");
  EXPECT_EQ(ProjectFileChange(hashed, hashed), "");

  // The same bytes at another time: the same file when hashed; changed in place under the same
  // size and time: another file when hashed.
  setTime(1700000100);
  EXPECT_EQ(ProjectFileChange(hashed, ProjectFileFingerprint(path, 13)), "");
  EXPECT_NE(ProjectFileChange(timed, ProjectFileFingerprint(path, 12)).find("修改时间"), Text::npos);
  // The same 13 bytes in length, and the next line puts the first time back, so size and time
  // match both earlier fingerprints and only the hash can tell the difference.
  WriteFileBytes(path, "PROJECT bytes");
  setTime(1700000000);
  EXPECT_NE(ProjectFileChange(hashed, ProjectFileFingerprint(path, 13)).find("内容不同"), Text::npos);
  EXPECT_EQ(ProjectFileChange(timed, ProjectFileFingerprint(path, 12)), "")
      << "above the limit, bytes are not read";
  // One byte more, so the size already differs and the message names both sizes.
  WriteFileBytes(path, "project bytes!");
  EXPECT_NE(ProjectFileChange(hashed, ProjectFileFingerprint(path, 13)).find("大小由 13 字节变为 14 字节"),
            Text::npos);

  // A file that cannot be read is vouched for by nothing.
  EXPECT_FALSE(ProjectFileFingerprint(scratch / "missing.KPJ5").Known);
  // A folder is no project file, although it exists.
  EXPECT_FALSE(ProjectFileFingerprint(scratch.Path()).Known);
  {
    TFailNthOperation fail(1, {TFaultOp::Read});
    EXPECT_FALSE(ProjectFileFingerprint(path).Known);
    // Makes sure that the unknown fingerprint came from the injected read error and not from
    // something else.
    EXPECT_TRUE(fail.Fired());
  }
  // The injected fault ends with the scope above, and the same file can be fingerprinted again.
  EXPECT_TRUE(ProjectFileFingerprint(path).Known);
}

// The digest of the migration scripts is sha256sum's list of them, hashed; the password file's
// fingerprint is openssl's HMAC-SHA256 under a key derived from the build's password key.
TEST(RunJournal, FingerprintsOfTheSetupAreThePeersDigests) {
  TScratchFolder scratch("journal");
  const Text folder = scratch / "migrations/";
  WriteFileBytes(folder + "unit/0002.sql", "ALTER TABLE a ADD COLUMN b;\n");
  // The same file name as in unit/, so names without their folder would not tell the two apart.
  // The empty script below has to count, and README must not.
  WriteFileBytes(folder + "bid/0002.sql", "--@ requires X\nUPDATE x SET y = 1;\n");
  WriteFileBytes(folder + "bid/0003.sql", "");
  WriteFileBytes(folder + "bid/README", "not a script");
  // Run inside the folder, so that the listed names are relative to it and the scratch path does
  // not enter the hash. LC_ALL=C sorts by bytes whatever the machine's locale: bid/0002.sql,
  // bid/0003.sql, unit/0002.sql.
  const Text expected =
      OpenSSLHex("cd " + ShellQuote(folder) +
                 " && find . -name '*.sql' | sed 's|^\\./||' | LC_ALL=C sort | xargs sha256sum"
                 " | openssl dgst -sha256 -r");
  EXPECT_EQ(MigrationsDigest(folder), expected);
  EXPECT_EQ(MigrationsDigest(ExcludeTrailingPathDelimiter(folder)), expected);
  EXPECT_EQ(MigrationsDigest(""), "none");
  WriteFileBytes(folder + "bid/0003.sql", " ");
  EXPECT_NE(MigrationsDigest(folder), expected) << "a script's bytes";
  // Put back first, so that the move below is the only difference: the same bytes under another
  // name have to give another digest.
  WriteFileBytes(folder + "bid/0003.sql", "");
  ASSERT_TRUE(RenameFile(folder + "bid/0003.sql", folder + "unit/0003.sql"));
  EXPECT_NE(MigrationsDigest(folder), expected) << "a script's place";
  {
    TFailNthOperation fail(1, {TFaultOp::Read});
    // A script that cannot be read raises an error; a digest without it would pass for that of
    // another set of scripts.
    EXPECT_THROW(MigrationsDigest(folder), EInOutError);
  }

  TKPJ5PasswordFile passwords;
  passwords.Parse("# comment\n*\tdemo1234\n", scratch / "passwords");
  TKPJ5JournalHeader header = Header(3);
  header.ProjectFolder = scratch / "projects/";
  WriteFileBytes(scratch / "content", "# comment\n*\tdemo1234\n");
  // The label's name has 18 characters, and the length of 19 takes in its closing zero byte. A
  // second zero byte separates the folder from the listing digest, so the two cannot run into each
  // other.
  WriteFileBytes(scratch / "label", Text("kpj5-password-file", 19) + header.ProjectFolder + Text(1, '\0') +
                                        header.ListingDigest);
  const TTripleDESKey& key = TKPJ5EncryptUtils::PasswordKey();
  Text keyHex;
  for (const std::uint8_t byte : key) keyHex += Format("%02x", static_cast<unsigned>(byte));
  // Two steps: the label hashed under the password key gives the derived key, and the file's
  // content hashed under that gives the fingerprint. The label goes through a file because its
  // zero bytes could not stand in a command line.
  const Text derived = OpenSSLHex("openssl dgst -sha256 -r -mac HMAC -macopt hexkey:" + keyHex + " " +
                                  ShellQuote(scratch / "label"));
  const Text fingerprint = PasswordsFingerprint(&passwords, header);
  EXPECT_EQ(fingerprint, OpenSSLHex("openssl dgst -sha256 -r -mac HMAC -macopt hexkey:" + derived + " " +
                                    ShellQuote(scratch / "content")));
  EXPECT_EQ(fingerprint.find("demo1234"), Text::npos);
  EXPECT_NE(fingerprint, OpenSSLHex("openssl dgst -sha256 -r " + ShellQuote(scratch / "content")))
      << "no unkeyed hash of the passwords";
  EXPECT_EQ(PasswordsFingerprint(nullptr, header), "none");
  // The same content elsewhere, in another shard of the run: the same; another run: another.
  TKPJ5PasswordFile copy;
  copy.Parse("# comment\n*\tdemo1234\n", "/elsewhere/passwords");
  TKPJ5JournalHeader shard = header;
  // The label holds only the folder and the listing digest, so neither the shard nor the password
  // file's path changes the fingerprint. Another listing digest changes the derived key and with
  // it the result.
  shard.Shard = {2, 3};
  EXPECT_EQ(PasswordsFingerprint(&copy, shard), fingerprint);
  shard.ListingDigest = ListingDigest({"b.KPJ5"});
  EXPECT_NE(PasswordsFingerprint(&copy, shard), fingerprint);
}

TEST(RunJournal, AJournalOfTheEarlierFormatIsForeign) {
  TScratchFolder scratch("journal");
  const Text reports = scratch / "reports/";
  const Text journal = reports + "升级报告/" + RunJournalName;
  // Its lines have no checksums, and its format is named 1. Reading it raises no error but gives
  // the format back, so that the caller can name both formats in its refusal.
  const Text earlier =
      "kpj5-journal=1\ttool=1.0.0\thost=1.0.0\tprojects=/p/\tlisted=1\tdigest=0\tboot=\tshard=1/"
      "1\tslice=0%7C1\t"
      "start=\nstart\t1\ta.KPJ5\nend\t1\tkpj5-record=1\tpath=a.KPJ5\tkind=1\toutcome=equal\tseconds=0\n";
  WriteFileBytes(journal, earlier);
  const TKPJ5Journal read = ReadRunJournal(journal);
  EXPECT_EQ(read.Format, "kpj5-journal=1");
  EXPECT_TRUE(read.Finished.empty()) << "nothing of another format is read";
  // The refusal comes from the constructor, before any plan is asked for, and the file stays as it
  // was, byte for byte.
  const Text error =
      ErrorOf([&] { TKPJ5RunJournal resumed(JournalOf(reports, TKPJ5Shard(), true, nullptr, nullptr)); });
  EXPECT_NE(error.find("不属于这次运行：日志格式不同（日志中为[kpj5-journal=1]，这次为[kpj5-journal=2]）"),
            Text::npos)
      << error;
  EXPECT_EQ(ReadFileBytes(journal), earlier);
  // A run that does not resume has no need of the old journal, so its format is no obstacle.
  EXPECT_EQ(
      ErrorOf([&] { TKPJ5RunJournal fresh(JournalOf(reports, TKPJ5Shard(), false, nullptr, nullptr)); }), "");
}

// The journal is written from the observer's events alone, whatever order a run's processes
// finish in, and a resumed run's plan takes the finished projects from it; the events go on to
// the next observer.
TEST(RunJournal, EventsInAnyOrderAreJournaledAndResumedFrom) {
  TScratchFolder scratch("journal");
  const Text projects = scratch / "projects/";
  const Text reports = scratch / "reports/";
  ForceDirectories(reports + "升级报告");
  TTextList files;
  for (const char* name : {"a.KPJ5", "b.KPJ5", "c/d.WNX2", "e.KPJ5"}) {
    files.Add(projects + name);
    // Each file holds its own name, so the fingerprints differ and a mix-up between projects would
    // show.
    WriteFileBytes(projects + name, name);
  }
  TRecorder next;
  {
    TKPJ5RunJournal journal(JournalOf(reports, TKPJ5Shard{2, 2}, false, &next, nullptr));
    EXPECT_FALSE(journal.Resuming());
    const auto plan = journal.Plan(files, projects);
    ASSERT_EQ(plan.size(), 2u);  // the second of two slices of four
    EXPECT_EQ(plan[0].Index, 3);
    EXPECT_EQ(plan[0].Path, projects + "c/d.WNX2");
    EXPECT_EQ(plan[1].Index, 4);
    journal.RunStarted(2, 0);
    // The observer counts within the slice, 1 of 2, while the journal writes the number in the
    // whole list: c/d.WNX2 becomes 3 and e.KPJ5 becomes 4.
    journal.ProjectStarted(1, 2, "c/d.WNX2");
    journal.ProjectStarted(2, 2, "e.KPJ5");
    // The later project ends first, and the scope closes with c/d.WNX2 only started and no
    // RunFinished, which is how an interrupted run looks.
    journal.ProjectFinished(Record("e.KPJ5", TKPJ5Outcome::Equal));
  }
  EXPECT_EQ(next.Events, "run 2 0;start 1/2 c/d.WNX2;start 2/2 e.KPJ5;end e.KPJ5;");
  const TKPJ5Journal written = ReadRunJournal(reports + "升级报告/" + RunJournalName);
  EXPECT_EQ(written.Header.Shard, (TKPJ5Shard{2, 2}));
  ASSERT_EQ(written.Started.size(), 2u);
  EXPECT_EQ(written.Started.at(3).Path, "c/d.WNX2");
  EXPECT_EQ(written.Started.at(4).Path, "e.KPJ5");
  EXPECT_EQ(written.Started.at(4).File, ProjectFileFingerprint(projects + "e.KPJ5"));
  EXPECT_EQ(written.Started.at(4).File.SHA256,
            OpenSSLHex("openssl dgst -sha256 -r " + ShellQuote(projects + "e.KPJ5")));
  ASSERT_EQ(written.Finished.count(4), 1u);
  EXPECT_EQ(written.Finished.at(4).Record.Outcome, TKPJ5Outcome::Equal);

  // Resumed: the finished project comes with its record, the other is done again, and the
  // finished one's record is handed on but not written twice.
  next.Events.clear();
  {
    TKPJ5RunJournal journal(JournalOf(reports, TKPJ5Shard{2, 2}, true, &next, nullptr));
    EXPECT_TRUE(journal.Resuming());
    // An empty notice: the journal has no untrusted lines to tell of.
    EXPECT_EQ(journal.Notice(), "");
    const auto plan = journal.Plan(files, projects);
    ASSERT_EQ(plan.size(), 2u);
    EXPECT_FALSE(plan[0].Done);
    ASSERT_TRUE(plan[1].Done);
    EXPECT_EQ(plan[1].Done->Path, "e.KPJ5");
    // The record of a project already done goes to the next observer without a start. The journal
    // has its end line and must not get a second.
    journal.ProjectFinished(*plan[1].Done);
    journal.ProjectStarted(1, 1, "c/d.WNX2");
    journal.ProjectFinished(Record("c/d.WNX2", TKPJ5Outcome::OpeningError));
    journal.RunFinished(TKPJ5RunInfo());
  }
  EXPECT_EQ(next.Events, "end e.KPJ5;start 1/1 c/d.WNX2;end c/d.WNX2;finished;");
  const Text bytes = ReadFileBytes(reports + "升级报告/" + RunJournalName);
  // The first line, three starts (c/d.WNX2 twice), two ends (each once) and the last.
  EXPECT_EQ(std::count(bytes.begin(), bytes.end(), '\n'), 7);
  // The first and the last occurrence are the same, so the end of project 4 was not written again.
  EXPECT_EQ(bytes.find("end\t4\t"), bytes.rfind("end\t4\t"));
  const TKPJ5Journal resumed = ReadRunJournal(reports + "升级报告/" + RunJournalName);
  EXPECT_TRUE(resumed.RunFinished);
  EXPECT_EQ(resumed.Finished.size(), 2u);
  EXPECT_TRUE(resumed.Untrusted.empty());

  // Another shard of the same folder is not this journal's run.
  TKPJ5RunJournal other(JournalOf(reports, TKPJ5Shard{1, 2}, true, &next, nullptr));
  // The constructor accepts the journal, and the refusal comes from Plan, where the list and its
  // folder are given. Asked again below, it refuses again, so the error's kind can be checked.
  EXPECT_THROW(other.Plan(files, projects), EKPJ5RunRefused);
  EXPECT_EQ(RaisedBy([&] { other.Plan(files, projects); }).Kind, TErrorKind::Environment)
      << "a sound journal of another run: the run's setting does not fit";
}

// A resume whose migration scripts, password file or finished projects' files differ from the
// journal's is refused before anything is touched, naming what differs and never a password; a
// project not finished may change, and one whose end line is not trusted is done again.
TEST(RunJournal, AResumeOfAnotherSetupIsRefusedBeforeAnythingIsTouched) {
  TScratchFolder scratch("journal");
  const Text projects = scratch / "projects/";
  const Text reports = scratch / "reports/";
  const Text migrationsFolder = scratch / "migrations/";
  const Text journalFile = reports + "升级报告/" + RunJournalName;
  const Text report = reports + "升级报告/b.KPJ5/b.txt";
  // A variable of its own, since `resume` reads it by reference: a change can point it at another
  // folder and set it back.
  Text migrations = migrationsFolder;
  TTextList files;
  for (const char* name : {"a.KPJ5", "b.KPJ5", "c.KPJ5"}) {
    files.Add(projects + name);
    WriteFileBytes(projects + name, Text("bytes of ") + name);
  }
  WriteFileBytes(migrationsFolder + "unit/0002.sql", "ALTER TABLE a ADD COLUMN b;\n");
  ForceDirectories(reports + "升级报告");
  TKPJ5PasswordFile passwords, otherPasswords;
  passwords.Parse("*\tsecret-one\n", scratch / "passwords");
  // The same path as the first password file with other content, so only the content can make the
  // difference.
  otherPasswords.Parse("*\tsecret-two\n", scratch / "passwords");
  {
    // Two projects finished, the third taken up when the run was ended.
    TKPJ5RunJournal journal(JournalOf(reports, TKPJ5Shard(), false, nullptr, &passwords, migrations));
    // The journal learns the list and its folder only here, so Plan has to come before the events.
    journal.Plan(files, projects);
    for (const char* name : {"a.KPJ5", "b.KPJ5"}) {
      // Both projects are announced as number 1, yet b.KPJ5 is journaled as 2, as the search for
      // its end line below shows: the journal goes by the path.
      journal.ProjectStarted(1, 3, name);
      journal.ProjectFinished(Record(name, TKPJ5Outcome::Equal));
    }
    journal.ProjectStarted(3, 3, "c.KPJ5");
  }
  WriteFileBytes(report, "b's report");
  // The journal as the run left it, against which each refused resume is compared.
  const Text written = ReadFileBytes(journalFile);
  // The third project changes: it was not finished.
  WriteFileBytes(projects + "c.KPJ5", "new bytes of c.KPJ5");

  // One character for each project of the plan, '+' for one taken over as finished and '-' for one
  // to be done. The journal object gets no events, so asking for the plan is all that happens.
  const auto resume = [&](const TKPJ5PasswordFile* with) {
    TKPJ5RunJournal journal(JournalOf(reports, TKPJ5Shard(), true, nullptr, with, migrations));
    const auto plan = journal.Plan(files, projects);
    Text done;
    for (const auto& project : plan) done += project.Done ? "+" : "-";
    return done;
  };
  struct TChange {
    const char* What;
    // Undo has to bring back the setup that Make changed, since the cases run one after the other
    // on the same folders and each must differ in one thing only.
    std::function<void()> Make, Undo;
    const TKPJ5PasswordFile* Passwords;
    const char* Message;
  };
  const Text b = projects + "b.KPJ5";
  const TChange changes[] = {
      {"another migrations folder", [&] { migrations = scratch / "other/"; },
       [&] { migrations = migrationsFolder; }, &passwords, "迁移脚本不同"},
      {"a script changed",
       [&] { WriteFileBytes(migrationsFolder + "unit/0002.sql", "ALTER TABLE a ADD COLUMN c;\n"); },
       [&] { WriteFileBytes(migrationsFolder + "unit/0002.sql", "ALTER TABLE a ADD COLUMN b;\n"); },
       &passwords, "迁移脚本不同"},
      {"a script added", [&] { WriteFileBytes(migrationsFolder + "unit/0003.sql", ""); },
       [&] { DeleteFile(migrationsFolder + "unit/0003.sql"); }, &passwords, "迁移脚本不同"},
      {"another password file content", [] {}, [] {}, &otherPasswords, "密码文件不同"},
      {"the password file dropped", [] {}, [] {}, nullptr, "密码文件不同（日志中为[内容指纹 "},
      {"a project changed in place under its name, size and time",
       [&] {
         TFileStatus status;
         ASSERT_EQ(CurrentEnv().Stat(b, true, status), 0);
         WriteFileBytes(b, "BYTES of b.KPJ5");
         // The times are put back to the nanosecond. The size is the same as well, so the resume
         // can find the change only by hashing the bytes.
         const struct timespec times[2] = {{status.ModifiedSeconds, status.ModifiedNanoseconds},
                                           {status.ModifiedSeconds, status.ModifiedNanoseconds}};
         ASSERT_EQ(::utimensat(AT_FDCWD, b.c_str(), times, 0), 0);
       },
       [&] { WriteFileBytes(b, "bytes of b.KPJ5"); }, &passwords, "工程["},
      {"a project grown", [&] { WriteFileBytes(b, "bytes of b.KPJ5 and more"); },
       [&] { WriteFileBytes(b, "bytes of b.KPJ5"); }, &passwords, "大小由 15 字节变为 24 字节"},
  };
  for (const auto& change : changes) {
    SCOPED_TRACE(change.What);
    change.Make();
    const Text error = ErrorOf([&] { resume(change.Passwords); });
    EXPECT_NE(error.find("不属于这次运行"), Text::npos) << error;
    EXPECT_NE(error.find(change.Message), Text::npos) << error;
    // Both passwords begin with "secret-", so one search covers the journal's and this run's.
    EXPECT_EQ(error.find("secret-"), Text::npos) << "no password in a refusal";
    EXPECT_EQ(ReadFileBytes(journalFile), written) << "nothing touched";
    EXPECT_EQ(ReadFileBytes(report), "b's report");
    // Rewriting b.KPJ5 gives it a new time, which does not matter to the next case: the file was
    // hashed, and its bytes are the old ones again.
    change.Undo();
  }
  EXPECT_NE(ErrorOf([&] { resume(&otherPasswords); }).find(scratch / "passwords"), Text::npos)
      << "the refusal names the password file";
  EXPECT_NE(ErrorOf([&] { resume(nullptr); }).find("这次为[无密码文件]"), Text::npos);

  // The setup as it was, the same bytes at another time: the finished projects stand.
  const struct utimbuf later = {1800000000, 1800000000};
  ASSERT_EQ(::utime(b.c_str(), &later), 0);
  // a.KPJ5 and b.KPJ5 are taken over; c.KPJ5 has other bytes than when it was started, but it was
  // not finished and is done again without a refusal.
  EXPECT_EQ(resume(&passwords), "++-");
  EXPECT_EQ(ReadFileBytes(report), "b's report");

  // An end line that fails its checksum: its project is done again, and the console is told.
  Text damaged = ReadFileBytes(journalFile);
  // Searching on from here reaches the outcome of b.KPJ5; the first "outcome=" of the file belongs
  // to a.KPJ5.
  const size_t end = damaged.find("end\t2\t");
  ASSERT_NE(end, Text::npos);
  // Changes the case of one letter, "equal" to "Equal", without resealing the line, so its
  // checksum no longer fits.
  damaged[damaged.find("outcome=", end) + 8] ^= 0x20;
  WriteFileBytes(journalFile, damaged);
  TKPJ5RunJournal journal(JournalOf(reports, TKPJ5Shard(), true, nullptr, &passwords, migrations));
  EXPECT_NE(journal.Notice().find("1 行不可信（第5行"), Text::npos) << journal.Notice();
  const auto plan = journal.Plan(files, projects);
  // Damage to one line costs only its own project; a.KPJ5 stands.
  EXPECT_TRUE(plan[0].Done);
  EXPECT_FALSE(plan[1].Done);
  EXPECT_FALSE(FileExists(report)) << "the partial output of a project done again goes";
}
