// Dates, INI files, interfaces, texts, the application object and the class registry.
#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <new>
#include <stdexcept>

#include "Platform/Application.h"
#include "Platform/ClassRegistry.h"
#include "Platform/DateTime.h"
#include "Platform/Exceptions.h"
#include "Platform/FileSystem.h"
#include "Platform/IniFile.h"
#include "Platform/Interfaces.h"
#include "Platform/Process.h"
#include "Platform/SecretText.h"
#include "Platform/Streams.h"
#include "support/TestSupport.h"

// Both halves of the DOS value are rebuilt here from plain shifts, so the test doesn't lean on the
// conversion it checks.
TEST(DateTime, DosRoundTripAndLimits) {
  const TDateTime t = EncodeDateTime({2024, 2, 29, 13, 45, 31, 0});
  const std::uint32_t dos = DateTimeToDosDateTime(t);
  // The high word packs the years since 1980, the month and the day: 44 << 9 | 2 << 5 | 29 is
  // 22621, or 0x585D.
  EXPECT_EQ(dos >> 16, static_cast<std::uint32_t>((2024 - 1980) << 9 | 2 << 5 | 29));
  // The low word has five bits for the seconds and counts them in twos, so 31 is stored as 15 and
  // comes back as 30 below.
  EXPECT_EQ(dos & 0xFFFF, static_cast<std::uint32_t>(13 << 11 | 45 << 5 | 15));
  const TDateTimeParts back = DecodeDateTime(DosDateTimeToDateTime(dos));
  EXPECT_EQ(back.Second, 30);
  EXPECT_EQ(back.Day, 29);
  // A date before 1980 has no DOS form and is raised to the earliest one: year 0, month 1, day 1
  // give 1 << 5 | 1 = 0x21, with midnight in the low word.
  EXPECT_EQ(DateTimeToDosDateTime(EncodeDateTime({1970, 1, 1, 0, 0, 0, 0})), 0x00210000u);
  // Zero holds month 0 and day 0, which no calendar has; it must still decode to a valid date, the
  // first of January 1980.
  const TDateTimeParts zero = DecodeDateTime(DosDateTimeToDateTime(0));
  EXPECT_EQ(zero.Year, 1980);
  EXPECT_EQ(zero.Month, 1);
  EXPECT_EQ(zero.Day, 1);
  // Day zero is 30 December 1899 and the fraction is the part of the day gone by, so noon of that
  // day is 0.5.
  EXPECT_DOUBLE_EQ(EncodeDateTime({1899, 12, 30, 12, 0, 0, 0}), 0.5);
  const std::time_t now = std::time(nullptr);
  // Most seconds are no exact binary fraction of a day, so the way back has to round to the
  // nearest second; cutting off could lose one.
  EXPECT_EQ(DateTimeToUnix(UnixToDateTime(now)), now);
}

TEST(IniFile, PrivateProfileSemantics) {
  TScratchFolder dir;
  // One section holds the awkward cases together: a comment before it, blanks around key and
  // value, a key given twice, a quoted value and an empty one.
  WriteFileBytes(dir / "a.ini",
                 "; comment\r\n[PathConfig]\r\n  LogPath =   /tmp/log;x  \r\nlogpath=second\r\n"
                 "UpdateFilePath=\"/quoted path\"\r\nEmpty=\r\n");
  TIniFile ini(dir / "a.ini");
  // Of two equal keys the first wins, though they differ in case. The blanks around the value go,
  // while a semicolon inside it is kept and starts no comment.
  EXPECT_EQ(ini.ReadString("PathConfig", "LogPath", "d"), "/tmp/log;x");
  // Section and key are found in any case, and the pair of quotes around the value is taken off.
  EXPECT_EQ(ini.ReadString("pathconfig", "UPDATEFILEPATH", "d"), "/quoted path");
  // A key that is there with nothing after it yields the empty text; the default is for a missing
  // key only.
  EXPECT_EQ(ini.ReadString("PathConfig", "Empty", "d"), "");
  EXPECT_EQ(ini.ReadString("PathConfig", "Missing", "d"), "d");
  // A file that doesn't exist reads as one without keys, so the caller's default comes back.
  TIniFile none(dir / "none.ini");
  EXPECT_EQ(none.ReadString("PathConfig", "LogPath", ""), "");
}

TEST(IniFile, LinesOfAnyLength) {
  TScratchFolder dir;
  // A key hidden in a long comment must not become a line of its own, wherever a line
  // buffer of some size would cut it; and a long value is read whole.
  for (const size_t length : {200u, 65533u, 65536u, 70000u, 300000u}) {
    // With 65533 the comment has 65535 bytes before the hidden key, just what a buffer of 65536
    // holds beside its NUL. The wrong key stands before the right one, and as the first of equal
    // keys wins, a cut there would show as "/wrong".
    const Text comment = "; " + Text(length, 'x') + "LogPath=/wrong\r\n";
    const Text value(length, 'v');
    WriteFileBytes(dir / "a.ini", "[PathConfig]\r\n" + comment + "LogPath=/right\r\nLong=" + value + "\r\n");
    TIniFile ini(dir / "a.ini");
    EXPECT_EQ(ini.ReadString("PathConfig", "LogPath", ""), "/right") << length;
    EXPECT_EQ(ini.ReadString("PathConfig", "Long", ""), value) << length;
  }
  // A NUL byte ends what is read of its line only.
  WriteFileBytes(dir / "b.ini", Text("[S]\nA=1\0B=2\nC=3\n", 17));
  // The length of 17 had to be given, since a text made from the literal alone would stop at the
  // NUL inside it. It counts 16 characters and the literal's closing NUL.
  TIniFile ini(dir / "b.ini");
  EXPECT_EQ(ini.ReadString("S", "A", ""), "1");
  // B stands behind the NUL on the line of A and is dropped with the rest of that line; C has a
  // line of its own and is found.
  EXPECT_EQ(ini.ReadString("S", "B", "none"), "none");
  EXPECT_EQ(ini.ReadString("S", "C", ""), "3");
}

TEST(IniFile, AFileThatCannotBeReadIsAnErrorNotAnEmptyFile) {
  TScratchFolder dir;
  WriteFileBytes(dir / "a.ini", "[PathConfig]\r\nLogPath=/x\r\n");
  {
    // The file opens and its first read fails. Taking that for the end of the file would quietly
    // turn all settings into defaults.
    TFailNthOperation fail(1, {TFaultOp::Read});
    EXPECT_EQ(ErrorOf([&] { TIniFile ini(dir / "a.ini"); }),
              "读取文件“" + (dir / "a.ini") + "”失败。输入/输出错误");
  }
  {
    TFailNthOperation fail(1, {TFaultOp::OpenFile}, EACCES);
    EXPECT_EQ(ErrorOf([&] { TIniFile ini(dir / "a.ini"); }),
              "无法打开文件“" + (dir / "a.ini") + "”。权限不够");
  }
  // A folder in the file's place exists, so it must not pass for a missing file.
  ForceDirectories(dir / "folder.ini/");
  EXPECT_EQ(ErrorOf([&] { TIniFile ini(dir / "folder.ini"); }),
            "无法打开文件“" + (dir / "folder.ini") + "”。是一个目录");
  // Only absence is no error: nothing is thrown, and ErrorOf gives the empty text.
  EXPECT_EQ(ErrorOf([&] { TIniFile ini(dir / "missing.ini"); }), "");
}

namespace {
struct IAnimal : IInterface {
  using Base = IInterface;
  static constexpr TGUID IID = TGUID::Parse("{0C5D3108-B7B9-4FFE-A233-AA19E6A5FCD0}");
  virtual Text Name() = 0;
};
struct IDog : IAnimal {
  using Base = IAnimal;
  static constexpr TGUID IID = TGUID::Parse("{F96F15DA-C9CE-4466-B64F-06DE79642F30}");
  virtual Text Bark() = 0;
};
struct ICounter : IInterface {
  using Base = IInterface;
  static constexpr TGUID IID = TGUID::Parse("{5090E978-509E-43F6-8C97-32B9A49B6E3B}");
  virtual int Next() = 0;
};
// Counts the TDog objects alive, so that the test can see when the last reference destroys one. It
// has to be back at 0 at the end, or later checks start from a wrong count.
int gAlive = 0;
// Lists IDog and ICounter only. The test below also gets IAnimal and IInterface from it, so a
// query has to answer for the ancestors of a listed interface too.
class TDog : public TInterfacedObject<IDog, ICounter> {
 public:
  TDog() { ++gAlive; }
  ~TDog() override { --gAlive; }
  Text Name() override { return "rex"; }
  Text Bark() override { return "woof"; }
  int Next() override { return ++FCount; }

 private:
  int FCount = 0;
};
}  // namespace

TEST(Interfaces, QueryInterfaceAndReferenceCounting) {
  // The GUID text is parsed at compile time: the first eight hex digits become D1, and the last
  // pair, D0, the last byte of D4.
  static_assert(IAnimal::IID.D1 == 0x0C5D3108 && IAnimal::IID.D4[7] == 0xD0);
  {
    ComPtr<IDog> dog = MakeInterface<IDog, TDog>();
    EXPECT_EQ(gAlive, 1);
    ComPtr<IAnimal> animal = Supports<IAnimal>(dog);
    ASSERT_TRUE(animal);
    EXPECT_EQ(animal->Name(), "rex");
    // A query may go sideways: IAnimal and ICounter share nothing but IInterface, and the object
    // behind them connects the two.
    ComPtr<ICounter> counter = Supports<ICounter>(animal);
    ASSERT_TRUE(counter);
    EXPECT_EQ(counter->Next(), 1);
    ComPtr<IInterface> base = Supports<IInterface>(counter);
    EXPECT_TRUE(base);
    // Asking an empty pointer gives an empty pointer, so callers may chain queries without a check
    // between them.
    EXPECT_FALSE(Supports<IDog>(ComPtr<IDog>()));
    // The object outlives the pointer that created it, because animal, counter and base each hold
    // a reference.
    dog.Reset();
    EXPECT_EQ(gAlive, 1);
  }
  // The three remaining pointers went with the block, and the last of them destroyed the object.
  EXPECT_EQ(gAlive, 0);
}

TEST(Texts, FormatAndCase) {
  EXPECT_EQ(Format("工程：【%s】 %d", Text("a.KPJ5"), 3), "工程：【a.KPJ5】 3");
  EXPECT_TRUE(SameText(".kpj5", ".KPJ5"));
  // Only ASCII letters are compared without case; accented ones must match exactly.
  EXPECT_FALSE(SameText("é", "É"));
  // Trim takes control characters such as 0x01 from the ends as well as blanks, and leaves the
  // blank in the middle.
  EXPECT_EQ(Trim(" \t\r\nx y\x01 "), "x y");
  EXPECT_EQ(StringReplaceAll("/p/a/p/a", "/p", "/r"), "/r/a/r/a");
  EXPECT_EQ(IntToHex(0xABCDEF, 8), "00ABCDEF");
}

TEST(Texts, FormatResultsOfEveryLength) {
  // Around the stack buffer's size: the result is whole either way.
  for (const size_t length : {0, 1, 510, 511, 512, 513, 4000}) {
    const Text filler(length, 'x');
    EXPECT_EQ(Format("%s", filler), filler);
    // The frame adds three characters, so a filler of 510 gives a result of 513, and the limit is
    // met with text on both sides of the directive.
    EXPECT_EQ(Format("[%s]%d", filler, 7), "[" + filler + "]7");
  }
  // 2.25 lies exactly between two results and rounds to the even digit, 2.2, padded to five
  // places. These directives carry widths and precisions, so they take the way through printf.
  EXPECT_EQ(Format("%.2f%% %5.1f|%-4s|%04X", 12.345, 2.25, Text("ab"), 255u), "12.35%   2.2|ab  |00FF");
}

TEST(Texts, PlainFormatsGivePrintfsBytes) {
  // Formats of bare %s and %d are built without printf: the same bytes as printf's, for the
  // arguments where the two could part.
  const auto printf = [](const char* format, auto... args) {
    // Room for each result compared with it here. snprintf cuts what is longer, so a longer case
    // needs a larger buffer or, like the 600 characters below, a direct comparison.
    char buffer[256];
    std::snprintf(buffer, sizeof buffer, format, args...);
    return Text(buffer);
  };
  // Five bytes with a NUL in the middle: %s must stop there as printf does and give "ab", though
  // the text knows its full length.
  const Text withNul("ab\0cd", 5);
  const char* none = nullptr;
  EXPECT_EQ(Format("%s|%s|%s", withNul, Text(), Text("编码")),
            printf("%s|%s|%s", withNul.c_str(), "", "编码"));
  EXPECT_EQ(Format("[%s]", none), "[(null)]");  // as the C library prints it
  // INT32_MIN is the value whose sign can't simply be turned, as its positive counterpart doesn't
  // fit an int.
  EXPECT_EQ(Format("%d %d %d %d", 0, -1, INT32_MIN, INT32_MAX),
            printf("%d %d %d %d", 0, -1, INT32_MIN, INT32_MAX));
  // An unsigned value under %d shows its bits as signed: 4000000000 - 4294967296 = -294967296. The
  // short and the character are widened to int, so 'A' prints as 65.
  EXPECT_EQ(Format("%d %d %d", 4000000000u, static_cast<short>(-7), 'A'),
            printf("%d %d %d", 4000000000u, static_cast<short>(-7), 'A'));
  EXPECT_EQ(Format("100%% %s%%%d%%", Text("x"), 5), "100% x%5%");
  EXPECT_EQ(Format(""), "");
  EXPECT_EQ(Format("%s", Text(600, 'y')), Text(600, 'y'));
  // A width, a length modifier or a flag makes a format not plain, and it is then left to printf.
  static_assert(TextDetail::IsPlainFormat("a%sb%dc%%") && !TextDetail::IsPlainFormat("%5d") &&
                !TextDetail::IsPlainFormat("%ld") && !TextDetail::IsPlainFormat("%-s"));
}

TEST(Texts, RuntimeFormatIsCheckedWhenUsed) {
  const Text fits = "%s=%d";
  EXPECT_EQ(Format(RuntimeFormat(fits.c_str()), Text("a"), 1), "a=1");
  // All cases are given the same two arguments, a text and an int, so each format is wrong in one
  // way only: type, too few, too many, or a directive that isn't taken.
  const struct {
    const char* Format;
    const char* Fault;
  } cases[] = {
      {"%d=%d", "has a directive that does not match its argument"},
      {"%s", "has fewer directives than arguments"},
      {"%s=%d %s", "has more directives than arguments"},
      {"%s=%n", "has a directive Format does not take"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Format);
    try {
      Format(RuntimeFormat(c.Format), Text("a"), 1);
      // Reached only when the wrong format was accepted; without it such a case would pass
      // unnoticed.
      ADD_FAILURE() << "formatted";
    } catch (const EAssertionFailed& error) {
      EXPECT_EQ(error.Message(), Text("The format \"") + c.Format + "\" " + c.Fault);
    }
  }
}

TEST(Runtime, ApplicationObjectAndRegistry) {
  Text message;
  // Needs a program in which no earlier test left an error pending.
  EXPECT_FALSE(Application().TakePendingError(message));
  Application().SetPendingError("boom");
  // Taking the error also clears it, so one failure is reported once; the second call below finds
  // nothing.
  ASSERT_TRUE(Application().TakePendingError(message));
  EXPECT_EQ(message, "boom");
  EXPECT_FALSE(Application().TakePendingError(message));

  int entry = 0;
  // The registry keeps the address and not a copy. As entry is a local variable, it has to be
  // unregistered before the test returns.
  RegisterSharedClass("tarvo.test.entry", &entry);
  EXPECT_EQ(FindSharedClass("tarvo.test.entry"), &entry);
  UnregisterSharedClass("tarvo.test.entry");
  EXPECT_EQ(FindSharedClass("tarvo.test.entry"), nullptr);
  // Ties the test to the name of its executable: renaming that breaks this line.
  EXPECT_NE(GetExecutableFileName().find("PlatformTests"), Text::npos);
  EXPECT_EQ(GetEnvironmentVariable("TARVO_SURELY_UNSET_VARIABLE"), "");
}

TEST(SecretText, WipesWhatItLeavesBehind) {
  TSecretText secret("demo1234");
  TSecretText moved(std::move(secret));
  EXPECT_TRUE(secret.Empty());  // NOLINT(bugprone-use-after-move): a moved-from secret is empty
  EXPECT_EQ(moved.View(), "demo1234");
  // 8 characters and 100 more make the 108 checked below.
  for (char c : std::string(100, 'x')) moved.Append(c);  // grows through several buffers
  EXPECT_EQ(moved.Size(), 108u);
  // The copy is compared while both are whole; the changes after it are made to moved alone.
  const TSecretText copy = moved;
  EXPECT_TRUE(copy == moved);
  moved.PopBack();
  EXPECT_EQ(moved.Size(), 107u);
  moved.Clear();
  EXPECT_TRUE(moved.Empty());
  moved.Assign("pw");
  EXPECT_EQ(moved.View(), "pw");
}

TEST(Text, DecimalsInARangeAndNothingElse) {
  const struct {
    const char* Text;
    bool Valid;
    int Number;
  } cases[] = {
      {"1", true, 1},   {"256", true, 256}, {"0007", true, 7},        {"0", false, 0},  {"257", false, 0},
      {"-1", false, 0}, {"+1", false, 0},   {" 1", false, 0},         {"1 ", false, 0}, {"1e3", false, 0},
      {"", false, 0},   {"0x10", false, 0}, {"9999999999", false, 0},
  };
  for (const auto& c : cases) {
    int number = -1;
    // 1 and 256 are the ends of the range and both belong to it, 0 and 257 lie just outside.
    // Leading zeros are fine, but signs, blanks, exponents and hex are not, and 9999999999 is
    // beyond an int.
    EXPECT_EQ(TryDecimalToInt(c.Text, 1, 256, number), c.Valid) << c.Text;
    // The number is looked at only after success; what a failed call leaves in it is not fixed
    // here.
    if (c.Valid) {
      EXPECT_EQ(number, c.Number) << c.Text;
    }
  }
  int number = 0;
  // Nine digits still fit an int, whose largest value is 2147483647, and the upper end counts as
  // inside.
  EXPECT_TRUE(TryDecimalToInt("999999999", 0, 999999999, number));
  EXPECT_EQ(number, 999999999);
}

// ---- the kinds of errors --------------------------------------------------------------------

// Every class of the platform states its kind, a failed system operation with the system's
// number; of the errors that are none of ours, a failed allocation is out of memory and every
// other one a bug.
TEST(ErrorKinds, OfEveryClassAndOfErrorsThatAreNoneOfOurs) {
  struct TCase {
    const char* Name;
    // Called twice per case, by RaisedBy and directly, so it has to throw each time.
    std::function<void()> Raise;
    TErrorKind Kind;
    int Code;
  };
  const TCase cases[] = {
      {"an Exception of no stated kind", [] { throw Exception("x"); }, TErrorKind::Bug, 0},
      {"an Exception of a stated kind", [] { throw Exception("x", TErrorKind::ProjectData); },
       TErrorKind::ProjectData, 0},
      {"a failed assertion", [] { Assert(false); }, TErrorKind::Bug, 0},
      {"EInOutError", [] { throw EInOutError("x", ENOSPC); }, TErrorKind::Environment, ENOSPC},
      {"EStreamError", [] { throw EStreamError("x"); }, TErrorKind::Bug, 0},
      {"EReadError", [] { throw EReadError("x"); }, TErrorKind::Damaged, 0},
      {"EWriteError", [] { throw EWriteError("x"); }, TErrorKind::Environment, 0},
      {"EFOpenError", [] { throw EFOpenError("x", EACCES); }, TErrorKind::Environment, EACCES},
      {"EFCreateError", [] { throw EFCreateError("x", EROFS); }, TErrorKind::Environment, EROFS},
      {"std::bad_alloc", [] { throw std::bad_alloc(); }, TErrorKind::OutOfMemory, 0},
      {"std::runtime_error", [] { throw std::runtime_error("x"); }, TErrorKind::Bug, 0},
      {"an index out of range", [] { (void)Text().at(1); }, TErrorKind::Bug, 0},
      {"an error that is no std::exception", [] { throw 42; }, TErrorKind::Bug, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const TRaisedError raised = RaisedBy(c.Raise);
    ASSERT_TRUE(raised.Raised);
    EXPECT_EQ(raised.Kind, c.Kind);
    EXPECT_EQ(raised.Code, c.Code);
    // Raised again to ask for the kind from the caught exception itself; both ways must agree. The
    // 42 is no std::exception and ends in the empty handler, having been checked above.
    try {
      c.Raise();
    } catch (const std::exception& error) {
      EXPECT_EQ(ErrorKindOf(error), c.Kind);
    } catch (...) {
    }
  }
  // An empty exception pointer must get an answer too, rather than be rethrown.
  EXPECT_EQ(ErrorKindOf(std::exception_ptr()), TErrorKind::Bug);
}
