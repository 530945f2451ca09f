// Test program of the windows and drawing symbols: runs the tests inside an application on
// Qt's platform of the environment (offscreen under ctest). Started with --ask-password it is
// instead the child that the terminal tests of the password prompt drive.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdio>
#include <cstring>
#include <memory>

#include "Common/KPJ5PasswordFrm.h"

namespace {
// Asks for a password the way the system does and reports on stdout: "OK\n" or "CANCEL\n",
// then the variable's content (it starts as "unchanged").
int AskPasswordChild(int argc, char** argv) {
  std::unique_ptr<QApplication> application;
  if (argc > 2 && std::strcmp(argv[2], "--with-application") == 0) {
    application = std::make_unique<QApplication>(argc, argv);
  }
  TSecretText password("unchanged");
  const bool confirmed = TKPJ5PasswordForm::AskPassword(password);
  std::printf("%s\n%.*s", confirmed ? "OK" : "CANCEL", static_cast<int>(password.Size()), password.Data());
  return 0;
}
}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--ask-password") == 0) return AskPasswordChild(argc, argv);
  QApplication application(argc, argv);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
