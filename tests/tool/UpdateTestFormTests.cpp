// The upgrade-test window: its layout, the enabling rule, its commands, how it closes, and
// how a batch run holds it (the controls, the stop, closing during the run, the finished log).
#include <gtest/gtest.h>

#include <QAbstractEventDispatcher>
#include <QAction>
#include <QApplication>
#include <QEventLoop>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QTextEdit>
#include <QTimer>

#include "../compare/CompareFixtures.h"
#include "Common/KPJ5PasswordFrm.h"
#include "FakeHost.h"
#include "Platform/Application.h"
#include "Platform/FileSystem.h"
#include "Platform/QtText.h"
#include "Shared/TarvoDialogs.h"
#include "Tools/UpdateTest/Window/KPJ5TestUpdateFrm.h"
#include "support/TestSupport.h"

namespace {
QString Q(const char* text) { return QString::fromUtf8(text); }

// Emits by hand the signal the event dispatcher gives just before it sleeps. The window's commands
// take their enabled state at that moment, so a test can have it refreshed without running a loop.
// It needs a live QApplication, since the dispatcher belongs to it.
void Idle() { Q_EMIT QAbstractEventDispatcher::instance()->aboutToBlock(); }

// What the user can reach: each control's name, "/hidden" when hidden, "/off" when disabled.
Text Controls(const TKPJ5UpdateTestForm& form) {
  // The fixed order of the braces makes the result comparable with one string. Visibility here is
  // real visibility, so the form must be shown first: before that, isVisible() is false for each
  // control and all would read "/hidden".
  Text out;
  for (const QWidget* control :
       {static_cast<QWidget*>(form.Button1), static_cast<QWidget*>(form.Button3),
        static_cast<QWidget*>(form.Button5), static_cast<QWidget*>(form.Button4),
        static_cast<QWidget*>(form.edtSetTestDir), static_cast<QWidget*>(form.Button2)}) {
    out += (out.empty() ? "" : " ") + ToText(control->objectName()) +
           (control->isVisible() ? "" : "/hidden") + (control->isEnabled() ? "" : "/off");
  }
  return out;
}
// The state with an existing report folder; without one, Button1 and Button3 would read "/off".
constexpr char kIdleControls[] = "Button1 Button3 Button5/hidden/off Button4 edtSetTestDir Button2";
// Button5 takes the place of Button3 while a batch runs. Button2 stays usable because closing is
// one of the ways to end the batch.
constexpr char kBatchControls[] =
    "Button1/off Button3/hidden/off Button5 Button4/off edtSetTestDir/off Button2";

// Presses the button of a message box whose caption is `caption`.
void Press(QMessageBox& box, const char* caption) {
  // open() shows the box and returns at once, so the click can follow in the same call; exec()
  // would block here. The caption is compared whole, with its "&" mnemonic, as in "是(&Y)". With no
  // match nothing is pressed.
  box.open();
  for (QAbstractButton* button : box.buttons()) {
    if (button->text() == Q(caption)) QTest::mouseClick(button, Qt::LeftButton);
  }
}

// The run's results files as Python reads them: whether it completed and why not, its
// projects, and the projects not run as results.xml tells them.
constexpr char kReadResults[] = R"(
import json, sys, xml.etree.ElementTree as ET
folder = sys.argv[1]
run = json.load(open(folder + '/results.json', encoding='utf-8'))
r = run['run']
print('complete=%s interrupted=%s notRun=%s' % (r['complete'], r.get('interrupted'), ','.join(r.get('notRun', []))))
print('projects=' + ','.join(p['path'] for p in run['projects']))
suite = ET.parse(folder + '/results.xml').getroot().find('testsuite')
properties = {p.get('name'): p.get('value') for p in suite.find('properties')}
print('xml interrupted=%s tests=%s skipped=%s' % (properties.get('interrupted'), suite.get('tests'), suite.get('skipped')))
for case in suite.findall('testcase'):
    skipped = case.find('skipped')
    if skipped is not None and skipped.get('type') == 'not-run':
        print('not run: %s %s: %s' % (case.get('classname'), case.get('name'), skipped.get('message')))
)";

// Each test gets its own scratch folder and fake host. The hooks, in contrast, are static or
// application-wide, so a test installs what it needs and TearDown removes them.
class UpdateTestForm : public ::testing::Test {
 protected:
  void SetUp() override {
    // FProjects keeps its trailing slash, so a file name is appended directly; FReports has none,
    // so the tests append "/升级报告" with the slash.
    FProjects = FScratch / "projects/";
    FReports = FScratch / "reports";
    ForceDirectories(FProjects);
    ForceDirectories(FReports);
  }
  void TearDown() override {
    // Many of these hooks capture locals of the test body by reference. Left installed, they would
    // outlive those locals and be called by a later test.
    TKPJ5UpdateTestForm::SetFolderBrowser(nullptr);
    TKPJ5UpdateTestForm::SetFileChooser(nullptr);
    TKPJ5UpdateTestForm::SetShowHook(nullptr);
    SetMessageBoxHook(nullptr);
    TKPJ5PasswordForm::SetShowHook(nullptr);
    Application().SetErrorDisplay(nullptr);
  }
  // A unit project whose upgrade keeps the totals.
  Text UnitProject(const Text& name) {
    // The old model is packed into the archive as Project.rdm, while the new one is what the fake
    // host is told to use as the upgraded model for that path. A test that wants another outcome
    // changes NewModelFile after this call, because the call sets it again.
    SaveModelFile(BuildUnitModel(StandardOldUnit()), FScratch / "old.rdm");
    SaveModelFile(BuildUnitModel(StandardNewUnit()), FScratch / "new.rdm");
    WriteProjectArchive(FProjects + name, {{"Project.rdm", FScratch / "old.rdm"}});
    FHost->Projects[FProjects + name].NewModelFile = FScratch / "new.rdm";
    return FProjects + name;
  }
  void Browse(const std::vector<Text>& answers) {
    // The answers live behind a shared pointer because the hook outlives this call and must
    // remember how many were used. They are given out in order; once they run out the hook returns
    // an empty text, which the window takes as a cancelled browser. So Browse({}) cancels at once,
    // and one answer serves one click.
    auto remaining = std::make_shared<std::vector<Text>>(answers);
    auto captions = FCaptions;
    TKPJ5UpdateTestForm::SetFolderBrowser([remaining, captions](const Text& caption) {
      captions->push_back(caption);
      Text answer = remaining->empty() ? Text() : remaining->front();
      if (!remaining->empty()) remaining->erase(remaining->begin());
      return answer;
    });
  }

  // A project that asks for its password while it opens: `during` runs then, in the middle of
  // that project, and the prompt is answered.
  void WhileOpening(const Text& project, std::function<void()> during) {
    // The flag is kept per path in the fake host, so only this project prompts and `during` runs
    // at a known point of the batch. Projects before it are finished by then, those after it not
    // yet started.
    FHost->Projects[project].AskPassword = true;
    TKPJ5PasswordForm::SetShowHook([during = std::move(during)](TKPJ5PasswordForm& prompt) {
      // Runs before the prompt is answered, so whatever it does to the window happens while the
      // project is still unfinished.
      during();
      prompt.findChild<QLineEdit*>("edtPassword")->setText("secret");
      prompt.accept();
      return true;
    });
  }
  Text Results() {
    Text output;
    // Quoting passes the whole script and the folder as one argument each. Standard error is
    // merged into the output, so a Python traceback appears in the failure message.
    const Text command = "python3 -c " + ShellQuote(kReadResults) + " " + ShellQuote(FReports + "/升级报告");
    EXPECT_EQ(RunCommand(command + " 2>&1", &output), 0) << output;
    return output;
  }
  Text Log(const TKPJ5UpdateTestForm& form) { return ToText(form.reLog->toPlainText()); }

  TScratchFolder FScratch{"form"};
  Text FProjects, FReports;
  // Declared before FRegistration, which takes its pointer. Members are destroyed in reverse
  // order, so the registration ends while the host still exists.
  ComPtr<TFakeHost> FHost{new TFakeHost()};
  TFakeHost::TRegistration FRegistration{FHost.Get()};
  // Shared with the hook that Browse() installs. It collects the captions of all browsers in one
  // test, in the order they were asked for.
  std::shared_ptr<std::vector<Text>> FCaptions = std::make_shared<std::vector<Text>>();
};

template <class T>
T* Child(QWidget& form, const char* name) {
  // The expectation names the missing child before the caller uses the pointer, which makes a
  // renamed widget easy to find.
  T* child = form.findChild<T*>(name);
  EXPECT_NE(child, nullptr) << name;
  return child;
}
}  // namespace

TEST_F(UpdateTestForm, LayoutAsDesigned) {
  TKPJ5UpdateTestForm form;
  EXPECT_EQ(form.windowTitle(), Q("升级测试报告"));
  EXPECT_EQ(form.size(), QSize(647, 408));
  // Geometry is relative to each widget's parent, so several panels can start at 0,0. The heights
  // must add up: Panel1 352 and Panel2 56 give the window's 408, Panel3 41 and reLog 311 give
  // Panel1's 352.
  struct Place {
    const char* Name;
    QRect Geometry;
  } places[] = {
      {"edtSetTestDir", {114, 8, 440, 21}}, {"Button4", {560, 6, 33, 25}},  {"Button1", {328, 14, 145, 26}},
      {"Button3", {479, 16, 75, 24}},       {"Button2", {560, 14, 75, 26}}, {"Panel3", {0, 0, 647, 41}},
      {"Panel2", {0, 352, 647, 56}},        {"Panel1", {0, 0, 647, 352}},   {"reLog", {0, 41, 647, 311}},
      {"pbProcess", {0, 46, 647, 10}},
  };
  for (const Place& place : places)
    EXPECT_EQ(Child<QWidget>(form, place.Name)->geometry(), place.Geometry) << place.Name;
  EXPECT_EQ(Child<QLabel>(form, "Label1")->pos(), QPoint(24, 11));
  EXPECT_EQ(Child<QLabel>(form, "Label1")->text(), Q("报告生成目录："));
  EXPECT_TRUE(form.edtSetTestDir->isReadOnly());
  EXPECT_TRUE(form.edtSetTestDir->text().isEmpty());
  EXPECT_TRUE(form.reLog->isReadOnly());
  // The form is not shown yet, so isVisible() would be false for any child. isVisibleTo() asks
  // whether the bar would appear once the form does.
  EXPECT_FALSE(form.pbProcess->isVisibleTo(&form));
  EXPECT_EQ(form.pbProcess->minimum(), 0);
  EXPECT_EQ(form.Button1->text(), Q("当前工程与历史工程对比"));
  EXPECT_EQ(form.Button2->text(), Q("关闭"));
  EXPECT_EQ(form.Button3->text(), Q("批量对比"));
  EXPECT_EQ(form.Button4->text(), Q("..."));
  EXPECT_EQ(form.acCancel->shortcut(), QKeySequence(Qt::Key_Escape));
  EXPECT_EQ(form.font().pixelSize(), 11);
  form.show();
  // TARVO_SCREENSHOT_DIR=docs/screenshots keeps a picture of the window for the documents.
  const char* keep = std::getenv("TARVO_SCREENSHOT_DIR");
  // With the variable unset or empty nothing is written, so an ordinary run leaves no picture
  // behind.
  if (keep && *keep) form.grab().save(QString::fromStdString(Text(keep) + "/update-test-window.png"));
}

TEST_F(UpdateTestForm, ComparisonCommandsNeedAnExistingReportFolder) {
  TKPJ5UpdateTestForm form;
  form.show();
  // No folder is chosen yet, so the comparison commands go off. Closing and choosing a folder do
  // not depend on one and must stay on, or the user could never get further.
  Idle();
  EXPECT_FALSE(form.acBatchMatch->isEnabled());
  EXPECT_FALSE(form.Button3->isEnabled());
  EXPECT_TRUE(form.acCancel->isEnabled());
  EXPECT_TRUE(form.acSetTestDemoPath->isEnabled());

  Browse({FScratch / "chosen"});
  // The folder must be on disk before the next Idle(), since the rule looks at the disk and not
  // just at the text in the field.
  ForceDirectories(FScratch / "chosen");
  QTest::mouseClick(form.Button4, Qt::LeftButton);
  EXPECT_EQ(*FCaptions, std::vector<Text>{"测试报告保存目录"});
  EXPECT_EQ(form.edtSetTestDir->text().toStdString(), FScratch / "chosen");
  Idle();
  EXPECT_TRUE(form.acBatchMatch->isEnabled());
  EXPECT_TRUE(form.Button1->isEnabled());

  // The folder goes away while the window is open: the next idle moment disables them.
  ASSERT_TRUE(RemoveDir(FScratch / "chosen"));
  QEventLoop idle;  // a real loop waits, and so is idle, until the timer ends it
  // The loop has nothing else to do for 20 ms, so the dispatcher itself gives the signal that
  // Idle() imitates elsewhere. This shows the window is connected to the real one.
  QTimer::singleShot(20, &idle, &QEventLoop::quit);
  idle.exec();
  EXPECT_FALSE(form.acMatchHistoryPro->isEnabled());
  EXPECT_FALSE(form.Button3->isEnabled());
}

TEST_F(UpdateTestForm, BatchRunShowsProgressAndTheBlueClosingLine) {
  UnitProject("a.KPJ5");
  UnitProject("b.KPJ5");
  TKPJ5UpdateTestForm form;
  form.show();
  // Read-only stops typing, not setText(), so the tests can set the folder without going through
  // the browser.
  form.edtSetTestDir->setText(QString::fromStdString(FReports));
  form.reLog->setPlainText("left from before");
  std::vector<std::pair<int, int>> progress;  // value and maximum, as the bar showed them
  std::vector<Text> labels;                   // the current project beside the bar, at each step
  // The label is read at the moment the bar moves, so the lists also fix an order: the maximum and
  // the label must be set before the value. For two projects the first step must already show 1 of
  // 2 and "[1/2] a.KPJ5".
  QObject::connect(form.pbProcess, &QProgressBar::valueChanged, [&](int value) {
    EXPECT_TRUE(form.pbProcess->isVisible());
    EXPECT_TRUE(form.lblProgress->isVisible());
    progress.emplace_back(value, form.pbProcess->maximum());
    labels.push_back(ToText(form.lblProgress->text()));
  });
  // Passed without the trailing delimiter here and with it in other tests; the batch must accept
  // both forms.
  Browse({ExcludeTrailingPathDelimiter(FProjects)});
  Idle();
  QTest::mouseClick(form.Button3, Qt::LeftButton);

  EXPECT_EQ(*FCaptions, std::vector<Text>{"选择工程所在的位置"});
  EXPECT_EQ(progress, (std::vector<std::pair<int, int>>{{1, 2}, {2, 2}}));
  EXPECT_EQ(labels, (std::vector<Text>{"[1/2] a.KPJ5", "[2/2] b.KPJ5"}));
  EXPECT_FALSE(form.pbProcess->isVisible());
  EXPECT_FALSE(form.lblProgress->isVisible());
  // The closing line as it always was, then the results page.
  EXPECT_EQ(Log(form),
            "分析完毕!，请到所选的文件夹下查看分析报告（共 2 个工程：相同 2，在允许误差内 0，异常 0，"
            "没有总价记录 0，打不开 0，跳过 0，失败 0）\n结果页面：" +
                FReports + "/升级报告/index.html");
  // The selection covers the phrase only, not the counts in brackets after it.
  const QTextCursor selection = form.reLog->textCursor();
  EXPECT_EQ(selection.selectedText(), Q("分析完毕!，请到所选的文件夹下查看分析报告"))
      << "the last coloured phrase stays selected";
  QTextCursor probe(form.reLog->document());
  // charFormat() describes the character before the cursor, so position 1 reads the first
  // character of the log.
  probe.setPosition(1);
  EXPECT_EQ(probe.charFormat().foreground().color(), QColor(0, 0, 255));
  EXPECT_TRUE(FileExists(FReports + "/升级报告/Processing.ini"));
  EXPECT_TRUE(FileExists(FReports + "/升级报告/a.KPJ5/a.txt"));
}

TEST_F(UpdateTestForm, CancelledBrowserOrMissingFileRunNothing) {
  TKPJ5UpdateTestForm form;
  form.show();
  form.edtSetTestDir->setText(QString::fromStdString(FReports));
  form.reLog->setPlainText("old");
  Browse({});
  Idle();
  QTest::mouseClick(form.Button3, Qt::LeftButton);
  // The old text is gone although nothing ran: the log is cleared even when the folder browser is
  // cancelled.
  EXPECT_TRUE(form.reLog->toPlainText().isEmpty());
  EXPECT_FALSE(DirectoryExists(FReports + "/升级报告"));

  int boxes = 0;
  SetMessageBoxHook([&](QMessageBox&) { return ++boxes, true; });
  // A path that does not exist ends the command silently: no box, no report folder and no call to
  // the host.
  TKPJ5UpdateTestForm::SetFileChooser([&] { return FScratch / "typed-but-missing.KPJ5"; });
  QTest::mouseClick(form.Button1, Qt::LeftButton);
  EXPECT_EQ(boxes, 0);
  EXPECT_FALSE(DirectoryExists(FReports + "/升级报告"));
  EXPECT_TRUE(FHost->Calls.empty());
}

TEST_F(UpdateTestForm, SingleComparisonEndsInTheInformationBox) {
  const Text project = UnitProject("one.KPJ5");
  TKPJ5UpdateTestForm form;
  form.show();
  form.edtSetTestDir->setText(QString::fromStdString(FReports));
  TKPJ5UpdateTestForm::SetFileChooser([&] { return project; });
  std::vector<Text> boxes;
  SetMessageBoxHook([&](QMessageBox& box) {
    boxes.push_back(box.windowTitle().toStdString() + "|" + box.text().toStdString());
    EXPECT_EQ(box.icon(), QMessageBox::Information);
    box.open();
    // Return presses the box's default button, so the box is closed as a user would close it and
    // the command can finish.
    QTest::keyClick(&box, Qt::Key_Return);
    return true;
  });
  Idle();
  QTest::mouseClick(form.Button1, Qt::LeftButton);
  EXPECT_EQ(boxes, std::vector<Text>{"提示|已经完成对比"});
  EXPECT_TRUE(form.reLog->toPlainText().isEmpty());
  EXPECT_TRUE(FileExists(FReports + "/升级报告/one.KPJ5/one.txt"));
}

TEST_F(UpdateTestForm, AnErrorEndingARunReachesTheGeneralErrorDisplay) {
  // The name puts the file into the batch, and its content makes the unpacking fail, so the run
  // ends with an error and not with a result for this project.
  WriteFileBytes(FProjects + "broken.KPJ5", "not an archive");
  std::vector<Text> shown;
  Application().SetErrorDisplay([&](const Text& message) { shown.push_back(message); });
  TKPJ5UpdateTestForm form;
  form.show();
  form.edtSetTestDir->setText(QString::fromStdString(FReports));
  Browse({FProjects});
  Idle();
  QTest::mouseClick(form.Button3, Qt::LeftButton);
  EXPECT_EQ(shown, std::vector<Text>{"压缩文件格式非法，无法读取文件头信息"});
  EXPECT_TRUE(form.reLog->toPlainText().isEmpty()) << "no closing line";
  EXPECT_TRUE(form.pbProcess->isVisible()) << "the bar stays as the run left it";
  // The commands are judged after an idle moment because that is when their enabled state is
  // brought up to date.
  Idle();
  EXPECT_EQ(Controls(form), kIdleControls) << "the error ended the batch: everything usable again";
  EXPECT_TRUE(form.acSetTestDemoPath->isEnabled());
}

TEST_F(UpdateTestForm, EveryWayOfClosingGivesCancel) {
  // Each way gets a fresh form, because a closed one already has its result. open() returns at
  // once, so `how` can act on the visible window, and the spy is attached before that to catch a
  // single finished signal.
  auto closeWith = [](const std::function<void(TKPJ5UpdateTestForm&)>& how) {
    TKPJ5UpdateTestForm form;
    QSignalSpy finished(&form, &QDialog::finished);
    form.open();
    how(form);
    EXPECT_EQ(finished.count(), 1);
    return form.result();
  };
  EXPECT_EQ(closeWith([](TKPJ5UpdateTestForm& f) { QTest::mouseClick(f.Button2, Qt::LeftButton); }),
            QDialog::Rejected);
  EXPECT_EQ(closeWith([](TKPJ5UpdateTestForm& f) { QTest::keyClick(&f, Qt::Key_Escape); }),
            QDialog::Rejected);
  EXPECT_EQ(closeWith([](TKPJ5UpdateTestForm& f) { f.close(); }), QDialog::Rejected);

  // The modal entry the tool calls: closed from inside its loop, it answers false.
  int shown = 0;
  TKPJ5UpdateTestForm::SetShowHook([&](TKPJ5UpdateTestForm& form) {
    ++shown;
    // The close is queued so that it runs once the modal loop handles events. Called directly, it
    // would close the form before the loop had begun.
    QMetaObject::invokeMethod(
        &form, [&form] { form.close(); }, Qt::QueuedConnection);
    return false;
  });
  EXPECT_FALSE(TKPJ5UpdateTestForm::ExecuteModal());
  EXPECT_EQ(shown, 1);
  // Without a display and without a hook nothing is shown and nothing waits.
  TKPJ5UpdateTestForm::SetShowHook(nullptr);
  EXPECT_FALSE(TKPJ5UpdateTestForm::ExecuteModal());
}

// ---- a batch run holds the window ------------------------------------------------------------

TEST_F(UpdateTestForm, StopButtonStopsTheBatchAfterTheCurrentProject) {
  for (const char* name : {"a.KPJ5", "b.KPJ5", "c.KPJ5", "d.KPJ5"}) UnitProject(name);
  TKPJ5UpdateTestForm form;
  form.show();
  form.edtSetTestDir->setText(QString::fromStdString(FReports));
  Browse({FProjects});
  Idle();
  EXPECT_EQ(Controls(form), kIdleControls);
  Text during, stopping, stopCaption;
  WhileOpening(FProjects + "b.KPJ5", [&] {
    Idle();  // the run waits (a prompt): the idle-time update must not enable the commands
    during = Controls(form);
    EXPECT_FALSE(form.acBatchMatch->isEnabled());
    EXPECT_FALSE(form.acSetTestDemoPath->isEnabled());
    QTest::mouseClick(form.Button5, Qt::LeftButton);
    // Read without an Idle() in between: the stop button must go off with the click itself, so a
    // second press cannot follow.
    stopping = Controls(form);
    stopCaption = ToText(form.Button5->text());
  });
  EXPECT_EQ(form.Button5->text(), Q("停止"));
  QTest::mouseClick(form.Button3, Qt::LeftButton);

  EXPECT_EQ(during, kBatchControls);
  EXPECT_EQ(stopping, "Button1/off Button3/hidden/off Button5/off Button4/off edtSetTestDir/off Button2");
  EXPECT_EQ(stopCaption, "正在停止…");
  Idle();
  EXPECT_EQ(Controls(form), kIdleControls);
  EXPECT_EQ(form.Button5->text(), Q("停止"));

  // b, the project during which the stop came, was finished; c and d never opened.
  EXPECT_TRUE(FileExists(FReports + "/升级报告/b.KPJ5/b.txt"));
  // Searching the host's calls for c is enough to see that the batch ended after b, as d comes
  // later in the order.
  for (const Text& call : FHost->Calls) EXPECT_EQ(call.find("c.KPJ5"), Text::npos) << call;
  // One full path per project begun, each ended by CRLF, in running order. The projects not run
  // must not appear.
  EXPECT_EQ(ReadFileBytes(FReports + "/升级报告/Processing.ini"),
            FProjects + "a.KPJ5\r\n" + FProjects + "b.KPJ5\r\n");
  // The projects not run still count as test cases in results.xml: two run and two not run give
  // tests=4 and skipped=2.
  EXPECT_EQ(Results(),
            "complete=False interrupted=user notRun=c.KPJ5,d.KPJ5\n"
            "projects=a.KPJ5,b.KPJ5\n"
            "xml interrupted=user tests=4 skipped=2\n"
            "not run: 未运行 c.KPJ5: 批量测试被用户停止，这个工程没有运行\n"
            "not run: 未运行 d.KPJ5: 批量测试被用户停止，这个工程没有运行\n");
  const Text page = ReadFileBytes(FReports + "/升级报告/index.html");
  EXPECT_NE(
      page.find("<p class=\"error\" id=\"interrupted\">批量测试被用户停止：完成 2 个，2 个没有运行</p>"),
      Text::npos);
  EXPECT_NE(page.find("<li>d.KPJ5</li>"), Text::npos);
  EXPECT_FALSE(FileExists(FReports + "/升级报告/升级报告.txt")) << "no summary";

  EXPECT_EQ(Log(form),
            "分析完毕!，请到所选的文件夹下查看分析报告（共 2 个工程：相同 2，在允许误差内 0，异常 0，"
            "没有总价记录 0，打不开 0，跳过 0，失败 0）\n"
            "批量测试已停止：完成 2 个工程，共 4 个；其余 2 个没有运行\n"
            "结果页面：" +
                FReports + "/升级报告/index.html");
  EXPECT_EQ(form.reLog->textCursor().selectedText(), Q("分析完毕!，请到所选的文件夹下查看分析报告"));

  // The next batch starts afresh: nothing of the stop is left.
  FHost->Projects[FProjects + "b.KPJ5"].AskPassword = false;
  // The first batch used up the only answer, and a further request would get an empty one, which
  // means cancel.
  Browse({FProjects});
  QTest::mouseClick(form.Button3, Qt::LeftButton);
  const Text again = Results();
  // Only the first output line is compared; it ends in "notRun=" because the list is empty.
  EXPECT_EQ(again.substr(0, again.find('\n')), "complete=True interrupted=None notRun=");
}

TEST_F(UpdateTestForm, ClosingDuringABatchAsksThenStopsAfterTheCurrentProjectAndCloses) {
  for (const char* name : {"a.KPJ5", "b.KPJ5", "c.KPJ5"}) UnitProject(name);
  const struct {
    const char* Way;
    std::function<void(TKPJ5UpdateTestForm&)> Close;
  } ways[] = {
      {"关闭", [](TKPJ5UpdateTestForm& f) { QTest::mouseClick(f.Button2, Qt::LeftButton); }},
      {"Esc", [](TKPJ5UpdateTestForm& f) { QTest::keyClick(&f, Qt::Key_Escape); }},
      {"the title bar's X", [](TKPJ5UpdateTestForm& f) { f.close(); }},
  };
  for (const auto& way : ways) {
    TKPJ5UpdateTestForm form;
    QSignalSpy finished(&form, &QDialog::finished);
    form.open();
    form.edtSetTestDir->setText(QString::fromStdString(FReports));
    Browse({FProjects});
    std::vector<Text> asked;
    SetMessageBoxHook([&](QMessageBox& box) {
      asked.push_back(ToText(box.windowTitle() + "|" + box.text()));
      // The first box is answered no and any later one yes. A third box would be answered too, but
      // would show up as an extra entry in `asked`.
      Press(box, asked.size() == 1 ? "否(&N)" : "是(&Y)");
      return true;
    });
    // Starts at -1 so that a prompt that never came is not mistaken for the expected count of 0.
    int finishedDuring = -1;
    bool visibleDuring = false;
    WhileOpening(FProjects + "b.KPJ5", [&] {
      way.Close(form);  // answered no: the batch goes on
      EXPECT_TRUE(form.acStopBatch->isEnabled()) << way.Way;
      way.Close(form);  // answered yes: it stops after b, and the window waits for that
      way.Close(form);  // already stopping: not asked again
      // Taken while b still waits at its prompt: the close has been agreed to, yet the window must
      // stay open until b is done.
      finishedDuring = finished.count();
      visibleDuring = form.isVisible();
      EXPECT_FALSE(form.acStopBatch->isEnabled()) << way.Way;
    });
    Idle();
    QTest::mouseClick(form.Button3, Qt::LeftButton);

    const Text question = "升级测试报告|批量测试正在进行，停止并关闭窗口？\n（当前工程完成后停止）";
    EXPECT_EQ(asked, (std::vector<Text>{question, question})) << way.Way;
    EXPECT_EQ(finishedDuring, 0) << way.Way;
    EXPECT_TRUE(visibleDuring) << way.Way;
    EXPECT_EQ(finished.count(), 1) << way.Way;
    EXPECT_EQ(form.result(), QDialog::Rejected) << way.Way;
    EXPECT_FALSE(form.isVisible()) << way.Way;
    EXPECT_EQ(Results(),
              "complete=False interrupted=user notRun=c.KPJ5\n"
              "projects=a.KPJ5,b.KPJ5\n"
              "xml interrupted=user tests=3 skipped=1\n"
              "not run: 未运行 c.KPJ5: 批量测试被用户停止，这个工程没有运行\n")
        << way.Way;
    // The hook refers to `asked`, which ends with this pass of the loop, so it is removed first.
    SetMessageBoxHook(nullptr);
  }
}

TEST_F(UpdateTestForm, AClosingAskedForBeforeAnErrorEndsTheBatchFollowsTheErrorDisplay) {
  UnitProject("a.KPJ5");
  // Written as plain bytes and not through UnitProject(), so b can prompt for its password and
  // then fail to unpack. The close is thus agreed to before the error ends the run.
  WriteFileBytes(FProjects + "b.KPJ5", "not an archive");
  UnitProject("c.KPJ5");
  std::vector<Text> shown;
  Application().SetErrorDisplay([&](const Text& message) { shown.push_back(message); });
  SetMessageBoxHook([](QMessageBox& box) { return Press(box, "是(&Y)"), true; });
  TKPJ5UpdateTestForm form;
  QSignalSpy finished(&form, &QDialog::finished);
  form.open();
  form.edtSetTestDir->setText(QString::fromStdString(FReports));
  Browse({FProjects});
  WhileOpening(FProjects + "b.KPJ5", [&] { form.close(); });
  Idle();
  QTest::mouseClick(form.Button3, Qt::LeftButton);
  EXPECT_EQ(shown, std::vector<Text>{"压缩文件格式非法，无法读取文件头信息"});
  // The agreed close is still carried out, once, although the batch ended by an error and not by
  // the stop.
  EXPECT_EQ(finished.count(), 1);
  EXPECT_EQ(form.result(), QDialog::Rejected);
}

TEST_F(UpdateTestForm, FinishedLogNamesTheResultsPageAndTheFirstProjectsWithProblems) {
  UnitProject("equal.KPJ5");
  TUnitModelPlan higher = StandardNewUnit();
  // These totals differ from the old model by more than the tolerance, which puts the project
  // among the abnormal ones.
  higher.Summary = {{{1, 2000.5}, {2, 800}}};
  SaveModelFile(BuildUnitModel(higher), FScratch / "higher.rdm");
  UnitProject("abnormal.KPJ5");
  FHost->Projects[FProjects + "abnormal.KPJ5"].NewModelFile = FScratch / "higher.rdm";
  TUnitModelPlan bare = StandardNewUnit();
  // Without a summary the upgraded model has no totals to compare, which is counted apart from a
  // difference.
  bare.Summary = std::nullopt;
  SaveModelFile(BuildUnitModel(bare), FScratch / "bare.rdm");
  UnitProject("nototal.KPJ5");
  FHost->Projects[FProjects + "nototal.KPJ5"].NewModelFile = FScratch / "bare.rdm";
  WriteFileBytes(FProjects + "skipped.WNX2", "x");
  FHost->Projects[FProjects + "skipped.WNX2"].ReturnNone = true;
  ForceDirectories(FProjects + "sub");
  for (int i = 1; i <= 20; ++i) {
    // Two digits make text order and number order agree, so e01 to e17 are the ones that fit in
    // the list.
    const Text path = FProjects + Format("sub/e%02d.DWR3", i);
    WriteFileBytes(path, "x");
    FHost->Projects[path].OpenError = "坏文件";
  }
  TKPJ5UpdateTestForm form;
  form.show();
  form.edtSetTestDir->setText(QString::fromStdString(FReports));
  Browse({FProjects});
  Idle();
  QTest::mouseClick(form.Button3, Qt::LeftButton);

  Text expected =
      "分析完毕!，请到所选的文件夹下查看分析报告（共 24 个工程：相同 1，在允许误差内 0，异常 1，"
      "没有总价记录 1，打不开 20，跳过 1，失败 0）\n结果页面：" +
      FReports +
      "/升级报告/index.html\n有问题的工程 23 个：\n  异常：abnormal.KPJ5\n"
      "  没有总价记录：nototal.KPJ5\n  跳过：skipped.WNX2\n";
  // The list stops at 20 problems. Of the 23, three are named above and 17 here, which leaves 3
  // for the last line. The total of 24 adds the one equal project, which is no problem and is not
  // listed.
  for (int i = 1; i <= 17; ++i) expected += Format("  打不开：sub/e%02d.DWR3\n", i);
  expected += "  …其余 3 个";
  EXPECT_EQ(Log(form), expected);
  // The closing line keeps its colour and stays the last phrase selected.
  EXPECT_EQ(form.reLog->textCursor().selectedText(), Q("分析完毕!，请到所选的文件夹下查看分析报告"));
  QTextCursor probe(form.reLog->document());
  probe.setPosition(1);
  EXPECT_EQ(probe.charFormat().foreground().color(), QColor(0, 0, 255));
  // Blocks count from 0, so block 3 is the fourth line, the abnormal project. Adding 3 passes the
  // two leading spaces and reads the first character of the text.
  probe.setPosition(form.reLog->document()->findBlockByNumber(3).position() + 3);
  EXPECT_NE(probe.charFormat().foreground().color(), QColor(0, 0, 255)) << "the added lines are not coloured";
}
