// Message boxes: the Windows flag bits as Qt buttons and icons, and the codes they answer with.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include "Platform/Exceptions.h"
#include "Shared/TarvoDialogs.h"

namespace {

// Builds boxes from flag values, presses their buttons with simulated keys and clicks, and
// compares the code each box ends with. The table of button sets feeds the tests on clicks,
// Escape, default buttons and the answer given without a display. Boxes from NewMessageBox are
// opened by the test itself, while ShowMessageBox and ShowInfo are reached through a hook that
// gets the box before it runs. That hook is global, so a scope object removes it at the end of
// each test that sets one.
struct TButtonSetCase {
  unsigned Flags;
  // Codes and Captions run in parallel, in button order; the default-button bits count in the same
  // order.
  std::vector<int> Codes;
  std::vector<Text> Captions;
  // The code expected for Escape, for closing the window and when there is no display.
  int Escape;
};

// Without a cancel button another one takes Escape: Abort, No, or the lone OK.
const TButtonSetCase kButtonSets[] = {
    {MB_OK, {IDOK}, {"确定"}, IDOK},
    {MB_OKCANCEL, {IDOK, IDCANCEL}, {"确定", "取消"}, IDCANCEL},
    {MB_ABORTRETRYIGNORE, {IDABORT, IDRETRY, IDIGNORE}, {"中止(&A)", "重试(&R)", "忽略(&I)"}, IDABORT},
    {MB_YESNOCANCEL, {IDYES, IDNO, IDCANCEL}, {"是(&Y)", "否(&N)", "取消"}, IDCANCEL},
    {MB_YESNO, {IDYES, IDNO}, {"是(&Y)", "否(&N)"}, IDNO},
    {MB_RETRYCANCEL, {IDRETRY, IDCANCEL}, {"重试(&R)", "取消"}, IDCANCEL},
    {MB_CANCELTRYCONTINUE, {IDCANCEL, IDTRYAGAIN, IDCONTINUE}, {"取消", "重试(&T)", "继续(&C)"}, IDCANCEL},
};

// The box's buttons by code.
std::map<int, QAbstractButton*> ButtonsByCode(const QMessageBox& box) {
  // A button without the property would land under 0, and buttons sharing a code would collapse
  // into one entry, which the size checks in the tests would notice.
  std::map<int, QAbstractButton*> result;
  for (QAbstractButton* button : box.buttons()) result[button->property("TarvoButtonCode").toInt()] = button;
  return result;
}

// Opens the box, presses `key` in it and gives the code it finished with.
int PressKey(QMessageBox& box, Qt::Key key) {
  // The spy has to exist before the key is sent, as the signal comes during the key press. open()
  // returns at once, unlike exec(), so the same thread can go on to press the key.
  QSignalSpy finished(&box, &QDialog::finished);
  box.open();
  QTest::keyClick(&box, key);
  EXPECT_EQ(finished.count(), 1);
  return MessageBoxResult(box);
}

// Sets the hook for one scope, also when an ASSERT leaves the test early. The destructor sets no
// hook rather than the previous one, so scopes must not be nested.
class TMessageBoxHookScope {
 public:
  explicit TMessageBoxHookScope(TMessageBoxHook hook) { SetMessageBoxHook(std::move(hook)); }
  ~TMessageBoxHookScope() { SetMessageBoxHook(nullptr); }
};

}  // namespace

TEST(MessageBox, ButtonSetsBecomeButtonsWithTheirCodes) {
  for (const auto& c : kButtonSets) {
    SCOPED_TRACE(c.Flags);
    for (int i = 0; i < static_cast<int>(c.Codes.size()); ++i) {
      // Pressing a button ends the box, so each button gets a fresh one.
      auto box = NewMessageBox("text", "caption", c.Flags, nullptr);
      const auto buttons = ButtonsByCode(*box);
      ASSERT_EQ(buttons.size(), c.Codes.size());
      ASSERT_EQ(MessageBoxResult(*box), 0) << "no button pressed yet";
      QAbstractButton* button = buttons.at(c.Codes[i]);
      EXPECT_EQ(button->text().toStdString(), c.Captions[i]);
      QSignalSpy finished(box.get(), &QDialog::finished);
      box->open();
      QTest::mouseClick(button, Qt::LeftButton);
      EXPECT_EQ(finished.count(), 1);
      EXPECT_EQ(MessageBoxResult(*box), c.Codes[i]);
    }
  }
}

TEST(MessageBox, EscapeAndTheCloseButtonPressTheCancellingButton) {
  for (const auto& c : kButtonSets) {
    SCOPED_TRACE(c.Flags);
    auto box = NewMessageBox("text", "caption", c.Flags, nullptr);
    EXPECT_EQ(PressKey(*box, Qt::Key_Escape), c.Escape);
    auto closed = NewMessageBox("text", "caption", c.Flags, nullptr);
    closed->open();
    // Closing the window has to give the same answer as Escape, on a box that has seen no key.
    closed->close();
    EXPECT_EQ(MessageBoxResult(*closed), c.Escape);
  }
}

TEST(MessageBox, DefaultButtonBitsChooseWhatEnterPresses) {
  for (const auto& c : kButtonSets) {
    for (unsigned index = 0; index < 4; ++index) {
      SCOPED_TRACE(testing::Message() << c.Flags << " default " << index);
      // The index goes into bits 8 and 9, giving MB_DEFBUTTON1 to MB_DEFBUTTON4. With MB_YESNO,
      // index 1 makes No the default, while 2 and 3 lead back to Yes.
      auto box = NewMessageBox("text", "caption", c.Flags | (index << 8), nullptr);
      // A default button the set lacks falls back to the first.
      const int expected = c.Codes[index < c.Codes.size() ? index : 0];
      EXPECT_EQ(box->defaultButton()->property("TarvoButtonCode").toInt(), expected);
      EXPECT_EQ(PressKey(*box, Qt::Key_Return), expected);
    }
  }
}

TEST(MessageBox, IconBitsBecomeIcons) {
  // The icon sits in bits 4 to 7, so the button and default bits in some rows must not disturb it.
  // 0x50 and 0xF0 lie in that field but name no icon.
  const struct {
    unsigned Flags;
    QMessageBox::Icon Icon;
  } cases[] = {
      {MB_OK, QMessageBox::NoIcon},
      {MB_ICONHAND, QMessageBox::Critical},
      {MB_ICONERROR | MB_YESNO, QMessageBox::Critical},
      {MB_ICONQUESTION | MB_YESNO, QMessageBox::Question},
      {MB_ICONEXCLAMATION, QMessageBox::Warning},
      {MB_ICONWARNING | MB_OKCANCEL | MB_DEFBUTTON2, QMessageBox::Warning},
      {MB_ICONASTERISK, QMessageBox::Information},
      {MB_ICONINFORMATION, QMessageBox::Information},
      {0x50, QMessageBox::NoIcon},
      {0xF0, QMessageBox::NoIcon},
  };
  for (const auto& c : cases) EXPECT_EQ(NewMessageBox("t", "c", c.Flags, nullptr)->icon(), c.Icon) << c.Flags;
}

TEST(MessageBox, TextAndCaptionAreShownAsGiven) {
  auto box = NewMessageBox("<b>已经完成对比</b>\r\n第二行", "提示", MB_OK, nullptr);
  EXPECT_EQ(box->windowTitle().toStdString(), "提示");
  EXPECT_EQ(box->text().toStdString(), "<b>已经完成对比</b>\r\n第二行");
  EXPECT_EQ(box->textFormat(), Qt::PlainText) << "markup in a message is shown, not interpreted";
}

TEST(MessageBox, ButtonSetsOutsideTheKnownOnesAreAnAssertion) {
  // The low four bits choose the button set and 6 is the highest known one. 0x47 is the
  // information icon with set 7, so a valid icon does not make up for a bad set.
  for (unsigned flags : {0x07u, 0x0Fu, 0x47u}) {
    EXPECT_THROW(NewMessageBox("t", "c", flags, nullptr), EAssertionFailed) << flags;
    EXPECT_THROW(ShowMessageBox("t", "c", flags), EAssertionFailed) << flags;
  }
}

TEST(ShowMessageBox, TheHookSeesTheBoxOwnedByTheActiveWindowAndPressesAButton) {
  QWidget owner;
  owner.show();
  // The owner is taken from the active window, so the test makes its own window active rather than
  // relying on the platform to do so.
  QApplication::setActiveWindow(&owner);
  ASSERT_EQ(QApplication::activeWindow(), &owner);

  // Counts the hook's calls; were the hook not called, the expectations inside it would be skipped
  // without a failure.
  int seen = 0;
  const TMessageBoxHookScope hook([&](QMessageBox& box) {
    ++seen;
    EXPECT_EQ(box.parentWidget(), &owner);
    EXPECT_EQ(box.windowTitle().toStdString(), "确认");
    EXPECT_EQ(box.text().toStdString(), "覆盖吗？");
    EXPECT_EQ(box.icon(), QMessageBox::Question);
    EXPECT_FALSE(box.isVisible()) << "the hook comes before the box runs";
    box.open();
    QTest::mouseClick(ButtonsByCode(box).at(IDNO), Qt::LeftButton);
    // Returning true tells ShowMessageBox that the hook has dealt with the box, so it reads the
    // result instead of running the box.
    return true;
  });
  EXPECT_EQ(ShowMessageBox("覆盖吗？", "确认", MB_YESNOCANCEL | MB_ICONQUESTION), IDNO);
  EXPECT_EQ(seen, 1);
}

TEST(ShowMessageBox, AHookThatEndsTheBoxWithoutAButtonGivesZero) {
  // Nothing is pressed here, so the result stays 0, which is none of the button codes.
  const TMessageBoxHookScope hook([](QMessageBox& box) { return true; });
  EXPECT_EQ(ShowMessageBox("t", "c", MB_OKCANCEL), 0);
}

TEST(ShowInfo, ShowsTheTextUnderTheCaptionTiShiWithTheInformationIconAndOk) {
  int seen = 0;
  const TMessageBoxHookScope hook([&](QMessageBox& box) {
    ++seen;
    EXPECT_EQ(box.windowTitle().toStdString(), "提示");
    EXPECT_EQ(box.text().toStdString(), "已经完成对比");
    EXPECT_EQ(box.icon(), QMessageBox::Information);
    const auto buttons = ButtonsByCode(box);
    EXPECT_EQ(buttons.size(), 1u);
    EXPECT_EQ(buttons.count(IDOK), 1u);
    box.open();
    QTest::keyClick(&box, Qt::Key_Return);
    EXPECT_EQ(MessageBoxResult(box), IDOK);
    return true;
  });
  ShowInfo("已经完成对比");
  EXPECT_EQ(seen, 1);
}

TEST(ShowMessageBox, WithoutADisplayItWritesTheMessageAndAnswersTheCancellingButton) {
  // With a display, the calls below would open real boxes and wait for someone to answer.
  ASSERT_FALSE(HasDisplay()) << "the tests run on Qt's offscreen platform";
  for (const auto& c : kButtonSets) {
    testing::internal::CaptureStderr();
    const int answer = ShowMessageBox("消息", "标题", c.Flags | MB_DEFBUTTON1);
    const std::string output = testing::internal::GetCapturedStderr();
    // The answer is the cancelling button and not the default one: MB_YESNO gives IDNO although
    // Yes is its default.
    EXPECT_EQ(answer, c.Escape) << c.Flags;
    EXPECT_EQ(output, "标题: 消息\n");
  }
}

TEST(DialogFont, TakesTheFirstInstalledFamilyAtThePixelHeight) {
  // The missing first name is skipped and the next becomes the family. The later name stays in the
  // list, so characters that DejaVu Sans lacks can come from it.
  const QFont font = DialogFont({"No Such Family 1", "DejaVu Sans", "WenQuanYi Zen Hei"}, 11);
  EXPECT_EQ(font.pixelSize(), 11);
  EXPECT_EQ(font.family(), "DejaVu Sans");
  EXPECT_TRUE(font.families().contains("WenQuanYi Zen Hei")) << "a Chinese font backs it";
  // With none of the names installed, the application's own family is used, still at the pixel
  // height asked for.
  const QFont fallback = DialogFont({"No Such Family 2"}, 12);
  EXPECT_EQ(fallback.pixelSize(), 12);
  EXPECT_EQ(fallback.family(), QFont().family());
}
