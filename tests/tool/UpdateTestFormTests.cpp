// The upgrade-test window: its layout, the enabling rule, its commands and how it closes.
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
#include "FakeHost.h"
#include "Platform/Application.h"
#include "Platform/FileSystem.h"
#include "Platform/QtText.h"
#include "Shared/TarvoDialogs.h"
#include "Tools/UpdateTest/Window/KPJ5TestUpdateFrm.h"
#include "support/TestSupport.h"

namespace {
QString Q(const char* text) { return QString::fromUtf8(text); }

void Idle() { Q_EMIT QAbstractEventDispatcher::instance()->aboutToBlock(); }

class UpdateTestForm : public ::testing::Test {
 protected:
  void SetUp() override {
    FProjects = FScratch / "projects/";
    FReports = FScratch / "reports";
    ForceDirectories(FProjects);
    ForceDirectories(FReports);
  }
  void TearDown() override {
    TKPJ5UpdateTestForm::SetFolderBrowser(nullptr);
    TKPJ5UpdateTestForm::SetFileChooser(nullptr);
    TKPJ5UpdateTestForm::SetShowHook(nullptr);
    SetMessageBoxHook(nullptr);
    Application().SetErrorDisplay(nullptr);
  }
  // A unit project whose upgrade keeps the totals.
  Text UnitProject(const Text& name) {
    SaveModelFile(BuildUnitModel(StandardOldUnit()), FScratch / "old.rdm");
    SaveModelFile(BuildUnitModel(StandardNewUnit()), FScratch / "new.rdm");
    WriteProjectArchive(FProjects + name, {{"Project.rdm", FScratch / "old.rdm"}});
    FHost->Projects[FProjects + name].NewModelFile = FScratch / "new.rdm";
    return FProjects + name;
  }
  void Browse(const std::vector<Text>& answers) {
    auto remaining = std::make_shared<std::vector<Text>>(answers);
    auto captions = FCaptions;
    TKPJ5UpdateTestForm::SetFolderBrowser([remaining, captions](const Text& caption) {
      captions->push_back(caption);
      Text answer = remaining->empty() ? Text() : remaining->front();
      if (!remaining->empty()) remaining->erase(remaining->begin());
      return answer;
    });
  }

  TScratchFolder FScratch{"form"};
  Text FProjects, FReports;
  ComPtr<TFakeHost> FHost{new TFakeHost()};
  TFakeHost::TRegistration FRegistration{FHost.Get()};
  std::shared_ptr<std::vector<Text>> FCaptions = std::make_shared<std::vector<Text>>();
};

template <class T>
T* Child(QWidget& form, const char* name) {
  T* child = form.findChild<T*>(name);
  EXPECT_NE(child, nullptr) << name;
  return child;
}
}  // namespace

TEST_F(UpdateTestForm, LayoutAsDesigned) {
  TKPJ5UpdateTestForm form;
  EXPECT_EQ(form.windowTitle(), Q("升级测试报告"));
  EXPECT_EQ(form.size(), QSize(647, 408));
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
  if (keep && *keep) form.grab().save(QString::fromStdString(Text(keep) + "/update-test-window.png"));
}

TEST_F(UpdateTestForm, ComparisonCommandsNeedAnExistingReportFolder) {
  TKPJ5UpdateTestForm form;
  form.show();
  Idle();
  EXPECT_FALSE(form.acBatchMatch->isEnabled());
  EXPECT_FALSE(form.Button3->isEnabled());
  EXPECT_TRUE(form.acCancel->isEnabled());
  EXPECT_TRUE(form.acSetTestDemoPath->isEnabled());

  Browse({FScratch / "chosen"});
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
  form.edtSetTestDir->setText(QString::fromStdString(FReports));
  form.reLog->setPlainText("left from before");
  std::vector<std::pair<int, int>> progress;  // value and maximum, as the bar showed them
  std::vector<Text> labels;                   // the current project beside the bar, at each step
  QObject::connect(form.pbProcess, &QProgressBar::valueChanged, [&](int value) {
    EXPECT_TRUE(form.pbProcess->isVisible());
    EXPECT_TRUE(form.lblProgress->isVisible());
    progress.emplace_back(value, form.pbProcess->maximum());
    labels.push_back(ToText(form.lblProgress->text()));
  });
  Browse({ExcludeTrailingPathDelimiter(FProjects)});
  Idle();
  QTest::mouseClick(form.Button3, Qt::LeftButton);

  EXPECT_EQ(*FCaptions, std::vector<Text>{"选择工程所在的位置"});
  EXPECT_EQ(progress, (std::vector<std::pair<int, int>>{{1, 2}, {2, 2}}));
  EXPECT_EQ(labels, (std::vector<Text>{"[1/2] a.KPJ5", "[2/2] b.KPJ5"}));
  EXPECT_FALSE(form.pbProcess->isVisible());
  EXPECT_FALSE(form.lblProgress->isVisible());
  EXPECT_EQ(form.reLog->toPlainText(),
            Q("分析完毕!，请到所选的文件夹下查看分析报告（共 2 个工程：相同 2，在允许误差内 0，异常 0，"
              "没有总价记录 0，打不开 0，跳过 0，失败 0）"));
  const QTextCursor selection = form.reLog->textCursor();
  EXPECT_EQ(selection.selectedText(), Q("分析完毕!，请到所选的文件夹下查看分析报告"))
      << "the last coloured phrase stays selected";
  QTextCursor probe(form.reLog->document());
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
  EXPECT_TRUE(form.reLog->toPlainText().isEmpty());
  EXPECT_FALSE(DirectoryExists(FReports + "/升级报告"));

  int boxes = 0;
  SetMessageBoxHook([&](QMessageBox&) { return ++boxes, true; });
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
}

TEST_F(UpdateTestForm, EveryWayOfClosingGivesCancel) {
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
